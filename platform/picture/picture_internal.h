// Shared by the decoders and the resampler of the picture module only.
#ifndef PLENIVAR_PLATFORM_PICTURE_PICTURE_INTERNAL_H
#define PLENIVAR_PLATFORM_PICTURE_PICTURE_INTERNAL_H

#include <stdint.h>

#include "platform/picture/picture.h"

// Larger than any texture the device accepts; keeps a forged header from
// asking for gigabytes before the data runs out.
enum { PICTURE_MAX_SIDE = 8192 };

// Fills out with an uninitialised width x height RGBA picture; 0 on a bad size
// or when memory can't be had.
int picture_alloc(int width, int height, int hasAlpha, Picture* out);

int picture_decode_png(const uint8_t* data, uint32_t size, Picture* out);
int picture_decode_jpeg(const uint8_t* data, uint32_t size, Picture* out);

#endif
