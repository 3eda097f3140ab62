// What the OpenGL backend sends: redundant state is filtered, programs are
// cached by the state that shapes them, Present goes through the presenter.
#include "tests/gfx/gfx_gl_fixture.h"

namespace {

uint64_t gl_calls(GfxDevice* dev) {
    GfxStats s;
    gfx_device_get_stats(dev, &s);
    return s.glCalls;
}

TEST_F(GlDeviceTest, RepeatedDrawSendsOnlyTheDrawCall) {
    overlay_state();
    GfxTexture* tex = make_solid_texture(dev, 4, 4, D3DFMT_A8R8G8B8, 0xFF102030u);
    gfx_set_texture(dev, 0, tex);
    draw_quad();
    uint64_t before = gl_calls(dev);
    draw_quad();
    EXPECT_EQ(gl_calls(dev) - before, 1u);
    // Setting a state to the value it has costs nothing either.
    gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_texture(dev, 0, tex);
    before = gl_calls(dev);
    draw_quad();
    EXPECT_EQ(gl_calls(dev) - before, 1u);
    // A real change sends the change and the draw, not the whole state.
    gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, TRUE);
    before = gl_calls(dev);
    draw_quad();
    uint64_t changed = gl_calls(dev) - before;
    EXPECT_GT(changed, 1u);
    EXPECT_LE(changed, 4u);
    gfx_set_texture(dev, 0, NULL);
    gfx_release(tex);
}

TEST_F(GlDeviceTest, ProgramsAreCachedByTheStateThatShapesThem) {
    overlay_state();
    GfxStats s;
    draw_quad();
    gfx_device_get_stats(dev, &s);
    uint32_t first = s.programCount;
    EXPECT_GE(first, 1u);
    gfx_set_render_state(dev, D3DRS_TEXTUREFACTOR, 0x12345678u);  // a uniform, not a new program
    draw_quad();
    gfx_device_get_stats(dev, &s);
    EXPECT_EQ(s.programCount, first);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_COLOROP, D3DTOP_ADD);
    draw_quad();
    gfx_device_get_stats(dev, &s);
    EXPECT_EQ(s.programCount, first + 1);
    gfx_set_texture_stage_state(dev, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    draw_quad();
    gfx_device_get_stats(dev, &s);
    EXPECT_EQ(s.programCount, first + 1);
}

struct FakeWindow {
    int swaps = 0;
    int lost = 0;
};

TEST_F(GlDeviceTest, PresentSwapsThroughThePresenterAndReportsLoss) {
    EXPECT_EQ(gfx_present(dev), D3D_OK);
    gfx_device_set_lost(dev, 1);
    EXPECT_EQ(gfx_present(dev), D3DERR_DEVICELOST);
    gfx_device_set_lost(dev, 0);

    // A second device on the context the first one made current.
    FakeWindow window;
    GfxPresenter presenter = {
        &window,
        [](void*, int* w, int* h) {
            *w = 800;
            *h = 800;
        },
        [](void* u) { ((FakeWindow*)u)->swaps++; },
        [](void* u) { return ((FakeWindow*)u)->lost; },
    };
    GfxDevice* shown = NULL;
    ASSERT_EQ(gfx_device_create_on_current_context(640, 480, D3DFMT_X8R8G8B8, &presenter, &shown), D3D_OK);
    EXPECT_EQ(gfx_present(shown), D3D_OK);
    EXPECT_EQ(window.swaps, 1);
    window.lost = 1;
    EXPECT_EQ(gfx_present(shown), D3DERR_DEVICELOST);
    EXPECT_EQ(window.swaps, 1);
    EXPECT_EQ(gfx_release(shown), 0u);
    EXPECT_EQ(gfx_device_create_on_current_context(640, 480, D3DFMT_L8, &presenter, &shown), D3DERR_INVALIDCALL);
}

}  // namespace

