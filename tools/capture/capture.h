// plenivar-capture: renders the show offline, frame by frame, with the show's own
// start-up, frames and data, into numbered PNG pictures, a frame log, a WAV file and,
// when ffmpeg is installed, a video.
//
//   CaptureOptions options;
//   switch (capture_parse_args(argc, argv, &options, stderr)) { ... }
//   return capture_run(&options);
//
// The clock is the offline module player's: frame k shows the music as it stands after
// round(k * 44100 / fps) sample frames, and the WAV holds each written frame's own
// stretch of sound, so picture and sound stay together whatever the frame rate.
#pragma once

#include <stdint.h>
#include <stdio.h>

enum { CAPTURE_SAMPLE_RATE = 44100 };

struct CaptureOptions {
    const char* outDir;     // frames, frames.csv and (by default) the WAV go here
    uint32_t fps;           // frames per second of show time
    double fromSeconds;     // first frame written: the first at or after this time
    double toSeconds;       // frames before this time are written; < 0: to the music's end
    const char* wavPath;    // null: DIR/sound.wav
    const char* videoPath;  // null: no video
    const char* dataDir;    // --data DIR; null: looked for as the show looks (shell/data_dir.h)
};

enum CaptureArgs { CAPTURE_ARGS_RUN, CAPTURE_ARGS_HELP, CAPTURE_ARGS_BAD };

// Fills options from the command line. HELP: the usage was printed to standard output;
// BAD: a message naming the problem was printed to err.
CaptureArgs capture_parse_args(int argc, char** argv, CaptureOptions* options, FILE* err);
void capture_usage(FILE* out);

// Renders the show as the options say; the process exit code (0 when everything asked
// for was written). Start-up failures end the process with the show's own message.
int capture_run(const CaptureOptions* options);
