// An offscreen 640x480 device on Mesa's software rasteriser, with the
// full-screen quad the overlays draw.
#pragma once

#include "tests/gfx/gfx_test_util.h"

class GlDeviceTest : public ::testing::Test {
public:
    GfxDevice* dev = NULL;
    GfxVertexBuffer* quad = NULL;       // x, y, z, u, v; the half-pixel-shifted overlay quad
    GfxVertexBuffer* colorQuad = NULL;  // x, y, z, diffuse, u, v over the whole screen
    uint32_t quadColor = 0xFF808080u;

    void SetUp() override {
        ASSERT_EQ(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &dev), D3D_OK);
        static const OverlayVertex q[4] = {{-0.5f, -0.5f, 0, 0, 0},
                                           {639.5f, -0.5f, 0, 1, 0},
                                           {639.5f, 479.5f, 0, 1, 1},
                                           {-0.5f, 479.5f, 0, 0, 1}};
        quad = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_TEX1);
        ASSERT_NE(quad, nullptr);
        set_color_quad(quadColor);
    }

    void TearDown() override {
        gfx_release(quad);
        gfx_release(colorQuad);
        EXPECT_EQ(gfx_release(dev), 0u);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    void set_color_quad(uint32_t argb) {
        gfx_release(colorQuad);
        ColorVertex q[4] = {{-0.5f, -0.5f, 0, argb, 0, 0},
                            {639.5f, -0.5f, 0, argb, 1, 0},
                            {639.5f, 479.5f, 0, argb, 1, 1},
                            {-0.5f, 479.5f, 0, argb, 0, 1}};
        colorQuad = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        quadColor = argb;
    }

    // World, view identity; screen-space orthographic projection; no lighting,
    // culling or depth: what the overlays set.
    void overlay_state(float w = 640.0f, float h = 480.0f) {
        float m[16];
        identity(m);
        gfx_set_transform(dev, D3DTS_WORLD, m);
        gfx_set_transform(dev, D3DTS_VIEW, m);
        ortho_screen(m, w, h);
        gfx_set_transform(dev, D3DTS_PROJECTION, m);
        gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
        gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
        gfx_set_render_state(dev, D3DRS_ZENABLE, FALSE);
    }

    void draw_quad() {
        gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
        gfx_set_stream_source(dev, 0, quad, 0, 20);
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    }

    void draw_color_quad() {
        gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        gfx_set_stream_source(dev, 0, colorQuad, 0, 24);
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    }

    // A w x h picture where every texel differs from its neighbours, point-sampled
    // over the whole of the current target.
    void draw_noise(uint32_t w, uint32_t h, uint32_t seed) {
        GfxTexture* noise = make_noise_texture(dev, w, h, D3DFMT_A8R8G8B8, seed);
        ASSERT_NE(noise, nullptr);
        overlay_state();
        gfx_set_texture(dev, 0, noise);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        draw_quad();
        gfx_set_texture(dev, 0, NULL);
        gfx_release(noise);
    }

    void stage(uint32_t s, uint32_t colorOp, uint32_t c1, uint32_t c2, uint32_t alphaOp, uint32_t a1, uint32_t a2) {
        gfx_set_texture_stage_state(dev, s, D3DTSS_COLOROP, colorOp);
        gfx_set_texture_stage_state(dev, s, D3DTSS_COLORARG1, c1);
        gfx_set_texture_stage_state(dev, s, D3DTSS_COLORARG2, c2);
        gfx_set_texture_stage_state(dev, s, D3DTSS_ALPHAOP, alphaOp);
        gfx_set_texture_stage_state(dev, s, D3DTSS_ALPHAARG1, a1);
        gfx_set_texture_stage_state(dev, s, D3DTSS_ALPHAARG2, a2);
    }
};
