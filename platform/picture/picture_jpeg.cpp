// JPEG through libjpeg. Fatal errors leave by longjmp into jpeg_run; the state
// to release afterwards lives in JpegRead, outside the frame that calls setjmp.
// libjpeg only warns about corrupt or missing data and fills in grey; such a
// picture would be a partial one, so warnings are treated as errors here.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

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

static void jpeg_message(j_common_ptr info, int level)
{
    if (level < 0)
        jpeg_fail(info);
}

static void jpeg_quiet_output(j_common_ptr)
{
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
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    if (info->output_components != 3)
        return 0;

    int width = (int)info->output_width;
    int height = (int)info->output_height;
    if (!picture_alloc(width, height, 0, &read->picture))
        return 0;
    read->row = (uint8_t*)malloc((size_t)width * 3);
    if (!read->row)
        return 0;
    while (info->output_scanline < info->output_height) {
        uint8_t* dest = read->picture.pixels + (size_t)info->output_scanline * (size_t)width * 4;
        JSAMPROW rows[1] = {read->row};
        if (jpeg_read_scanlines(info, rows, 1) != 1)
            return 0;
        for (int x = 0; x < width; x++) {
            dest[x * 4 + 0] = read->row[x * 3 + 0];
            dest[x * 4 + 1] = read->row[x * 3 + 1];
            dest[x * 4 + 2] = read->row[x * 3 + 2];
            dest[x * 4 + 3] = 255;
        }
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
