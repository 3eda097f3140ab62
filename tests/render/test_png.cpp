/*
 * Builds RGBA test pictures in memory and turns them into PNG files with libpng. A TestImage
 * always stores four bytes per pixel. test_png_encode streams it row by row into a byte vector
 * through a write callback, and test_png_write hands those bytes to test_file_write, which first
 * creates the parent directories.
 */
#include "tests/render/test_png.h"

#include <png.h>
#include <stdio.h>
#include <sys/stat.h>

void TestImage::set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Rows follow one another, four bytes per pixel: in a 4-wide image, (1, 2) starts at byte
    // (2*4+1)*4 = 36. The index is not checked, so x and y must lie inside the image.
    uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

TestImage test_image_solid(int width, int height, uint8_t r, uint8_t g, uint8_t b,
                           uint8_t a, bool hasAlpha) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = hasAlpha;
    image.rgba.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.set(x, y, r, g, b, a);
    return image;
}

static void png_append(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the vector given to png_set_write_fn, so each chunk libpng emits is
    // appended in memory.
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

static void png_flush_nothing(png_structp) {}

std::vector<uint8_t> test_png_encode(const TestImage& image) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = image.hasAlpha ? 4 : 3;
    std::vector<uint8_t> row(size_t(image.width) * size_t(channels));
    // A libpng error longjmps back here; the structs are freed and an empty vector returned, which
    // test_png_write reads as failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::vector<uint8_t>();
    }
    png_set_write_fn(png, &out, png_append, png_flush_nothing);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 image.hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // Takes the first channels bytes of each pixel, so RGB output drops the stored alpha byte.
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < channels; ++c)
                row[size_t(x) * size_t(channels) + size_t(c)] =
                    image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + size_t(c)];
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

static void make_parent_dirs(const std::string& path) {
    // Starting at index 1 skips a leading slash. mkdir's result is not checked, so directories
    // that already exist do no harm.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

bool test_file_write(const std::string& path, const std::vector<uint8_t>& bytes) {
    make_parent_dirs(path);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    // Empty input skips fwrite but still leaves an empty file. fclose is checked too, since
    // buffered bytes can fail there.
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

bool test_png_write(const std::string& path, const TestImage& image) {
    std::vector<uint8_t> bytes = test_png_encode(image);
    return !bytes.empty() && test_file_write(path, bytes);
}
