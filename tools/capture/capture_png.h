// Frames as PNG files: the back buffer's B,G,R,A bytes become an 8-bit RGB picture
// (the back buffer has no alpha worth keeping).
#pragma once

#include <stdint.h>

// level: deflate effort, 0 (stored) to 12 (smallest); 1 is fast and still small for
// the show's frames. Sides up to 16384. 1 on success.
int capture_png_write(const char* path, const uint8_t* bgra, int width, int height, int level);
