// Rasterisation, texture stages, blending, culling and render targets on the
// OpenGL backend, checked pixel by pixel against the arithmetic of each case.
#include <functional>

#include "tests/gfx/gfx_gl_fixture.h"

namespace {

// Channels held as doubles in 0..1, so the expected results of the stage and blend formulas are
// worked out in exact arithmetic before being packed back into a word.
struct Rgba {
    double r, g, b, a;
};

// Splits an A8R8G8B8 word into its channels. The alpha needs no mask because the shift by 24
// leaves only the top byte. For example, 0x80C04020 gives r = 192/255, g = 64/255, b = 32/255 and
// a = 128/255.
Rgba unpack(uint32_t argb) {
    return {((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, (argb >> 24) / 255.0};
}

// Converts back through the fixture's pack, so that an expected colour can be compared as an ARGB
// word under color_near's tolerance.
uint32_t pack_rgba(Rgba c) { return pack(c.r, c.g, c.b, c.a); }

// The clear colour carries alpha 0x00, yet the read gives 0xFF, because the default 640x480 target
// has no alpha channel.
TEST_F(GlDeviceTest, ClearFillsTargetAndReadsAlphaOneWithoutAlphaChannel) {
    ASSERT_EQ(gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00336699u, 1.0f, 0), D3D_OK);
    Pixels px = read_target(dev);
    ASSERT_EQ(px.width, 640u);
    ASSERT_EQ(px.height, 480u);
    EXPECT_EQ(px.at(0, 0), 0xFF336699u);
    EXPECT_EQ(px.at(639, 479), 0xFF336699u);
}

// The viewport {100, 50, 200, 100} covers x 100..299 and y 50..149. The checks take both inside
// corners and the first pixel past the left (99), right (300) and bottom (150) edges.
TEST_F(GlDeviceTest, ClearCoversOnlyTheViewport) {
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    GfxViewport vp = {100, 50, 200, 100, 0.0f, 1.0f};
    ASSERT_EQ(gfx_set_viewport(dev, &vp), D3D_OK);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    Pixels px = read_target(dev);
    EXPECT_EQ(px.at(100, 50), 0xFFFFFFFFu);
    EXPECT_EQ(px.at(299, 149), 0xFFFFFFFFu);
    EXPECT_EQ(px.at(99, 50), 0xFF000000u);
    EXPECT_EQ(px.at(300, 149), 0xFF000000u);
    EXPECT_EQ(px.at(100, 150), 0xFF000000u);
}

// The overlay quad's half-pixel shift must land each texel on exactly one pixel.
TEST_F(GlDeviceTest, OverlayQuadMapsTexelsToPixelsOneToOne) {
    GfxTexture* tex = make_xy_pattern_texture(dev);
    ASSERT_NE(tex, nullptr);
    overlay_state();
    gfx_set_texture(dev, 0, tex);
    // Both filters must give the exact pattern. Linear filtering only matches if every pixel
    // samples a texel centre, with no blend of neighbouring texels.
    for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        SCOPED_TRACE(filter == D3DTEXF_POINT ? "point" : "linear");
        gfx_set_sampler_state(dev, 0, D3DSAMP_MAGFILTER, filter);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MINFILTER, filter);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw_quad();
        Pixels px = read_target(dev);
        int wrong = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                const uint32_t want = xy_pattern_color(x, y);
                // The post-increment counts every mismatch but reports only the first five, which
                // keeps the log short while the final check still sees the total.
                if (px.at(x, y) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << px.at(x, y) << " not " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
    gfx_release(tex);
}

// Each case sets the stages and says what the output colour and alpha must be.
struct StageCase {
    const char* name;
    // Receives the fixture as well as the device, so that a case can call the fixture's stage()
    // helper.
    std::function<void(GlDeviceTest*, GfxDevice*)> setup;
    // Evaluated only after the draw. It captures the unpacked constants by reference from the test
    // body.
    std::function<Rgba()> expected;
};

const uint32_t kTex = 0x80C04020u;     // stage-0 texture, alpha 128
const uint32_t kTex1 = 0x40FF0000u;    // stage-1 texture, alpha 64
const uint32_t kDiffuse = 0xC0608090u; // vertex colour
// Its alpha is 0x60 = 96, which gives 96/255 ≈ 0.376 in the "modulated by the texture factor"
// case.
const uint32_t kFactor = 0x60204060u;  // texture factor

// Draws into its own 64x64 A8R8G8B8 target instead of the back buffer, whose alpha always reads 1.
class StageTest : public GlDeviceTest {
protected:
    GfxTexture* t0 = NULL;
    GfxTexture* t1 = NULL;
    GfxTexture* target = NULL;
    GfxSurface* surface = NULL;

    // The base SetUp must run first to create dev. Then the two solid 4x4 textures are made, the
    // alpha target is bound, and the quad colour, overlay transforms and texture factor are set
    // for every StageTest case.
    void SetUp() override {
        GlDeviceTest::SetUp();
        t0 = make_solid_texture(dev, 4, 4, D3DFMT_A8R8G8B8, kTex);
        t1 = make_solid_texture(dev, 4, 4, D3DFMT_A8R8G8B8, kTex1);
        // An alpha target, so that the output alpha can be read back.
        ASSERT_EQ(gfx_create_texture(dev, 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
                  D3D_OK);
        // The level-0 surface is kept both for read_surface and for rebinding this target after a
        // test switches to another one.
        ASSERT_EQ(gfx_texture_get_surface_level(target, 0, &surface), D3D_OK);
        ASSERT_EQ(gfx_set_render_target(dev, 0, surface), D3D_OK);
        set_color_quad(kDiffuse);
        overlay_state();
        gfx_set_render_state(dev, D3DRS_TEXTUREFACTOR, kFactor);
    }

    // Releases what SetUp made before the base TearDown, which runs last.
    void TearDown() override {
        gfx_release(surface);
        gfx_release(target);
        gfx_release(t0);
        gfx_release(t1);
        GlDeviceTest::TearDown();
    }
};

// Each case starts from the same baseline, rebinds both textures, applies its own stage settings,
// then draws and reads the centre pixel.
TEST_F(StageTest, OperationsMatchTheirFormulas) {
    Rgba T = unpack(kTex), T1 = unpack(kTex1), D = unpack(kDiffuse), F = unpack(kFactor);
    // This only clamps above, since every sum here is of non-negative terms. For the ADD case, red
    // is 192/255 + 96/255 = 288/255, which clamps to 1, while green is 64/255 + 128/255 = 192/255
    // and stays as it is.
    auto clamp1 = [](double v) { return v > 1.0 ? 1.0 : v; };
    const StageCase cases[] = {
        {"modulate, alpha from the texture",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
         },
         [&] { return Rgba{T.r * D.r, T.g * D.g, T.b * D.b, T.a}; }},
        {"add saturates, alpha modulate",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
         },
         [&] { return Rgba{clamp1(T.r + D.r), clamp1(T.g + D.g), clamp1(T.b + D.b), T.a * D.a}; }},
        {"select the texture factor",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
                      D3DTA_CURRENT);
         },
         [&] { return F; }},
        {"alpha modulated by the texture factor",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
         },
         [&] { return Rgba{T.r * D.r, T.g * D.g, T.b * D.b, T.a * F.a}; }},
        {"stage 1 blends its texture over the current colour by its texture alpha",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
                      D3DTA_CURRENT);
             t->stage(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                      D3DTA_CURRENT);
         },
         [&] {
             // Stage-1 alpha is 64/255 ≈ 0.251 with texture red 1, so red is 0.251 + 0.376 × 0.749
             // ≈ 0.533. The alpha stays at the diffuse alpha because stage 1's alpha selects
             // CURRENT.
             return Rgba{T1.r * T1.a + D.r * (1 - T1.a), T1.g * T1.a + D.g * (1 - T1.a), T1.b * T1.a + D.b * (1 - T1.a),
                         D.a};
         }},
        {"a disabled stage ends the cascade",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
             t->stage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
             // Stage 2 would replace everything with the factor, so the expected stage-0 result
             // shows that nothing past the disabled stage 1 ran.
             t->stage(2, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
                      D3DTA_CURRENT);
         },
         [&] { return Rgba{T.r * D.r, T.g * D.g, T.b * D.b, T.a}; }},
        {"stage 0 disabled gives the diffuse colour",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
         },
         [&] { return D; }},
        {"without a texture, colour reads white and the first alpha argument reads diffuse",
         [](GlDeviceTest* t, GfxDevice* d) {
             // The texture is unbound inside the case because the loop rebinds t0 on every
             // iteration.
             gfx_set_texture(d, 0, NULL);
             t->stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
         },
         [&] { return D; }},
        {"current at stage 1 is stage 0's result; no texture reads white",
         [](GlDeviceTest* t, GfxDevice* d) {
             t->stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
             gfx_set_texture(d, 1, NULL);
             t->stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                      D3DTA_CURRENT);
         },
         [&] { return Rgba{T.r * D.r, T.g * D.g, T.b * D.b, T.a}; }},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All eight stages are reset so that a previous case's stage 1 or 2 cannot leak into the
        // next one: stage 0 modulates with select-texture alpha, and the rest are disabled.
        for (uint32_t s = 0; s < 8; s++)
            stage(s, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
                  s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
        // Rebinding is needed every time because some cases unbind a texture in their setup.
        gfx_set_texture(dev, 0, t0);
        gfx_set_texture(dev, 1, t1);
        c.setup(this, dev);
        // Clearing to alpha 0 makes the alpha that is read back come from the draw alone.
        gfx_clear(dev, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
        draw_color_quad();
        Pixels px = read_surface(surface);
        // The centre pixel of the 64x64 target is compared with the formula, allowing a tolerance
        // of 1 for rounding.
        EXPECT_TRUE(color_near(px.at(32, 32), pack_rgba(c.expected()), 1));
    }
}

