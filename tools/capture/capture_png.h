// Frames as PNG files: the back buffer's B,G,R,A bytes become an 8-bit RGB picture
// (the back buffer has no alpha worth keeping).
#pragma once

#include <stdint.h>

// level: zlib compression, 0 (stored) or 1 to 9 (run-length matching, where the level
// changes little). 1 on success.
int capture_png_write(const char* path, const uint8_t* bgra, int width, int height, int level);
