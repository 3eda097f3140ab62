// Shared pieces of the GL tests: a scratch working directory for data files,
// textures filled from test images, and read-back of the current target.
#ifndef PLENIVAR_TESTS_RENDER_TEST_GFX_H
#define PLENIVAR_TESTS_RENDER_TEST_GFX_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "tests/render/test_png.h"

// Makes a fresh directory under /tmp and works in it until destroyed, when
// the old working directory comes back and the directory is removed.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    bool ok() const { return ok_; }

private:
    std::string path_;
    std::string previous_;
    bool ok_ = false;
};

struct Rgba {
    int r, g, b, a;
};

// A texture of the image's size, one level, filled with the image.
GfxTexture* test_texture_from_image(GfxDevice* device, const TestImage& image, uint32_t format,
                                    uint32_t pool);

// Texel (x, y) of a locked level as R, G, B, A.
Rgba test_texel(GfxTexture* texture, uint32_t level, int x, int y);

// A whole level as B, G, R, A bytes, rows packed; width and height set.
std::vector<uint8_t> test_level_pixels(GfxTexture* texture, uint32_t level, int* width, int* height);

// Render target 0 as B, G, R, A bytes, top row first; width and height set.
std::vector<uint8_t> test_read_target(GfxDevice* device, int* width, int* height);

inline Rgba test_pixel(const std::vector<uint8_t>& bgra, int width, int x, int y) {
    const uint8_t* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return Rgba{p[2], p[1], p[0], p[3]};
}

#endif
