// Where video frames fall on the sound's sample clock. Integer arithmetic keeps the
// fraction of a sample each frame rate leaves over, so no drift builds up.
#pragma once

#include <stdint.h>

// The sample frame at which video frame k begins: round(k * rate / fps), halves up.
uint64_t capture_frame_start_sample(uint64_t frame, uint32_t fps, uint32_t rate);

// The first video frame whose time k / fps is at or after seconds (>= 0).
uint64_t capture_first_frame_at(double seconds, uint32_t fps);
