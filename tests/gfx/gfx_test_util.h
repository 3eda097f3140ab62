// Small helpers shared by the graphics device tests.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "platform/gfx/gfx.h"

// make_vb copies these layouts byte for byte, so field order and size must match the fvf passed
// with them. OverlayVertex is a position followed by one texture coordinate.
struct OverlayVertex {
    float x, y, z, u, v;
};

struct ColorVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};

inline void identity(float m[16]) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Left-handed orthographic projection of x 0..w, y 0..h (y down), z 0..1.
inline void ortho_screen(float m[16], float w, float h) {
    identity(m);
    // With row vectors, m[0] and m[12] map x 0..w onto -1..1, and m[5] = -2/h with m[13] = 1 maps
    // y 0 to +1 and y h to -1. For w 640, x 320 gives 320 * 2 / 640 - 1 = 0.
    m[0] = 2.0f / w;
    m[5] = -2.0f / h;
    m[12] = -1.0f;
    m[13] = 1.0f;
}

// The perspective projection of the device defaults: 45 degrees, 4:3, near 1, far 1000.
inline void perspective_default(float m[16]) {
    memset(m, 0, 16 * sizeof(float));
    // c is the cotangent of half the 45 degree field, about 2.414. m[11] = 1 copies z into w, so
    // z' / w = q - q / z, which is 0 at z 1 and 1 at z 1000.
    float c = 1.0f / tanf(45.0f * 3.14159265f / 180.0f * 0.5f);
    float q = 1000.0f / (1000.0f - 1.0f);
    m[0] = c / 1.3333334f;
    m[5] = c;
    m[10] = q;
    m[11] = 1.0f;
    m[14] = -q * 1.0f;
}

template <class V>
inline GfxVertexBuffer* make_vb(GfxDevice* dev, const V* verts, size_t count, uint32_t fvf) {
    GfxVertexBuffer* vb = NULL;
    uint32_t len = (uint32_t)(sizeof(V) * count);
    // Returns NULL when creation fails, but a buffer whose lock fails comes back unfilled and
    // still needs releasing.
    if (gfx_failed(gfx_create_vertex_buffer(dev, len, 0, fvf, D3DPOOL_MANAGED, &vb))) return NULL;
    void* p = NULL;
    if (gfx_failed(gfx_vertex_buffer_lock(vb, 0, 0, &p, 0))) return vb;
    memcpy(p, verts, len);
    gfx_vertex_buffer_unlock(vb);
    return vb;
}

// A texture filled with one B,G,R,A colour (32-bit formats).
inline GfxTexture* make_solid_texture(GfxDevice* dev, uint32_t w, uint32_t h, uint32_t format, uint32_t argb) {
    GfxTexture* t = NULL;
    if (gfx_failed(gfx_create_texture(dev, w, h, 1, 0, format, D3DPOOL_MANAGED, &t))) return NULL;
    GfxLockedRect lr;
    gfx_texture_lock_rect(t, 0, &lr);
    // Rows step by lr.Pitch and texels by 4 bytes. The colour is copied in host byte order, so on
    // a little-endian machine 0xAARRGGBB lands as B, G, R, A.
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) memcpy((uint8_t*)lr.pBits + y * lr.Pitch + 4 * x, &argb, 4);
    gfx_texture_unlock_rect(t, 0);
    return t;
}

// The 640x480 coordinate picture: texel (x, y) is red x, green y, blue x * 7 + y * 13
// (all mod 256), so every texel differs from its neighbours and names its place.
inline uint32_t xy_pattern_color(int x, int y) {
    // For x 3, y 2: red 3, green 2, blue 3 * 7 + 2 * 13 = 47, giving 0xFF03022F. Red and green
    // repeat every 256 texels.
    return 0xFF000000u | (uint32_t)(x & 255) << 16 | (uint32_t)(y & 255) << 8 | (uint32_t)((x * 7 + y * 13) & 255);
}

inline GfxTexture* make_xy_pattern_texture(GfxDevice* dev) {
    GfxTexture* tex = NULL;
    if (gfx_failed(gfx_create_texture(dev, 640, 480, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex))) return NULL;
    GfxLockedRect lr;
    if (gfx_failed(gfx_texture_lock_rect(tex, 0, &lr))) return tex;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const uint32_t c = xy_pattern_color(x, y);
            memcpy((uint8_t*)lr.pBits + y * lr.Pitch + 4 * x, &c, 4);
        }
    gfx_texture_unlock_rect(tex, 0);
    return tex;
}

// A texture where every texel differs from its neighbours (a fixed pseudo-random
// sequence from seed).
inline GfxTexture* make_noise_texture(GfxDevice* dev, uint32_t w, uint32_t h, uint32_t format, uint32_t seed) {
    // Starts from a zero-filled texture, so a failed creation returns NULL. Each texel then takes
    // the next state of a linear congruential step; with seed 0 the first texel holds 12345.
    GfxTexture* t = make_solid_texture(dev, w, h, format, 0);
    GfxLockedRect lr;
    if (!t || gfx_failed(gfx_texture_lock_rect(t, 0, &lr))) return t;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            memcpy((uint8_t*)lr.pBits + y * lr.Pitch + 4 * x, &seed, 4);
        }
    gfx_texture_unlock_rect(t, 0);
    return t;
}

struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    // Returns 0xAARRGGBB.
    uint32_t at(uint32_t x, uint32_t y) const {
        // x must be below width and y below height. Bytes 10, 20, 30, FF in B, G, R, A order read
        // back as 0xFF302010.
        const uint8_t* p = &bgra[4 * ((size_t)y * width + x)];
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
};

inline Pixels read_surface(GfxSurface* s) {
    Pixels px;
    GfxSurfaceDesc d;
    gfx_surface_get_desc(s, &d);
    px.width = d.Width;
    px.height = d.Height;
    // Sized from the surface description so read_pixels can write width * height * 4 bytes. A
    // failed read counts as a non-fatal test failure, and the zero-filled pixels are still
    // returned.
    px.bgra.resize((size_t)d.Width * d.Height * 4);
    EXPECT_EQ(gfx_surface_read_pixels(s, px.bgra.data()), D3D_OK);
    return px;
}

inline Pixels read_target(GfxDevice* dev) {
    GfxSurface* s = NULL;
    gfx_get_render_target(dev, 0, &s);
    Pixels px = read_surface(s);
    gfx_release(s);
    return px;
}

inline uint32_t pack(double r, double g, double b, double a) {
    // Each channel is clamped to 0..1, scaled by 255 and rounded, so pack(1, 0.5, 0, 1) is
    // 0xFFFF8000, with 127.5 rounded up to 128.
    auto c = [](double v) { return (uint32_t)lround(fmin(fmax(v, 0.0), 1.0) * 255.0); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// Every channel within tol of the expected value.
inline ::testing::AssertionResult color_near(uint32_t actual, uint32_t expected, int tol = 1) {
    // Compares the four bytes from blue up to alpha and fails at the first one off by more than
    // tol. 0xFF808082 against 0xFF808080 fails at tolerance 1 but passes at 2.
    for (int sh = 0; sh < 32; sh += 8) {
        int a = (int)((actual >> sh) & 255), e = (int)((expected >> sh) & 255);
        if (abs(a - e) > tol) {
            char buf[96];
            snprintf(buf, sizeof buf, "got 0x%08X, expected 0x%08X (tolerance %d)", actual, expected, tol);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}