// Textures and targets without an alpha channel give alpha 1, whatever the X bits hold.
TEST_F(StageTest, FormatsWithoutAlphaReadAlphaOne) {
    // The X byte is 0x00 here, so an alpha of 1 on read can only come from the format.
    GfxTexture* x8 = make_solid_texture(dev, 4, 4, D3DFMT_X8R8G8B8, 0x00336699u);
    GfxTexture* r565 = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 2, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &r565), D3D_OK);
    GfxLockedRect lr;
    ASSERT_EQ(gfx_texture_lock_rect(r565, 0, &lr), D3D_OK);
    // Two 16-bit texels per row give a pitch of 4 bytes, so the loop below can write the four
    // texels as one run.
    EXPECT_EQ(lr.Pitch, 4);
    // Red sits in bits 11..15 and blue in bits 0..4, so 31 in each with green 0 is full red and
    // blue, which is expected as 0xFFFF00FF.
    for (int i = 0; i < 4; i++) ((uint16_t*)lr.pBits)[i] = (uint16_t)((31 << 11) | (0 << 5) | 31);  // magenta
    gfx_texture_unlock_rect(r565, 0);
    GfxTexture* x1555 = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 2, 2, 1, 0, D3DFMT_X1R5G5B5, D3DPOOL_MANAGED, &x1555), D3D_OK);
    ASSERT_EQ(gfx_texture_lock_rect(x1555, 0, &lr), D3D_OK);
    // Green sits in bits 5..9. The top bit, which would be alpha in A1R5G5B5, is left 0, yet
    // 0xFF00FF00 is expected.
    for (int i = 0; i < 4; i++) ((uint16_t*)lr.pBits)[i] = (uint16_t)((0 << 10) | (31 << 5) | 0);  // green, X bit 0
    gfx_texture_unlock_rect(x1555, 0);

    // Alpha selects the texture too, so the alpha written to the A8R8G8B8 target is the texture's
    // own.
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    const struct {
        GfxTexture* tex;
        uint32_t expected;
    } cases[] = {{x8, 0xFF336699u}, {r565, 0xFFFF00FFu}, {x1555, 0xFF00FF00u}};
    for (const auto& c : cases) {
        gfx_set_texture(dev, 0, c.tex);
        gfx_clear(dev, D3DCLEAR_TARGET, 0, 1.0f, 0);
        draw_quad();
        // The tolerance is 0: each 5- and 6-bit value used, whether 0 or all ones, expands exactly
        // to 0 or 255.
        EXPECT_TRUE(color_near(read_surface(surface).at(10, 10), c.expected, 0));
    }

    // An X8R8G8B8 target keeps alpha 1 even when the output alpha is 0, and
    // samples as alpha 1 afterwards.
    GfxTexture* xTarget = NULL;
    GfxSurface* xSurface = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &xTarget),
              D3D_OK);
    gfx_texture_get_surface_level(xTarget, 0, &xSurface);
    gfx_set_render_target(dev, 0, xSurface);
    // The factor has alpha 0, so any alpha other than 1 that the X8 target stored would show when
    // it is sampled below.
    gfx_set_render_state(dev, D3DRS_TEXTUREFACTOR, 0x00112233u);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
    draw_quad();
    // The alpha target is rebound before sampling, so that the sampled alpha reaches a surface
    // that can store it.
    gfx_set_render_target(dev, 0, surface);
    gfx_set_texture(dev, 0, xTarget);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    gfx_clear(dev, D3DCLEAR_TARGET, 0, 1.0f, 0);
    draw_quad();
    EXPECT_TRUE(color_near(read_surface(surface).at(10, 10), 0xFF112233u, 0));

    // The texture is unbound before xTarget is released, so the device no longer samples it.
    gfx_set_texture(dev, 0, NULL);
    gfx_release(xSurface);
    gfx_release(xTarget);
    gfx_release(x8);
    gfx_release(r565);
    gfx_release(x1555);
}

