// PNG through libpng. libpng reports errors by longjmp; the jump lands in
// png_run, and everything that must be released afterwards lives in PngRead,
// outside the frame that calls setjmp, so no local is left indeterminate.
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include "platform/picture/picture_internal.h"

struct PngRead {
    png_structp png;
    png_infop info;
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
    png_bytep* rows;
    Picture picture;
};

static void png_read_memory(png_structp png, png_bytep dest, size_t length)
{
    PngRead* read = (PngRead*)png_get_io_ptr(png);
    if (length > read->size - read->position)
        png_error(png, "truncated");
    memcpy(dest, read->data + read->position, length);
    read->position += (uint32_t)length;
}

// Errors and warnings stay silent: a picture that fails is the caller's to report.
static void png_quiet_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

static void png_quiet_warning(png_structp, png_const_charp)
{
}

static int png_run(PngRead* read)
{
    png_structp png = read->png;
    png_infop info = read->info;
    if (setjmp(png_jmpbuf(png)))
        return 0;

    png_set_read_fn(png, read, png_read_memory);
    png_set_user_limits(png, PICTURE_MAX_SIDE, PICTURE_MAX_SIDE);
    png_read_info(png, info);

    int colorType = png_get_color_type(png, info);
    int hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);

    // Palette, low-bit grey and tRNS all become 8-bit channels (tRNS as alpha).
    png_set_expand(png);
    png_set_scale_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (!hasAlpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    int width = (int)png_get_image_width(png, info);
    int height = (int)png_get_image_height(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4)
        return 0;
    if (!picture_alloc(width, height, hasAlpha ? 1 : 0, &read->picture))
        return 0;
    if (png_get_rowbytes(png, info) != (size_t)width * 4)
        return 0;

    read->rows = (png_bytep*)malloc(sizeof(png_bytep) * (size_t)height);
    if (!read->rows)
        return 0;
    for (int y = 0; y < height; y++)
        read->rows[y] = read->picture.pixels + (size_t)y * (size_t)width * 4;
    png_read_image(png, read->rows);
    // Insists on the end of the image too, so a file cut short anywhere is refused.
    png_read_end(png, NULL);
    return 1;
}

int picture_decode_png(const uint8_t* data, uint32_t size, Picture* out)
{
    PngRead read;
    memset(&read, 0, sizeof(read));
    read.data = data;
    read.size = size;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, png_quiet_error, png_quiet_warning);
    if (!read.png)
        return 0;
    read.info = png_create_info_struct(read.png);
    int ok = read.info && png_run(&read);
    png_destroy_read_struct(&read.png, read.info ? &read.info : NULL, NULL);
    free(read.rows);
    if (!ok) {
        picture_free(&read.picture);
        return 0;
    }
    *out = read.picture;
    return 1;
}
