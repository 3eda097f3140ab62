// Work the device leaves out because the state makes it pointless, each with the
// pixels it must keep: the other sample of a blend by an opaque texture's alpha,
// orthographic fog that cannot reach the depth range, blending of an opaque source;
// and the DISCARD / NOOVERWRITE buffer locks.
#include "tests/gfx/gfx_gl_fixture.h"

namespace {

uint32_t program_count(GfxDevice* dev) {
    GfxStats s;
    gfx_device_get_stats(dev, &s);
    return s.programCount;
}

uint64_t gl_calls(GfxDevice* dev) {
    GfxStats s;
    gfx_device_get_stats(dev, &s);
    return s.glCalls;
}

uint32_t float_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Stage 1 blends its texture over stage 0's by its own alpha; without alpha in its
// format that alpha is 1, and the result is stage 1's colour alone.
TEST_F(GlDeviceTest, BlendByTheAlphaOfAnOpaqueTextureTakesThatTexture) {
    struct Case {
        uint32_t format;
        uint32_t expected;
    } cases[] = {
        {D3DFMT_X8R8G8B8, 0xFF2040C0u},               // alpha read as 1: the upper texture alone
        {D3DFMT_A8R8G8B8, pack(0.25 * 0x20 / 255.0 + 0.75 * 0xF0 / 255.0, 0.25 * 0x40 / 255.0 + 0.75 * 0x80 / 255.0,
                               0.25 * 0xC0 / 255.0 + 0.75 * 0x10 / 255.0, 1.0)},  // alpha 0x40: mixed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        GfxTexture* under = make_solid_texture(dev, 4, 4, D3DFMT_X8R8G8B8, 0xFFF08010u);
        GfxTexture* over = make_solid_texture(dev, 4, 4, c.format, 0x402040C0u);
        overlay_state();
        gfx_set_texture(dev, 0, under);
        gfx_set_texture(dev, 1, over);
        stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
        stage(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
              D3DTA_CURRENT);
        gfx_set_texture_stage_state(dev, 1, D3DTSS_TEXCOORDINDEX, 0);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw_quad();
        EXPECT_TRUE(color_near(read_target(dev).at(320, 240), c.expected, 1));
        gfx_set_texture(dev, 0, NULL);
        gfx_set_texture(dev, 1, NULL);
        gfx_release(under);
        gfx_release(over);
    }
}

// Orthographic table fog runs over device depth 0..1: fog starting at 2 never shows,
// and the program is the one without fog; fog reaching into the range is kept.
TEST_F(GlDeviceTest, OrthographicFogBeyondTheDepthRangeIsLeftOut) {
    overlay_state();
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    set_color_quad(0xFFC04020u);
    draw_color_quad();
    const uint32_t plain = read_target(dev).at(320, 240);
    const uint32_t programs = program_count(dev);

    gfx_set_render_state(dev, D3DRS_FOGENABLE, TRUE);
    gfx_set_render_state(dev, D3DRS_FOGCOLOR, 0x000000FFu);
    gfx_set_render_state(dev, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    gfx_set_render_state(dev, D3DRS_FOGSTART, float_bits(2.0f));
    gfx_set_render_state(dev, D3DRS_FOGEND, float_bits(3.0f));
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    draw_color_quad();
    EXPECT_EQ(read_target(dev).at(320, 240), plain);
    EXPECT_EQ(program_count(dev), programs);

    // From 0 to 1.5 the quad at depth 0 is unfogged, but at depth 1 the factor would
    // be a third: the program keeps its fog.
    gfx_set_render_state(dev, D3DRS_FOGSTART, float_bits(0.0f));
    gfx_set_render_state(dev, D3DRS_FOGEND, float_bits(1.5f));
    draw_color_quad();
    EXPECT_EQ(read_target(dev).at(320, 240), plain);
    EXPECT_EQ(program_count(dev), programs + 1);
}

// Source-alpha blending of a source whose alpha is 1 throughout (a texture without
// alpha times an opaque texture factor) is a plain write: the same pixels, and
// turning blending on sends nothing but the draw.
TEST_F(GlDeviceTest, AlphaBlendingAnOpaqueSourceIsAPlainWrite) {
    GfxTexture* tex = make_solid_texture(dev, 4, 4, D3DFMT_X8R8G8B8, 0x00C08040u);
    overlay_state();
    gfx_set_texture(dev, 0, tex);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
    gfx_set_render_state(dev, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    gfx_set_render_state(dev, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    struct Case {
        uint32_t tfactor;
        uint32_t expected;
        bool plain;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFC08040u, true},
        {0x80FFFFFFu, pack(128.0 / 255 * 0xC0 / 255.0, 128.0 / 255 * 0x80 / 255.0,
                           128.0 / 255 * 0x40 / 255.0 + 127.0 / 255, 1.0), false},  // over blue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tfactor);
        gfx_set_render_state(dev, D3DRS_TEXTUREFACTOR, c.tfactor);
        // The same frame twice, without blending and with it: blending an opaque
        // source adds no call to what the frame sends.
        gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, FALSE);
        draw_quad();  // the program and its uniforms made and sent
        uint64_t calls[2];
        for (int blend = 0; blend < 2; blend++) {
            gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, blend ? TRUE : FALSE);
            gfx_clear(dev, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
            const uint64_t before = gl_calls(dev);
            draw_quad();
            calls[blend] = gl_calls(dev) - before;
        }
        if (c.plain)
            EXPECT_EQ(calls[1], calls[0]);
        else
            EXPECT_GT(calls[1], calls[0]);
        EXPECT_TRUE(color_near(read_target(dev).at(320, 240), c.expected, 1));
    }
    gfx_set_texture(dev, 0, NULL);
    gfx_release(tex);
}

// Two quads in one dynamic buffer: the left half red, the right half green.
class BufferLockTest : public GlDeviceTest {
public:
    static void quad(ColorVertex* v, float x0, float x1, float y0, float y1, uint32_t color) {
        const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; i++) v[i] = {xs[i], ys[i], 0.0f, color, 0.0f, 0.0f};
    }
    GfxVertexBuffer* two_quads(uint32_t usage) {
        GfxVertexBuffer* vb = NULL;
        EXPECT_EQ(gfx_create_vertex_buffer(dev, 8 * sizeof(ColorVertex), usage, kFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
        void* p = NULL;
        EXPECT_EQ(gfx_vertex_buffer_lock(vb, 0, 0, &p, 0), D3D_OK);
        quad((ColorVertex*)p, -0.5f, 319.5f, -0.5f, 479.5f, 0xFFFF0000u);
        quad((ColorVertex*)p + 4, 319.5f, 639.5f, -0.5f, 479.5f, 0xFF00FF00u);
        gfx_vertex_buffer_unlock(vb);
        return vb;
    }
    // Rewrites the second quad through a lock of its own range only.
    void rewrite_second(GfxVertexBuffer* vb, uint32_t flags, float y1, uint32_t color) {
        void* p = NULL;
        ASSERT_EQ(gfx_vertex_buffer_lock(vb, 4 * sizeof(ColorVertex), 4 * sizeof(ColorVertex), &p, flags), D3D_OK);
        quad((ColorVertex*)p, 319.5f, 639.5f, -0.5f, y1, color);
        gfx_vertex_buffer_unlock(vb);
    }
    void draw(GfxVertexBuffer* vb, uint32_t firstVertex) {
        gfx_set_fvf(dev, kFvf);
        gfx_set_stream_source(dev, 0, vb, 0, sizeof(ColorVertex));
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, firstVertex, 2), D3D_OK);
    }
    void SetUp() override {
        GlDeviceTest::SetUp();
        overlay_state();
        stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    static const uint32_t kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
};

// NOOVERWRITE sends only its range: the quad outside it still draws as written. On a
// buffer that is not dynamic, DISCARD is a plain lock and keeps the rest the same way.
TEST_F(BufferLockTest, OverwritingOneRangeKeepsTheRestOfTheBuffer) {
    struct Case {
        uint32_t usage, flags;
    } cases[] = {{D3DUSAGE_DYNAMIC, D3DLOCK_NOOVERWRITE}, {0, D3DLOCK_DISCARD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        GfxVertexBuffer* vb = two_quads(c.usage);
        draw(vb, 0);
        rewrite_second(vb, c.flags, 479.5f, 0xFF0000FFu);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw(vb, 0);
        draw(vb, 4);
        Pixels px = read_target(dev);
        EXPECT_EQ(px.at(100, 240) & 0xFFFFFFu, 0xFF0000u);
        EXPECT_EQ(px.at(500, 240) & 0xFFFFFFu, 0x0000FFu);
        gfx_release(vb);
    }
}

// DISCARD hands the buffer new storage: what was drawn from the old contents stays
// as drawn, and the new draw reads what the lock wrote.
TEST_F(BufferLockTest, DiscardLeavesEarlierDrawsAsTheyWere) {
    GfxVertexBuffer* vb = two_quads(D3DUSAGE_DYNAMIC);
    draw(vb, 4);                                            // right half green
    rewrite_second(vb, D3DLOCK_DISCARD, 239.5f, 0xFF0000FFu);  // top right quarter blue
    draw(vb, 4);
    Pixels px = read_target(dev);
    EXPECT_EQ(px.at(500, 100) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(px.at(500, 400) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(px.at(100, 240) & 0xFFFFFFu, 0x000000u);
    gfx_release(vb);
}

}  // namespace