// The back buffer has no alpha, so every expected alpha is 1. For srcalpha/invsrcalpha, red is 1 ×
// 0.502 + 0.125 × 0.498 ≈ 0.564. For one/one, red is 1 + 0.125, which clamps to 1.
TEST_F(GlDeviceTest, BlendingOverAKnownBackground) {
    const uint32_t background = 0xFF204080u, source = 0x80FF8040u;
    Rgba B = unpack(background), S = unpack(source);
    auto clamp1 = [](double v) { return v > 1.0 ? 1.0 : v; };
    const struct {
        const char* name;
        uint32_t src, dst;
        Rgba expected;
    } cases[] = {
        {"srcalpha/invsrcalpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         {S.r * S.a + B.r * (1 - S.a), S.g * S.a + B.g * (1 - S.a), S.b * S.a + B.b * (1 - S.a), 1}},
        {"srcalpha/one", D3DBLEND_SRCALPHA, D3DBLEND_ONE,
         {clamp1(S.r * S.a + B.r), clamp1(S.g * S.a + B.g), clamp1(S.b * S.a + B.b), 1}},
        {"one/one", D3DBLEND_ONE, D3DBLEND_ONE, {clamp1(S.r + B.r), clamp1(S.g + B.g), clamp1(S.b + B.b), 1}},
    };
    overlay_state();
    set_color_quad(source);
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    // Blending is enabled once. Each case changes only the two factors and clears back to the
    // background.
    gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, TRUE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gfx_set_render_state(dev, D3DRS_SRCBLEND, c.src);
        gfx_set_render_state(dev, D3DRS_DESTBLEND, c.dst);
        gfx_clear(dev, D3DCLEAR_TARGET, background, 1.0f, 0);
        draw_color_quad();
        EXPECT_TRUE(color_near(read_target(dev).at(320, 240), pack_rgba(c.expected), 1));
    }
}

