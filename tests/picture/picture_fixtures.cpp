/*
 * Builds PNG and JPEG files in memory for the decoder tests, using libpng and libjpeg as encoders.
 * fixture_png packs each row of a PngFixture's samples into PNG's bit layout, then hands the rows,
 * palette, transparency and interlace setting to libpng, which writes through a callback into a
 * vector. fixture_jpeg and fixture_jpeg_cmyk share one pattern: set up compression into a memory
 * buffer, set every component's sampling to 1x1, write the rows, then copy the buffer into a
 * vector and free it.
 */
#include "tests/picture/picture_fixtures.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

static void fixture_png_write(png_structp png, png_bytep data, size_t length)
{
    // The io pointer is the output vector registered with png_set_write_fn; each call appends the
    // next piece of the file.
    std::vector<uint8_t>* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered outside the vector, so flushing has nothing to do.
static void fixture_png_flush(png_structp)
{
}

static int fixture_channels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Packs one row of samples into the file's bit layout (big-endian, MSB first).
static std::vector<uint8_t> fixture_png_row(const PngFixture& f, int y)
{
    int channels = fixture_channels(f.colorType);
    int count = f.width * channels;
    // Row length in bytes, rounded up: 13 two-bit samples need 26 bits, so 4 bytes.
    std::vector<uint8_t> row((size_t)(count * f.bitDepth + 7) / 8, 0);
    for (int i = 0; i < count; i++) {
        uint16_t v = f.samples[(size_t)y * count + i];
        if (f.bitDepth == 16) {
            row[i * 2] = (uint8_t)(v >> 8);
            row[i * 2 + 1] = (uint8_t)v;
        } else if (f.bitDepth == 8) {
            row[i] = (uint8_t)v;
        } else {
            int bit = i * f.bitDepth;
            // Sub-byte samples go MSB first: at 2 bits, sample 0 shifts by 6 and sample 1 by 4;
            // the row starts zeroed so OR fills it, and each sample must fit in the depth.
            row[bit / 8] |= (uint8_t)(v << (8 - f.bitDepth - bit % 8));
        }
    }
    return row;
}

std::vector<uint8_t> fixture_png(const PngFixture& f)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < f.height; y++)
        rows.push_back(fixture_png_row(f, y));
    std::vector<png_bytep> rowPointers;
    for (auto& row : rows)
        rowPointers.push_back(row.data());

    // With no error handler given, libpng longjmps here on error, and the fixture then returns an
    // empty vector, which the tests assert against.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::vector<uint8_t>();
    }
    png_set_write_fn(png, &out, fixture_png_write, fixture_png_flush);
    png_set_IHDR(png, info, (png_uint_32)f.width, (png_uint_32)f.height, f.bitDepth, f.colorType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> colors;
        // A trailing partial triple is ignored.
        for (size_t i = 0; i + 2 < f.palette.size(); i += 3)
            colors.push_back(png_color{f.palette[i], f.palette[i + 1], f.palette[i + 2]});
        png_set_PLTE(png, info, colors.data(), (int)colors.size());
        // tRNS may list fewer entries than PLTE; the remaining entries stay opaque.
        if (!f.paletteAlpha.empty())
            png_set_tRNS(png, info, f.paletteAlpha.data(), (int)f.paletteAlpha.size(), NULL);
    } else if (f.hasColorKey) {
        png_color_16 key;
        memset(&key, 0, sizeof(key));
        // gray and red both take colorKey[0]; libpng stores gray for grey images and red, green
        // and blue for RGB.
        key.gray = f.colorKey[0];
        key.red = f.colorKey[0];
        key.green = f.colorKey[1];
        key.blue = f.colorKey[2];
        png_set_tRNS(png, info, NULL, 0, &key);
    }
    png_write_info(png, info);
    // png_write_image handles interlacing itself, writing every Adam7 pass from the full rows.
    png_write_image(png, rowPointers.data());
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> fixture_jpeg(int width, int height, int components,
                                  const std::vector<uint8_t>& pixels, int quality,
                                  int progressive)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = NULL;
    unsigned long size = 0;
    // The buffer is filled in at jpeg_finish_compress and is still read after
    // jpeg_destroy_compress, before it is freed below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&info, quality, TRUE);
    // No chroma subsampling, so flat colour blocks come back close to exact.
    for (int c = 0; c < info.num_components; c++) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // pixels must hold height rows of width * components bytes.
        JSAMPROW row = (JSAMPROW)&pixels[(size_t)info.next_scanline * width * components];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

std::vector<uint8_t> fixture_jpeg_cmyk(int width, int height, const std::vector<uint8_t>& cmyk, int ycck,
                                       int adobeMarker)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = NULL;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    // Must follow jpeg_set_defaults; it sets the stored colour space and turns the Adobe marker
    // on, so clearing the marker has to come after it.
    jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
    if (!adobeMarker)
        info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&info, 100, TRUE);
    // Set after jpeg_set_colorspace, which resets each component's sampling factors.
    for (int c = 0; c < info.num_components; c++) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = (JSAMPROW)&cmyk[(size_t)info.next_scanline * width * 4];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}
