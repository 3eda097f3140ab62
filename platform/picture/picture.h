// Picture decoding and resampling: PNG and JPEG files held in memory become
// 8-bit RGBA pixel arrays that the texture table uploads.
//
// Usage:
//   Picture pic;
//   if (picture_decode(bytes, size, &pic)) {
//       Picture big;
//       picture_resize(&pic, picture_round_up_pow2(pic.width),
//                      picture_round_up_pow2(pic.height), &big);
//       ... upload big, then picture_half() level by level down to 1x1 ...
//       picture_free(&big);
//       picture_free(&pic);
//   }
//
// Every function that fills an out Picture either succeeds (returns 1, out owns
// freshly malloc'd pixels) or fails (returns 0, out is zeroed, nothing is
// allocated). picture_free releases the pixels and zeroes the record, so
// freeing twice, or freeing a zeroed record, is harmless.
#ifndef PLENIVAR_PLATFORM_PICTURE_PICTURE_H
#define PLENIVAR_PLATFORM_PICTURE_PICTURE_H

#include <stdint.h>

struct Picture {
    int width;
    int height;
    int hasAlpha;     // 0 when the file carries no alpha; every A byte is then 255
    uint8_t* pixels;  // width * height * 4 bytes, R G B A, rows top-down
};

// Decodes a PNG (any colour type and bit depth, interlaced, tRNS) or a JPEG
// (baseline or progressive; grey, YCbCr, RGB, CMYK or YCCK, with Adobe's
// inverted CMYK read as such). The format is told by the file's signature.
// Corrupt, truncated or unknown data gives 0; stray bytes between a JPEG's
// segments do not make it corrupt.
int picture_decode(const uint8_t* data, uint32_t size, Picture* out);

// Resamples src to width x height with a tent (triangle) filter: each output
// pixel is the weighted average of the source pixels under a tent whose
// radius is one source pixel when enlarging and one output pixel (in source
// units) when shrinking. Samples sit at pixel centres and clamp at the edges.
// Colour is weighted by alpha so that transparent pixels do not bleed their
// colour. The same size gives an exact copy. Sizes below 1 give 0.
int picture_resize(const Picture* src, int width, int height, Picture* out);

// The next mip level: half the size (rounded down, at least 1) with a 2x2 box
// filter; with an odd size the last row or column folds into the one before,
// so every source pixel counts. A 1x1 source gives a 1x1 copy.
int picture_half(const Picture* src, Picture* out);

// The smallest power of two >= value (1 for value <= 1).
int picture_round_up_pow2(int value);

void picture_free(Picture* picture);

// Writes the picture to path as an 8-bit PNG: RGBA when it has alpha, RGB otherwise.
// 1 on success; 0 when the file cannot be written (a partial file may be left).
int picture_write_png(const Picture* picture, const char* path);

#endif