// Flat shading takes the colour of a fan's second vertex (the first of each
// triangle after the centre); Gouraud blends all three.
TEST_F(GlDeviceTest, FlatShadingTakesTheLeadingVertexColour) {
    // Each square corner has its own colour. The fan makes triangles (0,1,2) and (0,2,3), split
    // along the diagonal from (100,100) to (300,300).
    ColorVertex fan[4] = {{100, 100, 0, 0xFFFF0000u, 0, 0},
                          {300, 100, 0, 0xFF00FF00u, 0, 0},
                          {300, 300, 0, 0xFF0000FFu, 0, 0},
                          {100, 300, 0, 0xFFFFFFFFu, 0, 0}};
    GfxVertexBuffer* vb = make_vb(dev, fan, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    overlay_state();
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, vb, 0, sizeof(ColorVertex));
    gfx_set_render_state(dev, D3DRS_SHADEMODE, D3DSHADE_FLAT);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    Pixels px = read_target(dev);
    // The point (280,120) has x > y, so it lies above the diagonal in the first triangle, whose
    // leading vertex 1 is green. The point (120,280) lies in the second triangle, where vertex 2
    // is blue.
    EXPECT_EQ(px.at(280, 120), 0xFF00FF00u);  // triangle 0, 1, 2
    EXPECT_EQ(px.at(120, 280), 0xFF0000FFu);  // triangle 0, 2, 3
    gfx_set_render_state(dev, D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2);
    uint32_t mixed = read_target(dev).at(280, 120);
    // Near vertex 1 under Gouraud shading, red from vertex 0 mixes in with green, so both channels
    // must be non-zero.
    EXPECT_NE(mixed & 0x00FF0000u, 0u);
    EXPECT_NE(mixed & 0x0000FF00u, 0u);
    gfx_release(vb);
}

