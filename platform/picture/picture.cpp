/*
 * Chooses the PNG or JPEG decoder from the leading bytes of the data and holds the shared helpers:
 * picture_alloc gives a Picture its pixel buffer and picture_free releases it and zeroes the
 * record, so each filled Picture either owns pixels or is all zero.
 */
#include "platform/picture/picture.h"

#include <stdlib.h>
#include <string.h>

#include "platform/picture/picture_internal.h"

static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

int picture_alloc(int width, int height, int hasAlpha, Picture* out)
{
    // Zeroed before the size check so that a refused size leaves out in the zeroed state
    // picture_free accepts.
    memset(out, 0, sizeof(*out));
    if (width < 1 || height < 1 || width > PICTURE_MAX_SIDE || height > PICTURE_MAX_SIDE)
        return 0;
    uint8_t* pixels = (uint8_t*)malloc((size_t)width * (size_t)height * 4);
    if (!pixels)
        return 0;
    out->width = width;
    out->height = height;
    out->hasAlpha = hasAlpha;
    out->pixels = pixels;
    return 1;
}

int picture_decode(const uint8_t* data, uint32_t size, Picture* out)
{
    if (!out)
        return 0;
    memset(out, 0, sizeof(*out));
    if (!data)
        return 0;
    if (size >= sizeof(kPngSignature) && memcmp(data, kPngSignature, sizeof(kPngSignature)) == 0)
        return picture_decode_png(data, size, out);
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return picture_decode_jpeg(data, size, out);
    return 0;
}

// For 100 the loop runs 1, 2, 4, ..., 64, 128 and returns 128; zero or negative gives 1.
int picture_round_up_pow2(int value)
{
    int result = 1;
    // Stops at the largest int power of two rather than overflowing.
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

void picture_free(Picture* picture)
{
    if (!picture)
        return;
    free(picture->pixels);
    memset(picture, 0, sizeof(*picture));
}
