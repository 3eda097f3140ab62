// The video: ffmpeg run on the written frames and the WAV, by an argument vector (no
// shell, so no path is ever read as a command).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct CaptureVideoJob {
    const char* outDir;     // holds frame-NNNNNN.png
    uint64_t firstFrame;    // number of the first written frame
    uint64_t frameCount;    // frames written from there on
    uint32_t fps;
    const char* wavPath;
    const char* videoPath;
};

// The full path of an executable program found on PATH, or "" when there is none.
std::string capture_find_program(const char* name);
// ffmpeg's arguments (argv[0] first) for the job.
std::vector<std::string> capture_video_arguments(const CaptureVideoJob* job);
// Runs program with the job's arguments and waits; 1 when it exited with 0.
int capture_video_encode(const char* program, const CaptureVideoJob* job);
