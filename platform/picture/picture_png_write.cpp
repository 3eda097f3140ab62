// Writing a picture as a PNG file, for tools that show what the show would show.
// libpng reports errors by longjmp back into png_write_rows; nothing there needs a
// destructor, and the file is closed on both paths by the caller.
#include <png.h>
#include <stdio.h>

#include "platform/picture/picture.h"

static void png_write_quiet(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

static void png_warn_quiet(png_structp, png_const_charp)
{
}

static int png_write_rows(FILE* file, const Picture* picture)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, png_write_quiet, png_warn_quiet);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, NULL);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)picture->width, (png_uint_32)picture->height, 8,
                 picture->hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (!picture->hasAlpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the A byte of every pixel
    for (int y = 0; y < picture->height; y++)
        png_write_row(png, picture->pixels + (size_t)y * (size_t)picture->width * 4);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    return 1;
}

int picture_write_png(const Picture* picture, const char* path)
{
    if (!picture || !picture->pixels || picture->width < 1 || picture->height < 1 || !path)
        return 0;
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    int ok = png_write_rows(file, picture);
    if (fclose(file) != 0)
        ok = 0;
    return ok;
}
