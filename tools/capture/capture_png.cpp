#include "tools/capture/capture_png.h"

#include <png.h>
#include <stdio.h>
#include <zlib.h>

// libpng reports errors by longjmp back to here, so this function keeps nothing that
// needs a destructor and the file is closed on both paths.
static int write_rows(FILE* file, const uint8_t* bgra, int width, int height, int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, file);
    png_set_compression_level(png, level);
    // The Sub filter costs next to nothing and saves a tenth or more on the show's
    // pictures; trying all five filters on every row costs far more time for little.
    // After it, runs of one byte are most of what there is to find: run-length
    // matching deflates the show's frames in half the time of level 3's search, for
    // files 5 to 15 per cent larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte of every pixel
    for (int y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(bgra + (size_t)y * width * 4));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

int capture_png_write(const char* path, const uint8_t* bgra, int width, int height, int level) {
    if (!path || !bgra || width <= 0 || height <= 0) return 0;
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    int ok = write_rows(file, bgra, width, height, level);
    if (fclose(file) != 0) ok = 0;
    return ok;
}
