// The video: ffmpeg run on the written frames and the WAV, or fed the frames and the
// sound down two pipes as they are made; by an argument vector (no shell, so no path is
// ever read as a command).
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

// ffmpeg reading raw B,G,R,A frames of width x height from descriptor 3 and 16-bit
// stereo sound at rate from descriptor 4.
struct CaptureVideoStream {
    uint32_t fps;
    int width;
    int height;
    uint32_t rate;
    const char* videoPath;
};
std::vector<std::string> capture_video_stream_arguments(const CaptureVideoStream* stream);

struct CaptureVideoPipe {
    int pid;      // 0 when not running
    int frames;   // write end for the frames
    int sound;    // write end for the sound
};
// Starts program on the stream; 1 with both pipes open.
int capture_video_pipe_open(const char* program, const CaptureVideoStream* stream, CaptureVideoPipe* pipe);
// Writes all size bytes to fd, as many calls as it takes; 0 when a write fails (a
// closed pipe: the encoder gave up).
int capture_write_all(int fd, const void* data, size_t size);

// Closes both pipes (the end of the input) and waits; 1 when the program exited with 0.
// Safe on a pipe that never opened.
int capture_video_pipe_close(CaptureVideoPipe* pipe);
