// JPEG through libjpeg. Fatal errors leave by longjmp into jpeg_run; the state
// to release afterwards lives in JpegRead, outside the frame that calls setjmp.
//
// libjpeg reports damaged data only as a warning and fills in what is missing
// with grey; such a picture would be a partial one, so warnings are failures
// here, except the few that say nothing about the pixels (jpeg_warning_is_harmless).
//
// Four-component files (CMYK, and YCCK, which libjpeg turns back into CMYK) are
// converted to RGB as other decoders do: a file with Adobe's APP14 marker holds
// inverted CMYK (255 is no ink, as Photoshop writes it), any other holds ink
// amounts.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/picture/picture_internal.h"

struct JpegRead {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jmp_buf escape;
    uint8_t* row;
    Picture picture;
};

static void jpeg_fail(j_common_ptr info)
{
    JpegRead* read = (JpegRead*)info->client_data;
    longjmp(read->escape, 1);
}

// Stray bytes between segments are skipped whole before the next marker is
// read, and the JFIF version is a label: the picture comes out complete either
// way. Every other warning means data that is missing or could not be decoded.
static int jpeg_warning_is_harmless(int code)
{
    return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR;
}

static void jpeg_message(j_common_ptr info, int level)
{
    if (level < 0 && !jpeg_warning_is_harmless(info->err->msg_code))
        jpeg_fail(info);
}

static void jpeg_quiet_output(j_common_ptr)
{
}

// The product of two 0..255 values scaled back to 0..255, rounded to nearest.
static uint8_t jpeg_scale(unsigned a, unsigned b)
{
    return (uint8_t)((a * b + 127) / 255);
}

static void jpeg_store_rgb(const uint8_t* src, uint8_t* dest, int width)
{
    for (int x = 0; x < width; x++, src += 3, dest += 4) {
        dest[0] = src[0];
        dest[1] = src[1];
        dest[2] = src[2];
        dest[3] = 255;
    }
}

static void jpeg_store_cmyk(const uint8_t* src, uint8_t* dest, int width, int inverted)
{
    for (int x = 0; x < width; x++, src += 4, dest += 4) {
        unsigned c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        dest[0] = jpeg_scale(c, k);
        dest[1] = jpeg_scale(m, k);
        dest[2] = jpeg_scale(y, k);
        dest[3] = 255;
    }
}

static int jpeg_run(JpegRead* read, const uint8_t* data, uint32_t size)
{
    j_decompress_ptr info = &read->info;
    if (setjmp(read->escape))
        return 0;

    jpeg_create_decompress(info);
    // A forged header could otherwise ask for a huge coefficient buffer.
    info->mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(info, data, size);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return 0;
    if (info->image_width > PICTURE_MAX_SIDE || info->image_height > PICTURE_MAX_SIDE)
        return 0;
    // libjpeg converts CMYK and YCCK to nothing but CMYK.
    const int cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    const int inverted = cmyk && info->saw_Adobe_marker;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(info);
    const int components = cmyk ? 4 : 3;
    if (info->output_components != components)
        return 0;

    int width = (int)info->output_width;
    int height = (int)info->output_height;
    if (!picture_alloc(width, height, 0, &read->picture))
        return 0;
    read->row = (uint8_t*)malloc((size_t)width * (size_t)components);
    if (!read->row)
        return 0;
    while (info->output_scanline < info->output_height) {
        uint8_t* dest = read->picture.pixels + (size_t)info->output_scanline * (size_t)width * 4;
        JSAMPROW rows[1] = {read->row};
        if (jpeg_read_scanlines(info, rows, 1) != 1)
            return 0;
        if (cmyk)
            jpeg_store_cmyk(read->row, dest, width, inverted);
        else
            jpeg_store_rgb(read->row, dest, width);
    }
    jpeg_finish_decompress(info);
    return 1;
}

int picture_decode_jpeg(const uint8_t* data, uint32_t size, Picture* out)
{
    JpegRead* read = (JpegRead*)calloc(1, sizeof(JpegRead));
    if (!read)
        return 0;
    read->info.err = jpeg_std_error(&read->errors);
    read->errors.error_exit = jpeg_fail;
    read->errors.emit_message = jpeg_message;
    read->errors.output_message = jpeg_quiet_output;
    read->info.client_data = read;
    int ok = jpeg_run(read, data, size);
    jpeg_destroy_decompress(&read->info);
    free(read->row);
    if (ok)
        *out = read->picture;
    else
        picture_free(&read->picture);
    free(read);
    return ok;
}
