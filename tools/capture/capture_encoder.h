// Frames written on worker threads while the next ones are drawn: PNG files, or raw
// B,G,R,A frames in order down a pipe (to the video encoder).
//
//   CaptureEncoder* encoder = capture_encoder_start(threads, slots, 640, 480, level);
//   uint8_t* pixels = capture_encoder_frame(encoder);  // waits while every slot is busy
//   ... read the back buffer into pixels ...
//   capture_encoder_submit(encoder, pixels, path);     // the slot comes back once written
//   ...
//   std::string failed;
//   int error = 0;
//   if (!capture_encoder_finish(encoder, &failed, &error)) ... the first file not written
//
// Memory stays at `slots` frames whatever the frame count: drawing waits for the writers
// when they fall behind. The bytes of a frame's file depend only on its pixels and the
// level, never on which thread wrote it or when.
#pragma once

#include <stdint.h>

#include <string>

struct CaptureEncoder;

// threads >= 1 writers, slots >= 1 frame buffers of width x height B,G,R,A pixels;
// null when out of memory or no thread could be started.
CaptureEncoder* capture_encoder_start(int threads, int slots, int width, int height, int level);

// One writer that sends each frame's width x height x 4 bytes to fd, in the order the
// frames were submitted (the path given with a frame names the stream in a failure).
// The caller keeps fd and closes it after finishing.
CaptureEncoder* capture_encoder_start_stream(int fd, int slots, int width, int height);

// A free frame buffer, waiting for one if need be; null once a write has failed (no
// further frame is worth drawing).
uint8_t* capture_encoder_frame(CaptureEncoder* encoder);

// Queues the buffer from capture_encoder_frame to be written to path.
void capture_encoder_submit(CaptureEncoder* encoder, uint8_t* pixels, const std::string& path);

// Waits for every queued frame, stops the threads and frees everything. 1 when every
// submitted frame was written; otherwise 0 with the first failed path and its errno.
int capture_encoder_finish(CaptureEncoder* encoder, std::string* failedPath, int* failedErrno);