// Only alpha changes between cases. The back buffer reads alpha 1, so a drawn pixel is 0xFFFFFFFF
// and a discarded one keeps the black clear.
TEST_F(GlDeviceTest, AlphaTestDiscardsByTheReference) {
    overlay_state();
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    gfx_set_render_state(dev, D3DRS_ALPHATESTENABLE, TRUE);
    gfx_set_render_state(dev, D3DRS_ALPHAREF, 0x80);
    const struct {
        uint32_t func, alpha;
        bool drawn;
    } cases[] = {{D3DCMP_GREATER, 0x81, true}, {D3DCMP_GREATER, 0x80, false}, {D3DCMP_GREATEREQUAL, 0x80, true},
                 {D3DCMP_LESS, 0x40, true},    {D3DCMP_LESS, 0xC0, false},    {D3DCMP_NEVER, 0xFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.func);
        gfx_set_render_state(dev, D3DRS_ALPHAFUNC, c.func);
        // The alpha byte goes in bits 24..31 over white.
        set_color_quad((c.alpha << 24) | 0x00FFFFFFu);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw_color_quad();
        EXPECT_EQ(read_target(dev).at(320, 240), c.drawn ? 0xFFFFFFFFu : 0xFF000000u);
    }
}

// Triangle A winds clockwise on screen, triangle B counter-clockwise.
TEST_F(GlDeviceTest, CullModeRemovesTheNamedWinding) {
    const uint32_t red = 0xFFFF0000u;
    // With y growing downward, A goes right and then down-left, and B goes down and then up-right.
    ColorVertex tris[6] = {
        {100, 100, 0, red, 0, 0}, {200, 100, 0, red, 0, 0}, {100, 200, 0, red, 0, 0},  // A: clockwise
        {400, 100, 0, red, 0, 0}, {400, 200, 0, red, 0, 0}, {500, 100, 0, red, 0, 0},  // B: counter-clockwise
    };
    GfxVertexBuffer* vb = make_vb(dev, tris, 6, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    overlay_state();
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, vb, 0, sizeof(ColorVertex));
    const struct {
        uint32_t mode;
        bool aDrawn, bDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        gfx_set_render_state(dev, D3DRS_CULLMODE, c.mode);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        Pixels px = read_target(dev);
        // The sample points (120,120) and (420,120) lie inside A and B respectively.
        EXPECT_EQ(px.at(120, 120) == red, c.aDrawn);
        EXPECT_EQ(px.at(420, 120) == red, c.bDrawn);
    }
    gfx_release(vb);
}

