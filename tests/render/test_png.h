// Writes small PNG files for the tests, so every picture a test loads is made
// by the test itself with the pixel values it then expects to see.
#ifndef PLENIVAR_TESTS_RENDER_TEST_PNG_H
#define PLENIVAR_TESTS_RENDER_TEST_PNG_H

#include <stdint.h>

#include <string>
#include <vector>

struct TestImage {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;  // width * height * 4, R G B A, rows top-down

    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

TestImage test_image_solid(int width, int height, uint8_t r, uint8_t g, uint8_t b,
                           uint8_t a = 255, bool hasAlpha = false);

// PNG bytes of the image: RGBA when hasAlpha, otherwise RGB.
std::vector<uint8_t> test_png_encode(const TestImage& image);

// Writes the PNG to path, making the parent directories; true on success.
bool test_png_write(const std::string& path, const TestImage& image);

// Writes raw bytes to path, making the parent directories; true on success.
bool test_file_write(const std::string& path, const std::vector<uint8_t>& bytes);

#endif
