// Writes small PNG and JPEG files into memory with libpng and libjpeg, so the
// decoder tests know every pixel they feed in.
#ifndef PLENIVAR_TESTS_PICTURE_PICTURE_FIXTURES_H
#define PLENIVAR_TESTS_PICTURE_PICTURE_FIXTURES_H

#include <stdint.h>

#include <vector>

struct PngFixture {
    int width;
    int height;
    int colorType;   // PNG_COLOR_TYPE_*
    int bitDepth;
    int interlaced;
    // Samples per pixel in the file's own layout, one uint16 per sample
    // (palette index, grey, grey+alpha, RGB or RGBA), rows top-down.
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;      // RGB triples, palette images only
    std::vector<uint8_t> paletteAlpha; // tRNS for palette images (may be shorter)
    int hasColorKey;                   // tRNS for grey or RGB images
    uint16_t colorKey[3];              // grey in [0], or R G B
};

std::vector<uint8_t> fixture_png(const PngFixture& fixture);

// rgb: width*height*3 bytes, or width*height bytes with components == 1.
std::vector<uint8_t> fixture_jpeg(int width, int height, int components,
                                  const std::vector<uint8_t>& pixels, int quality,
                                  int progressive);

// A four-component JPEG from width*height*4 C,M,Y,K bytes, stored as CMYK or
// (ycck != 0) converted to YCCK by libjpeg; adobeMarker chooses whether the
// Adobe APP14 marker is written (libjpeg always writes it for YCCK). Quality
// 100 without subsampling.
std::vector<uint8_t> fixture_jpeg_cmyk(int width, int height, const std::vector<uint8_t>& cmyk, int ycck,
                                       int adobeMarker);

#endif