// Draw into a 256x256 target (top-left quarter marked), then sample it over the screen.
TEST_F(GlDeviceTest, RenderToTextureThenSampleIt) {
    GfxTexture* rt = NULL;
    GfxSurface* rtSurface = NULL;
    GfxSurface* back = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt),
              D3D_OK);
    ASSERT_EQ(gfx_texture_get_surface_level(rt, 0, &rtSurface), D3D_OK);
    // The back buffer is fetched before the switch so it can be rebound later. It is released at
    // the end.
    ASSERT_EQ(gfx_get_render_target(dev, 0, &back), D3D_OK);

    ASSERT_EQ(gfx_set_render_target(dev, 0, rtSurface), D3D_OK);
    GfxViewport vp;
    gfx_get_viewport(dev, &vp);
    // Binding the 256x256 target resets the viewport to its full size.
    EXPECT_EQ(vp.Width, 256u);
    EXPECT_EQ(vp.Height, 256u);
    gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    // The top-left quarter in the overlay's 640x480 space is the target's top-left quarter.
    ColorVertex q[4] = {{-0.5f, -0.5f, 0, 0xFF00FF00u, 0, 0},
                        {319.5f, -0.5f, 0, 0xFF00FF00u, 0, 0},
                        {319.5f, 239.5f, 0, 0xFF00FF00u, 0, 0},
                        {-0.5f, 239.5f, 0, 0xFF00FF00u, 0, 0}};
    GfxVertexBuffer* corner = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    overlay_state();
    stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, corner, 0, sizeof(ColorVertex));
    ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);

    Pixels rtPx = read_surface(rtSurface);
    EXPECT_EQ(rtPx.at(10, 10), 0xFF00FF00u);
    EXPECT_EQ(rtPx.at(127, 127), 0xFF00FF00u);
    EXPECT_EQ(rtPx.at(128, 10), 0xFF0000FFu);
    EXPECT_EQ(rtPx.at(10, 128), 0xFF0000FFu);

    // Rebinding the back buffer brings the viewport back to 640x480.
    ASSERT_EQ(gfx_set_render_target(dev, 0, back), D3D_OK);
    gfx_get_viewport(dev, &vp);
    EXPECT_EQ(vp.Width, 640u);
    EXPECT_EQ(vp.Height, 480u);
    gfx_set_texture(dev, 0, rt);
    stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // The whole target stretches over the screen, so only the top-left quarter (x < 320, y < 240)
    // samples green.
    draw_quad();
    Pixels px = read_target(dev);
    EXPECT_EQ(px.at(100, 100), 0xFF00FF00u);
    EXPECT_EQ(px.at(500, 100), 0xFF0000FFu);
    EXPECT_EQ(px.at(100, 400), 0xFF0000FFu);
    EXPECT_EQ(px.at(500, 400), 0xFF0000FFu);

    // The texture is unbound first, then each object made here is released, along with the
    // back-buffer reference.
    gfx_set_texture(dev, 0, NULL);
    gfx_release(corner);
    gfx_release(back);
    gfx_release(rtSurface);
    gfx_release(rt);
}

}  // namespace
