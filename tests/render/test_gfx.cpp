/*
 * Provides file-system and pixel helpers for the render tests. ScratchDir makes a unique directory
 * under /tmp, switches into it, and on destruction switches back and deletes the whole tree.
 * Textures are filled from RGBA test images and read back in the device's B, G, R, A byte order,
 * stepping rows by the locked pitch rather than by width.
 */
#include "tests/render/test_gfx.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// nftw callback. A nonzero result from remove stops the walk.
static int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

ScratchDir::ScratchDir() {
    char cwd[4096];
    // If the current directory cannot be read, ok stays false and there is nothing to restore.
    if (!getcwd(cwd, sizeof(cwd))) return;
    previous_ = cwd;
    char pattern[] = "/tmp/plenivar-test-XXXXXX";
    // mkdtemp replaces the Xs in place, so pattern becomes the new path.
    if (!mkdtemp(pattern)) return;
    path_ = pattern;
    ok_ = chdir(pattern) == 0;
}

ScratchDir::~ScratchDir() {
    // The old directory is restored first, so the tree being removed is no longer current.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) perror("chdir");
    // FTW_DEPTH visits a directory's contents before the directory itself, so each directory is
    // already empty when removed. FTW_PHYS removes links without following them.
    if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

GfxTexture* test_texture_from_image(GfxDevice* device, const TestImage& image, uint32_t format,
                                    uint32_t pool) {
    GfxTexture* texture = NULL;
    if (gfx_failed(gfx_create_texture(device, uint32_t(image.width), uint32_t(image.height), 1, 0, format, pool,
                                      &texture)))
        return NULL;
    GfxLockedRect locked;
    if (gfx_failed(gfx_texture_lock_rect(texture, 0, &locked))) {
        gfx_release(texture);
        return NULL;
    }
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* src = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
            // Red and blue swap places, because the image is R, G, B, A and the texture stores B,
            // G, R, A.
            row[x * 4 + 0] = src[2];
            row[x * 4 + 1] = src[1];
            row[x * 4 + 2] = src[0];
            row[x * 4 + 3] = src[3];
        }
    }
    gfx_texture_unlock_rect(texture, 0);
    return texture;
}

Rgba test_texel(GfxTexture* texture, uint32_t level, int x, int y) {
    GfxLockedRect locked;
    // −1 cannot occur as a byte value, so it marks a failed lock.
    if (gfx_failed(gfx_texture_lock_rect(texture, level, &locked))) return Rgba{-1, -1, -1, -1};
    const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + size_t(x) * 4;
    Rgba texel{p[2], p[1], p[0], p[3]};
    gfx_texture_unlock_rect(texture, level);
    return texel;
}

std::vector<uint8_t> test_level_pixels(GfxTexture* texture, uint32_t level, int* width, int* height) {
    std::vector<uint8_t> pixels;
    *width = *height = 0;
    GfxSurfaceDesc desc;
    GfxLockedRect locked;
    if (gfx_failed(gfx_texture_get_level_desc(texture, level, &desc))) return pixels;
    if (gfx_failed(gfx_texture_lock_rect(texture, level, &locked))) return pixels;
    const size_t rowBytes = size_t(desc.Width) * 4;
    pixels.resize(rowBytes * desc.Height);
    for (uint32_t y = 0; y < desc.Height; ++y)
        memcpy(&pixels[y * rowBytes], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
               rowBytes);
    gfx_texture_unlock_rect(texture, level);
    *width = int(desc.Width);
    *height = int(desc.Height);
    return pixels;
}

std::vector<uint8_t> test_read_target(GfxDevice* device, int* width, int* height) {
    std::vector<uint8_t> pixels;
    GfxSurface* target = NULL;
    *width = *height = 0;
    if (gfx_failed(gfx_get_render_target(device, 0, &target))) return pixels;
    GfxSurfaceDesc desc;
    if (!gfx_failed(gfx_surface_get_desc(target, &desc))) {
        pixels.resize(size_t(desc.Width) * size_t(desc.Height) * 4);
        // On a failed read the pixels are cleared and width and height stay 0.
        if (gfx_failed(gfx_surface_read_pixels(target, pixels.data())))
            pixels.clear();
        else {
            *width = int(desc.Width);
            *height = int(desc.Height);
        }
    }
    gfx_release(target);
    return pixels;
}
