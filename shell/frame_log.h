// Opt-in log of every presented frame, for measuring the live show from outside
// (bench/live, plenivar-audiosync --show). With PLENIVAR_FRAME_LOG=FILE in the
// environment the frame loop writes one line per frame:
//
//   read_s,present_s,heard_frame,drawn_frame,position,part
//
// read_s and present_s on CLOCK_MONOTONIC (seconds): when the frame read the clock and
// when its presentation returned; heard_frame is the sound's frame heard at the read,
// drawn_frame the one the picture was drawn for (both counted from the start of
// playback); position the position word drawn; part the part index drawn. Without the
// variable nothing is opened and each call returns at once.
#pragma once

#include <stdint.h>

#include <vector>

struct FrameLogRow {
    int64_t readUsec;
    int64_t presentUsec;
    uint64_t heardFrame;
    uint64_t drawnFrame;
    uint32_t position;
    int32_t part;
};

// Opens the file PLENIVAR_FRAME_LOG names, if any; a file that cannot be opened is
// reported once on standard error and the show plays on without a log.
void frame_log_open_from_environment(void);
void frame_log_write(const FrameLogRow* row);
void frame_log_close(void);

// A log written as above, read back for the measuring tools: its rows in order, times
// in microseconds again; a line that does not parse (the header among them) is skipped.
// Empty when the file cannot be read.
std::vector<FrameLogRow> frame_log_read(const char* path);