namespace {

// Two offscreen devices side by side, used in turns, each keep their own pictures.
TEST(GlTwoDevices, EachDrawsIntoItsOwnContext) {
    GfxDevice* a = NULL;
    GfxDevice* b = NULL;
    ASSERT_EQ(gfx_device_create_offscreen(64, 48, D3DFMT_X8R8G8B8, &a), D3D_OK);
    ASSERT_EQ(gfx_device_create_offscreen(32, 24, D3DFMT_A8R8G8B8, &b), D3D_OK);
    GfxTexture* ta = make_solid_texture(a, 2, 2, D3DFMT_A8R8G8B8, 0xFF00FF00u);
    gfx_clear(a, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    gfx_clear(b, D3DCLEAR_TARGET, 0x800000FFu, 1.0f, 0);
    // A quad on a, drawn after b was made current by its own calls.
    static const OverlayVertex q[4] = {{-0.5f, -0.5f, 0, 0, 0}, {63.5f, -0.5f, 0, 1, 0}, {63.5f, 47.5f, 0, 1, 1},
                                       {-0.5f, 47.5f, 0, 0, 1}};
    GfxVertexBuffer* vb = make_vb(a, q, 4, D3DFVF_XYZ | D3DFVF_TEX1);
    float m[16];
    ortho_screen(m, 64, 48);
    gfx_set_transform(a, D3DTS_PROJECTION, m);
    gfx_set_render_state(a, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(a, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_texture(a, 0, ta);
    gfx_set_fvf(a, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(a, 0, vb, 0, 20);
    gfx_clear(b, D3DCLEAR_TARGET, 0x800000FFu, 1.0f, 0);
    ASSERT_EQ(gfx_draw_primitive(a, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    Pixels pb = read_target(b);
    Pixels pa = read_target(a);
    EXPECT_EQ(pa.at(10, 10), 0xFF00FF00u);
    EXPECT_EQ(pb.width, 32u);
    EXPECT_EQ(pb.at(10, 10), 0x800000FFu);
    gfx_set_texture(a, 0, NULL);
    gfx_set_stream_source(a, 0, NULL, 0, 0);
    gfx_release(vb);
    gfx_release(ta);
    EXPECT_EQ(gfx_release(a), 0u);
    EXPECT_EQ(gfx_release(b), 0u);
    EXPECT_EQ(gfx_live_object_count(), 0);
}

}  // namespace

namespace {

// Sample counting adds the pixels each draw wrote, only while it is on: a quad over the
// left half of a 64x48 target writes 32 x 48 pixels; one drawn with counting off, none.
TEST(GlSampleCounting, CountsThePixelsOfDrawsWhileOn) {
    GfxDevice* dev = NULL;
    ASSERT_EQ(gfx_device_create_offscreen(64, 48, D3DFMT_X8R8G8B8, &dev), D3D_OK);
    static const OverlayVertex q[4] = {{-0.5f, -0.5f, 0, 0, 0}, {31.5f, -0.5f, 0, 1, 0}, {31.5f, 47.5f, 0, 1, 1},
                                       {-0.5f, 47.5f, 0, 0, 1}};
    GfxVertexBuffer* vb = make_vb(dev, q, 4, D3DFVF_XYZ | D3DFVF_TEX1);
    float m[16];
    ortho_screen(m, 64, 48);
    gfx_set_transform(dev, D3DTS_PROJECTION, m);
    gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, vb, 0, 20);
    GfxStats stats;
    ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    gfx_device_get_stats(dev, &stats);
    EXPECT_EQ(stats.samplesPassed, 0u);
    gfx_device_count_samples(dev, 1);
    ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    gfx_device_get_stats(dev, &stats);
    EXPECT_EQ(stats.samplesPassed, 2u * 32 * 48);
    gfx_device_count_samples(dev, 0);
    ASSERT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    gfx_device_get_stats(dev, &stats);
    EXPECT_EQ(stats.samplesPassed, 2u * 32 * 48);
    gfx_set_stream_source(dev, 0, NULL, 0, 0);
    gfx_release(vb);
    EXPECT_EQ(gfx_release(dev), 0u);
    EXPECT_EQ(gfx_live_object_count(), 0);
}

}  // namespace
