// The render scale and the multisampled back buffer: the caller keeps drawing in
// 640x480 units while the device draws at N times that, its own render targets keep
// their sizes, and multisampling softens edges only.
#include "tests/gfx/gfx_test_util.h"

namespace {

// The back buffer as drawn, through gfx_device_read_frame.
Pixels read_frame(GfxDevice* dev) {
    int scale = 0;
    gfx_device_get_render_scale(dev, &scale, nullptr);
    Pixels f;
    f.width = 640u * (uint32_t)scale;
    f.height = 480u * (uint32_t)scale;
    f.bgra.resize((size_t)f.width * f.height * 4);
    EXPECT_EQ(gfx_device_read_frame(dev, f.bgra.data(), f.width * 4), D3D_OK);
    return f;
}

void overlay_state(GfxDevice* dev) {
    float m[16];
    identity(m);
    gfx_set_transform(dev, D3DTS_WORLD, m);
    gfx_set_transform(dev, D3DTS_VIEW, m);
    ortho_screen(m, 640.0f, 480.0f);
    gfx_set_transform(dev, D3DTS_PROJECTION, m);
    gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(dev, D3DRS_ZENABLE, FALSE);
}

// A 640x480 picture where every texel differs from its neighbours.
GfxTexture* make_pattern(GfxDevice* dev) {
    GfxTexture* tex = make_xy_pattern_texture(dev);
    EXPECT_NE(tex, nullptr);
    return tex;
}

// The overlay's full-screen quad with its half-pixel shift, textured, point sampled.
void draw_picture(GfxDevice* dev, GfxTexture* tex) {
    static const OverlayVertex q[4] = {
        {-0.5f, -0.5f, 0, 0, 0}, {639.5f, -0.5f, 0, 1, 0}, {639.5f, 479.5f, 0, 1, 1}, {-0.5f, 479.5f, 0, 0, 1}};
    GfxVertexBuffer* vb = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_TEX1);
    overlay_state(dev);
    gfx_set_texture(dev, 0, tex);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    gfx_set_sampler_state(dev, 0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    gfx_set_sampler_state(dev, 0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, vb, 0, 20);
    EXPECT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    gfx_set_texture(dev, 0, NULL);
    gfx_release(vb);
}

// A white triangle on black whose long edge runs diagonally across the screen.
void draw_triangle(GfxDevice* dev, uint32_t argb) {
    const ColorVertex t[3] = {{20.0f, 10.0f, 0, argb, 0, 0}, {620.0f, 30.0f, 0, argb, 0, 0}, {40.0f, 470.0f, 0, argb, 0, 0}};
    GfxVertexBuffer* vb = make_vb(dev, t, 3, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    overlay_state(dev);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, vb, 0, 24);
    EXPECT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    gfx_release(vb);
}

GfxDevice* make_device(int scale, int samples) {
    GfxDevice* dev = NULL;
    EXPECT_EQ(gfx_device_create_offscreen_scaled(640, 480, D3DFMT_X8R8G8B8, scale, samples, &dev), D3D_OK);
    return dev;
}

void release_device(GfxDevice* dev) {
    EXPECT_EQ(gfx_release(dev), 0u);
    EXPECT_EQ(gfx_live_object_count(), 0);
}

TEST(GfxScaleTest, RefusesScalesAndSampleCountsItCannotDraw) {
    const int bad[][2] = {{0, 1}, {5, 1}, {-1, 1}, {1, 0}, {1, 3}, {2, 16}};
    for (const auto& c : bad) {
        GfxDevice* dev = NULL;
        EXPECT_EQ(gfx_device_create_offscreen_scaled(640, 480, D3DFMT_X8R8G8B8, c[0], c[1], &dev), D3DERR_INVALIDCALL)
            << "scale " << c[0] << ", samples " << c[1];
        EXPECT_EQ(dev, nullptr);
    }
    GfxDevice* dev = make_device(2, 1);
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> frame((size_t)1280 * 960 * 4 + 4);
    EXPECT_EQ(gfx_device_read_frame(dev, frame.data(), 1279 * 4), D3DERR_INVALIDCALL);  // narrower than a row
    EXPECT_EQ(gfx_device_read_frame(dev, frame.data(), 1280 * 4 + 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_device_read_frame(dev, NULL, 1280 * 4), D3DERR_INVALIDCALL);
    release_device(dev);
}

// Every picture texel covers an N x N block exactly where its pixel lies at scale 1:
// the half-pixel shift stays in the caller's pixels. The caller still sees 640x480.
TEST(GfxScaleTest, PicturesMagnifyOntoExactBlocks) {
    GfxDevice* one = make_device(1, 1);
    ASSERT_NE(one, nullptr);
    GfxTexture* tex = make_pattern(one);
    draw_picture(one, tex);
    const Pixels reference = read_frame(one);
    gfx_release(tex);
    release_device(one);
    ASSERT_EQ(reference.width, 640u);

    for (uint32_t n : {2u, 3u}) {
        SCOPED_TRACE("scale " + std::to_string(n));
        GfxDevice* dev = make_device((int)n, 1);
        ASSERT_NE(dev, nullptr);
        tex = make_pattern(dev);
        draw_picture(dev, tex);
        const Pixels f = read_frame(dev);
        ASSERT_EQ(f.width, 640u * n);
        ASSERT_EQ(f.height, 480u * n);
        int wrong = 0;
        for (uint32_t y = 0; y < f.height; y++)
            for (uint32_t x = 0; x < f.width; x++)
                if (f.at(x, y) != reference.at(x / n, y / n) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << f.at(x, y) << " not "
                                  << reference.at(x / n, y / n);
        EXPECT_EQ(wrong, 0);
        // In the caller's units: the same description, and the frame box-filtered down.
        GfxSurface* bb = NULL;
        ASSERT_EQ(gfx_get_render_target(dev, 0, &bb), D3D_OK);
        GfxSurfaceDesc desc;
        gfx_surface_get_desc(bb, &desc);
        EXPECT_EQ(desc.Width, 640u);
        EXPECT_EQ(desc.Height, 480u);
        Pixels down = read_surface(bb);
        EXPECT_EQ(down.bgra, reference.bgra);
        gfx_release(bb);
        gfx_release(tex);
        release_device(dev);
    }
}

TEST(GfxScaleTest, ViewportsAndClearsLandOnTheScaledPixels) {
    GfxDevice* dev = make_device(3, 1);
    ASSERT_NE(dev, nullptr);
    gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    const GfxViewport vp = {100, 50, 200, 100, 0.0f, 1.0f};
    ASSERT_EQ(gfx_set_viewport(dev, &vp), D3D_OK);
    GfxViewport got;
    gfx_get_viewport(dev, &got);
    EXPECT_EQ(got.Width, 200u);
    // A viewport larger than 640x480 is still refused: the caller's units.
    const GfxViewport tooWide = {0, 0, 641, 480, 0.0f, 1.0f};
    EXPECT_EQ(gfx_set_viewport(dev, &tooWide), D3DERR_INVALIDCALL);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    Pixels f = read_frame(dev);
    EXPECT_EQ(f.at(300, 150), 0xFFFFFFFFu);
    EXPECT_EQ(f.at(899, 449), 0xFFFFFFFFu);
    EXPECT_EQ(f.at(299, 150), 0xFF000000u);
    EXPECT_EQ(f.at(900, 449), 0xFF000000u);
    EXPECT_EQ(f.at(300, 149), 0xFF000000u);
    EXPECT_EQ(f.at(300, 450), 0xFF000000u);

    // A draw through the viewport fills the same block: the triangle's corner at
    // (20, 10) of the viewport's 640x480 space lands inside it, scaled.
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const GfxViewport whole = {0, 0, 640, 480, 0.0f, 1.0f};
    gfx_set_viewport(dev, &whole);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    gfx_set_viewport(dev, &vp);
    draw_triangle(dev, 0xFFFFFFFFu);
    f = read_frame(dev);
    uint32_t left = f.width, top = f.height, right = 0, bottom = 0;
    for (uint32_t y = 0; y < f.height; y++)
        for (uint32_t x = 0; x < f.width; x++)
            if (f.at(x, y) != 0xFF000000u) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The triangle spans x 20..620 and y 10..470 of 640x480, mapped onto 200x100 at
    // (100, 50), three pixels a unit.
    EXPECT_NEAR(left, 3 * (100 + 20 * 200 / 640.0), 2);
    EXPECT_NEAR(right, 3 * (100 + 620 * 200 / 640.0), 2);
    EXPECT_NEAR(top, 3 * (50 + 10 * 100 / 480.0), 2);
    EXPECT_NEAR(bottom, 3 * (50 + 470 * 100 / 480.0), 2);
    release_device(dev);
}

// The targets the caller makes are textures it samples: their pixels are the same at
// every scale, drawn with the depth buffer as at scale 1.
TEST(GfxScaleTest, RenderTargetsKeepTheirSizeAndPixels) {
    std::vector<uint8_t> reference;
    for (int n : {1, 2, 3}) {
        for (int samples : {1, 4}) {
            if (n > 1 && samples > 1) continue;
            SCOPED_TRACE("scale " + std::to_string(n) + ", samples " + std::to_string(samples));
            GfxDevice* dev = make_device(n, samples);
            ASSERT_NE(dev, nullptr);
            GfxTexture* target = NULL;
            ASSERT_EQ(gfx_create_texture(dev, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                         &target),
                      D3D_OK);
            GfxSurface* level = NULL;
            ASSERT_EQ(gfx_texture_get_surface_level(target, 0, &level), D3D_OK);
            ASSERT_EQ(gfx_set_render_target(dev, 0, level), D3D_OK);
            gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
            const GfxViewport vp = {10, 20, 100, 50, 0.0f, 1.0f};
            gfx_set_viewport(dev, &vp);
            gfx_clear(dev, D3DCLEAR_TARGET, 0xFFFFFF00u, 1.0f, 0);
            const GfxViewport whole = {0, 0, 256, 256, 0.0f, 1.0f};
            gfx_set_viewport(dev, &whole);
            GfxTexture* tex = make_pattern(dev);
            draw_picture(dev, tex);
            // Depth-tested against the depth buffer the target shares.
            gfx_set_render_state(dev, D3DRS_ZENABLE, TRUE);
            gfx_set_render_state(dev, D3DRS_ZFUNC, D3DCMP_LESS);
            draw_triangle(dev, 0xFFFF0000u);
            Pixels px = read_surface(level);
            ASSERT_EQ(px.width, 256u);
            ASSERT_EQ(px.height, 256u);
            EXPECT_EQ(px.at(30, 30), 0xFFFF0000u);  // the triangle
            EXPECT_NE(px.at(250, 250), 0xFFFF0000u);
            EXPECT_NE(px.at(250, 250), 0xFF204060u);  // the picture, over the clear
            if (reference.empty()) {
                reference = px.bgra;
            } else {
                EXPECT_EQ(px.bgra, reference);
            }
            gfx_release(tex);
            gfx_release(level);
            gfx_release(target);
            release_device(dev);
        }
    }
}

// Multisampling: the diagonal edge gets in-between colours where one sample a pixel
// has a hard step, the rest of the picture stays as it was, and every read shows the
// frame as last drawn.
TEST(GfxScaleTest, MultisamplingSoftensEdgesOnly) {
    GfxDevice* plain = make_device(1, 1);
    ASSERT_NE(plain, nullptr);
    gfx_clear(plain, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    draw_triangle(plain, 0xFFFFFFFFu);
    gfx_present(plain);
    const Pixels hard = read_frame(plain);
    release_device(plain);

    GfxDevice* dev = make_device(1, 4);
    ASSERT_NE(dev, nullptr);
    int samples = 0;
    gfx_device_get_render_scale(dev, nullptr, &samples);
    ASSERT_EQ(samples, 4);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    draw_triangle(dev, 0xFFFFFFFFu);
    gfx_present(dev);
    const Pixels soft = read_frame(dev);

    int hardSteps = 0, between = 0, movedAwayFromEdges = 0;
    for (uint32_t y = 0; y < 480; y++)
        for (uint32_t x = 0; x < 640; x++) {
            const uint32_t h = hard.at(x, y), s = soft.at(x, y);
            hardSteps += h != 0xFF000000u && h != 0xFFFFFFFFu;
            if (s != 0xFF000000u && s != 0xFFFFFFFFu) {
                ++between;
                continue;
            }
            movedAwayFromEdges += s != h;
        }
    EXPECT_EQ(hardSteps, 0);
    EXPECT_GT(between, 600);  // the long edge alone crosses more than 600 pixels
    EXPECT_EQ(movedAwayFromEdges, 0);
    // The box-filtered read of the caller's units resolves too, and the next frame
    // replaces the last (not a stale resolve).
    Pixels caller = read_target(dev);
    EXPECT_EQ(caller.bgra, soft.bgra);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    EXPECT_EQ(read_frame(dev).at(320, 240), 0xFF0000FFu);
    release_device(dev);

    // More samples than the driver offers: the most it offers, never none.
    dev = make_device(2, 8);
    ASSERT_NE(dev, nullptr);
    int scale = 0;
    gfx_device_get_render_scale(dev, &scale, &samples);
    EXPECT_EQ(scale, 2);
    EXPECT_GE(samples, 4);
    EXPECT_LE(samples, 8);
    release_device(dev);
}

}  // namespace
