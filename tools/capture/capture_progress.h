// The capture's progress line on standard error, whatever the frame size:
//
//   plenivar-capture: frame 1234  20.57 s of show  95.3 frames/s  0:43 left
//
// On a terminal the line is rewritten in place (\r) a few times a second; otherwise a
// plain line every few seconds, so a log stays short.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum { CAPTURE_PROGRESS_LINE = 128 };

struct CaptureProgress {
    FILE* out;
    int terminal;        // rewrite in place
    double started;      // wall seconds when the first frame began
    double lastShown;    // wall seconds of the last line; < 0: none yet
    uint64_t firstFrame; // frames are counted from here
    uint64_t endFrame;   // one past the last frame expected; 0 when not known
    uint32_t fps;
    int pending;         // a rewritten line waits for its newline
};

// Frames a second over 'elapsed' wall seconds; 0 before any time has passed.
double capture_progress_rate(uint64_t framesDone, double elapsed);
// Wall seconds left at that rate for the frames still to come; -1 when the end or the
// rate is not known.
double capture_progress_seconds_left(uint64_t framesDone, uint64_t framesTotal, double elapsed);
// "m:ss" (or "h:mm:ss"), "?" for a negative time.
void capture_progress_clock(double seconds, char* out, size_t size);
// The line for 'frame' (the show's frame number) 'elapsed' wall seconds in.
void capture_progress_line(const CaptureProgress* progress, uint64_t frame, double elapsed, char* out, size_t size);
// 1 when a line is due at wall time 'now': a terminal every 0.25 s, otherwise every
// CAPTURE_PROGRESS_PLAIN_SECONDS.
enum { CAPTURE_PROGRESS_PLAIN_SECONDS = 5 };
int capture_progress_due(const CaptureProgress* progress, double now);

void capture_progress_start(CaptureProgress* progress, FILE* out, int terminal, double now, uint64_t firstFrame,
                            uint64_t endFrame, uint32_t fps);
// Shows the line for the frame just finished when one is due (always when 'last').
void capture_progress_frame(CaptureProgress* progress, uint64_t frame, double now, int last);
// Before another message: ends a rewritten line so the message starts on its own.
void capture_progress_break(CaptureProgress* progress);
