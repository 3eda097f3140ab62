// The device state layer, state blocks, object lifetimes and input checks, on
// the null backend (no GL needed).
#include <gtest/gtest.h>
#include <string.h>

#include "platform/gfx/gfx_null.h"
#include "tests/gfx/gfx_test_util.h"

namespace {

// Gives each test a fresh 640x480 null device. TearDown then requires that the device is the last
// thing alive, so a test must release every object it creates. It must also unbind textures,
// stream sources and indices first, because a binding keeps its object alive.
class NullDeviceTest : public ::testing::Test {
protected:
    // SetUp fills this in. A test that destroys the device itself sets it to NULL, so the release
    // in TearDown acts on null and still returns 0.
    GfxDevice* dev = NULL;

    // ASSERT here stops the test before its body runs if the null device cannot be made.
    void SetUp() override { ASSERT_EQ(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &dev), D3D_OK); }

    void TearDown() override {
        // A result of 0 means the fixture's reference was the last caller-visible one on the
        // device.
        EXPECT_EQ(gfx_release(dev), 0u);
        // Catches leaks from any test, such as a texture still held by a binding or a state block.
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // The getters preset a sentinel, so a getter that reports D3D_OK without writing fails the
    // comparison instead of matching by luck. They use EXPECT, not ASSERT, because gtest's ASSERT
    // macros only work in functions returning void.
    uint32_t rs(uint32_t state) {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(gfx_get_render_state(dev, state, &v), D3D_OK);
        return v;
    }
    uint32_t tss(uint32_t stage, uint32_t type) {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(gfx_get_texture_stage_state(dev, stage, type, &v), D3D_OK);
        return v;
    }
    uint32_t samp(uint32_t s, uint32_t type) {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(gfx_get_sampler_state(dev, s, type, &v), D3D_OK);
        return v;
    }
    // The getter hands out a reference, which is released at once so that looking something up
    // does not change the counts TearDown checks. The pointer is kept only to compare identity.
    // The result is NULL when nothing is bound, and then nothing is released.
    GfxTexture* texture_at(uint32_t stage) {
        GfxTexture* t = NULL;
        gfx_get_texture(dev, stage, &t);
        if (t) gfx_release(t);
        return t;
    }
};

// Float-valued render states travel as their 32-bit pattern. Copying the 4 bytes turns them back
// without a pointer cast.
float as_float(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

TEST_F(NullDeviceTest, NewDeviceStartsFromDirect3DDefaults) {
    // Each pair is a render state and the value a new device must report for it. The loop below
    // names the state in any failure.
    const struct {
        uint32_t state, value;
    } renderDefaults[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},       {D3DRS_ZWRITEENABLE, TRUE},      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_CULLMODE, D3DCULL_CCW},     {D3DRS_LIGHTING, TRUE},          {D3DRS_AMBIENT, 0},
        {D3DRS_SPECULARENABLE, FALSE},     {D3DRS_NORMALIZENORMALS, FALSE}, {D3DRS_LOCALVIEWER, TRUE},
        {D3DRS_COLORVERTEX, TRUE},         {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},  {D3DRS_FOGENABLE, FALSE},        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_COLORWRITEENABLE, 0xF},   {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    };
    for (const auto& d : renderDefaults) EXPECT_EQ(rs(d.state), d.value) << "render state " << d.state;
    // Fog start and end hold float bits, so they are compared as floats: 0.0 and 1.0.
    EXPECT_EQ(as_float(rs(D3DRS_FOGSTART)), 0.0f);
    EXPECT_EQ(as_float(rs(D3DRS_FOGEND)), 1.0f);
    // Only stage 0 is active by default, modulating colour and taking alpha from arg1. Every later
    // stage is disabled. Each stage reads the texture coordinate set with its own index.
    for (uint32_t s = 0; s < GFX_STAGE_COUNT; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(tss(s, D3DTSS_COLOROP), s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        EXPECT_EQ(tss(s, D3DTSS_ALPHAOP), s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        EXPECT_EQ(tss(s, D3DTSS_COLORARG1), D3DTA_TEXTURE);
        EXPECT_EQ(tss(s, D3DTSS_COLORARG2), D3DTA_CURRENT);
        EXPECT_EQ(tss(s, D3DTSS_TEXCOORDINDEX), s);
        EXPECT_EQ(tss(s, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_DISABLE);
        EXPECT_EQ(samp(s, D3DSAMP_MAGFILTER), D3DTEXF_POINT);
        EXPECT_EQ(samp(s, D3DSAMP_MINFILTER), D3DTEXF_POINT);
        EXPECT_EQ(samp(s, D3DSAMP_MIPFILTER), D3DTEXF_NONE);
        EXPECT_EQ(samp(s, D3DSAMP_ADDRESSU), D3DTADDRESS_WRAP);
    }
    float m[16], id[16];
    identity(id);
    // Checks the first and last texture transforms along with world, view and projection. memcmp
    // demands a bit-exact identity.
    for (uint32_t t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE7}) {
        ASSERT_EQ(gfx_get_transform(dev, t, m), D3D_OK);
        EXPECT_EQ(memcmp(m, id, sizeof m), 0) << "transform " << t;
    }
    GfxMaterial mat;
    gfx_get_material(dev, &mat);
    EXPECT_EQ(mat.Diffuse.r, 0.0f);
    EXPECT_EQ(mat.Power, 0.0f);
    GfxViewport vp;
    // The default viewport covers the size given to the device in SetUp.
    gfx_get_viewport(dev, &vp);
    EXPECT_EQ(vp.Width, 640u);
    EXPECT_EQ(vp.Height, 480u);
}

// A recorded block is stored, not applied; it keeps exactly the items set
// (last value wins) and Apply writes back only those.
TEST_F(NullDeviceTest, RecordedBlockHoldsOnlyWhatWasSet) {
    GfxTexture* tex = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    float world[16];
    identity(world);
    world[12] = 7.0f;
    // From here until the block is ended, the set calls go into the block instead of the device.
    ASSERT_EQ(gfx_begin_state_block(dev), D3D_OK);
    gfx_set_render_state(dev, D3DRS_ZWRITEENABLE, TRUE);
    gfx_set_render_state(dev, D3DRS_ZWRITEENABLE, FALSE);  // the last value wins
    gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, TRUE);
    gfx_set_texture_stage_state(dev, 1, D3DTSS_COLOROP, D3DTOP_ADD);
    gfx_set_sampler_state(dev, 2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // The block takes the texture here; the device does not. texture_at(1) later returns it only
    // after Apply.
    gfx_set_texture(dev, 1, tex);
    gfx_set_transform(dev, D3DTS_WORLD, world);
    GfxStateBlock* sb = NULL;
    ASSERT_EQ(gfx_end_state_block(dev, &sb), D3D_OK);
    ASSERT_NE(sb, nullptr);

    // Nothing reached the device while recording.
    EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), (uint32_t)TRUE);
    // Still FALSE: the recorded TRUE was held in the block.
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), (uint32_t)FALSE);
    EXPECT_EQ(tss(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(texture_at(1), nullptr);

    // Items outside the block keep the values set after recording.
    gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
    // Set after recording and not part of the block, so Apply must leave it alone.
    gfx_set_texture_stage_state(dev, 0, D3DTSS_COLOROP, D3DTOP_ADD);
    ASSERT_EQ(gfx_state_block_apply(sb), D3D_OK);
    // FALSE, not TRUE, because the second recorded set replaced the first.
    EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), (uint32_t)FALSE);
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), (uint32_t)TRUE);
    EXPECT_EQ(tss(1, D3DTSS_COLOROP), D3DTOP_ADD);
    EXPECT_EQ(samp(2, D3DSAMP_MAGFILTER), D3DTEXF_LINEAR);
    EXPECT_EQ(texture_at(1), tex);
    float m[16];
    gfx_get_transform(dev, D3DTS_WORLD, m);
    EXPECT_EQ(m[12], 7.0f);
    EXPECT_EQ(rs(D3DRS_CULLMODE), D3DCULL_NONE);
    EXPECT_EQ(tss(0, D3DTSS_COLOROP), D3DTOP_ADD);
    // Sampler 2 had only MAGFILTER recorded. MINFILTER keeps its default POINT, so a block holds
    // single states, not whole samplers.
    EXPECT_EQ(samp(2, D3DSAMP_MINFILTER), D3DTEXF_POINT);

    // Capture refreshes the held items from the device and nothing else.
    gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, FALSE);
    // CULLMODE is not held by the block, so capture must ignore this change.
    gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_CW);
    // Copies only the held items from the device into the block. ALPHABLENDENABLE is now stored as
    // FALSE.
    ASSERT_EQ(gfx_state_block_capture(sb), D3D_OK);
    gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, TRUE);
    gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_state_block_apply(sb);
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), (uint32_t)FALSE);
    // Apply restored the captured FALSE, but CULLMODE keeps the NONE set after the capture.
    EXPECT_EQ(rs(D3DRS_CULLMODE), D3DCULL_NONE);

    // Unbinding first drops the device's hold on tex, so the releases below bring the live count
    // back to zero for TearDown.
    gfx_set_texture(dev, 1, NULL);
    gfx_release(sb);
    gfx_release(tex);
}

TEST_F(NullDeviceTest, AllBlockCaptureRestoresEverything) {
    GfxTexture* a = NULL;
    GfxTexture* b = NULL;
    // Two distinct textures let the test tell whether Apply put back the first one.
    gfx_create_texture(dev, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a);
    gfx_create_texture(dev, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b);
    GfxVertexBuffer* vb = NULL;
    // 96 bytes holds eight 12-byte XYZ vertices, enough for the draw at offset 12 below.
    gfx_create_vertex_buffer(dev, 96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb);
    GfxLight light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {400, 400, 400, 0};
    light.Attenuation1 = 1.7f;
    // Every field holds a distinct value, so the memcmp after Apply fails if any one of them was
    // not restored.
    GfxMaterial mat = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, 8};
    float proj[16];
    perspective_default(proj);

    gfx_set_render_state(dev, D3DRS_SPECULARENABLE, TRUE);
    gfx_set_texture_stage_state(dev, 3, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    gfx_set_sampler_state(dev, 5, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    gfx_set_texture(dev, 0, a);
    gfx_set_light(dev, 2, &light);
    gfx_light_enable(dev, 2, TRUE);
    gfx_set_material(dev, &mat);
    gfx_set_transform(dev, D3DTS_PROJECTION, proj);
    gfx_set_fvf(dev, D3DFVF_XYZ);
    gfx_set_stream_source(dev, 0, vb, 12, 12);

    GfxStateBlock* all = NULL;
    // An ALL block records the whole current device state at creation, including the texture,
    // light, material, transform, FVF and stream set above.
    ASSERT_EQ(gfx_create_state_block(dev, D3DSBT_ALL, &all), D3D_OK);

    // Change everything, then apply.
    gfx_set_render_state(dev, D3DRS_SPECULARENABLE, FALSE);
    gfx_set_texture_stage_state(dev, 3, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    gfx_set_sampler_state(dev, 5, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    gfx_set_texture(dev, 0, b);
    // Disabling the light and changing its attenuation separately checks that the block restores
    // both the light's data and its enable flag.
    gfx_light_enable(dev, 2, FALSE);
    GfxLight other = light;
    other.Attenuation1 = 0.0f;
    gfx_set_light(dev, 2, &other);
    GfxMaterial zero = {};
    gfx_set_material(dev, &zero);
    float id[16];
    identity(id);
    gfx_set_transform(dev, D3DTS_PROJECTION, id);
    gfx_set_fvf(dev, 0);
    gfx_set_stream_source(dev, 0, NULL, 0, 0);

    // After this, every item changed above must read back as it was when the block was created.
    ASSERT_EQ(gfx_state_block_apply(all), D3D_OK);
    EXPECT_EQ(rs(D3DRS_SPECULARENABLE), (uint32_t)TRUE);
    EXPECT_EQ(tss(3, D3DTSS_ALPHAARG1), D3DTA_TFACTOR);
    EXPECT_EQ(samp(5, D3DSAMP_MIPFILTER), D3DTEXF_POINT);
    EXPECT_EQ(texture_at(0), a);
    GfxLight got;
    gfx_get_light(dev, 2, &got);
    EXPECT_EQ(got.Attenuation1, 1.7f);
    GfxMaterial gotMat;
    gfx_get_material(dev, &gotMat);
    EXPECT_EQ(memcmp(&gotMat, &mat, sizeof mat), 0);
    float m[16];
    gfx_get_transform(dev, D3DTS_PROJECTION, m);
    EXPECT_EQ(memcmp(m, proj, sizeof m), 0);
    // The light's enable flag and the stream came back too: a draw sees them.
    gfx_draw_primitive(dev, D3DPT_TRIANGLELIST, 0, 1);
    // A one-triangle list from offset 12 with stride 12 uses bytes 12 to 48 of the 96-byte buffer.
    // The null backend logs the draw together with the state it saw.
    int n = 0;
    const GfxNullDraw* draws = gfx_null_draws(dev, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(draws[0].state.lightEnabled[2], 1);
    EXPECT_EQ(draws[0].state.streamBuffer, vb);
    EXPECT_EQ(draws[0].state.streamOffset, 12u);
    EXPECT_EQ(draws[0].state.fvf, (uint32_t)D3DFVF_XYZ);

    // The block keeps its texture alive after the caller lets go.
    gfx_set_texture(dev, 0, NULL);
    // Clears the device's bindings, so only the block and the caller still refer to a and vb.
    gfx_set_stream_source(dev, 0, NULL, 0, 0);
    int live = gfx_live_object_count();
    // The caller's count reaches 0, yet the live count stays the same because the block still
    // holds the texture.
    EXPECT_EQ(gfx_release(a), 0u);
    EXPECT_EQ(gfx_live_object_count(), live);
    gfx_release(all);
    // Releasing the block frees the block and then a. vb stays alive because the caller still
    // holds it.
    EXPECT_EQ(gfx_live_object_count(), live - 2);  // the block and the texture
    gfx_release(b);
    gfx_release(vb);
}

TEST_F(NullDeviceTest, RecordingRefusesNestingAndCapture) {
    GfxStateBlock* all = NULL;
    ASSERT_EQ(gfx_create_state_block(dev, D3DSBT_ALL, &all), D3D_OK);
    ASSERT_EQ(gfx_begin_state_block(dev), D3D_OK);
    // A second begin while a recording is open is refused.
    EXPECT_EQ(gfx_begin_state_block(dev), D3DERR_INVALIDCALL);
    // Capturing into another block is refused while a recording is open.
    EXPECT_EQ(gfx_state_block_capture(all), D3DERR_INVALIDCALL);
    GfxStateBlock* sb = NULL;
    ASSERT_EQ(gfx_end_state_block(dev, &sb), D3D_OK);
    // Ending a second time, with nothing open, is refused.
    EXPECT_EQ(gfx_end_state_block(dev, &sb), D3DERR_INVALIDCALL);
    // This device also refuses a D3DSBT_PIXELSTATE block, with no recording open.
    EXPECT_EQ(gfx_create_state_block(dev, D3DSBT_PIXELSTATE, &sb), D3DERR_INVALIDCALL);
    gfx_release(sb);
    gfx_release(all);
}

TEST_F(NullDeviceTest, ReferencesFollowDirect3DRules) {
    GfxSurface* back = NULL;
    // Getting the target adds a caller reference.
    ASSERT_EQ(gfx_get_render_target(dev, 0, &back), D3D_OK);
    EXPECT_EQ(gfx_release(back), 0u);  // the device still holds it as its target
    GfxTexture* tex = NULL;
    // A render target in the default pool. The surface and target bindings below must keep it
    // alive.
    ASSERT_EQ(gfx_create_texture(dev, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex),
              D3D_OK);
    GfxSurface* level = NULL;
    ASSERT_EQ(gfx_texture_get_surface_level(tex, 0, &level), D3D_OK);
    // Getting the surface level left the texture's caller count at 1, so AddRef gives 2.
    EXPECT_EQ(gfx_add_ref(tex), 2u);
    EXPECT_EQ(gfx_release(tex), 1u);
    // The surface keeps its texture alive; a bound render target keeps both.
    ASSERT_EQ(gfx_set_render_target(dev, 0, level), D3D_OK);
    // The caller count on the texture reaches 0, but the surface it handed out and the bound
    // target still hold it.
    EXPECT_EQ(gfx_release(tex), 0u);
    EXPECT_EQ(gfx_release(level), 0u);
    // Neither surface is counted as an object of its own here.
    EXPECT_EQ(gfx_live_object_count(), 2);  // device and texture
    GfxSurface* current = NULL;
    ASSERT_EQ(gfx_get_render_target(dev, 0, &current), D3D_OK);
    EXPECT_EQ(current, level);
    gfx_release(current);
    // Binding the back buffer again drops the device's hold on level. The texture is then freed,
    // leaving only the device.
    ASSERT_EQ(gfx_set_render_target(dev, 0, back), D3D_OK);
    EXPECT_EQ(gfx_live_object_count(), 1);

    // Releasing the device while a child lives keeps it until the child goes.
    GfxVertexBuffer* vb = NULL;
    // The buffer is a child of the device. Releasing the device below cannot free the device until
    // this buffer goes.
    gfx_create_vertex_buffer(dev, 64, 0, 0, D3DPOOL_MANAGED, &vb);
    // The caller count on the device reaches 0 while the device stays alive.
    EXPECT_EQ(gfx_release(dev), 0u);
    EXPECT_EQ(gfx_live_object_count(), 2);
    gfx_release(vb);
    EXPECT_EQ(gfx_live_object_count(), 0);
    dev = NULL;  // gone; TearDown's release of null returns 0
    EXPECT_EQ(gfx_release((GfxObject*)NULL), 0u);
}

// Only calls that make an object count; handing out references to what exists does not.
TEST_F(NullDeviceTest, MadeObjectCountGrowsOnlyWithNewObjects) {
    // The made count is not tied to dev and never goes down, so the test compares against a
    // baseline instead of zero.
    uint64_t made = gfx_made_object_count();
    GfxTexture* tex = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex),
              D3D_OK);
    // Creating the texture adds one.
    EXPECT_EQ(gfx_made_object_count(), made + 1);
    GfxSurface* level = NULL;
    GfxSurface* back = NULL;
    ASSERT_EQ(gfx_texture_get_surface_level(tex, 0, &level), D3D_OK);
    ASSERT_EQ(gfx_get_render_target(dev, 0, &back), D3D_OK);
    gfx_set_render_target(dev, 0, level);
    gfx_set_render_target(dev, 0, back);
    // Getting the surface level and the back buffer, and swapping targets, made nothing new.
    EXPECT_EQ(gfx_made_object_count(), made + 1);
    GfxStateBlock* sb = NULL;
    ASSERT_EQ(gfx_begin_state_block(dev), D3D_OK);
    // Even an empty recorded block counts as a made object.
    ASSERT_EQ(gfx_end_state_block(dev, &sb), D3D_OK);
    GfxVertexBuffer* vb = NULL;
    ASSERT_EQ(gfx_create_vertex_buffer(dev, 64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    EXPECT_EQ(gfx_made_object_count(), made + 3);
    // A creation that fails makes nothing.
    gfx_debug_fail_resources_after(0);
    GfxIndexBuffer* ib = NULL;
    // With a limit of 0, the next resource creation fails with E_OUTOFMEMORY. Passing -1
    // afterwards lets later creations succeed.
    EXPECT_EQ(gfx_create_index_buffer(dev, 64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), E_OUTOFMEMORY);
    gfx_debug_fail_resources_after(-1);
    EXPECT_EQ(gfx_made_object_count(), made + 3);
    // Releasing takes nothing off: the count is of objects ever made.
    gfx_release(vb);
    // These releases free objects but leave the made count untouched.
    gfx_release(sb);
    // Both surfaces carry caller references from the gets above, so each needs its own release.
    gfx_release(level);
    gfx_release(back);
    gfx_release(tex);
    EXPECT_EQ(gfx_made_object_count(), made + 3);
}

TEST_F(NullDeviceTest, RecordedDrawsNameTheTargetTheyWentTo) {
    GfxVertexBuffer* vb = NULL;
    // 36 bytes is exactly three 12-byte XYZ vertices, one triangle.
    ASSERT_EQ(gfx_create_vertex_buffer(dev, 36, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb), D3D_OK);
    gfx_set_fvf(dev, D3DFVF_XYZ);
    gfx_set_stream_source(dev, 0, vb, 0, 12);
    GfxTexture* tex = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex),
              D3D_OK);
    GfxSurface* level = NULL;
    GfxSurface* back = NULL;
    gfx_texture_get_surface_level(tex, 0, &level);
    gfx_get_render_target(dev, 0, &back);
    // The first draw goes to the back buffer, the second to the texture's level. Each logged draw
    // keeps the target that was bound when it was made.
    gfx_draw_primitive(dev, D3DPT_TRIANGLELIST, 0, 1);
    gfx_set_render_target(dev, 0, level);
    gfx_draw_primitive(dev, D3DPT_TRIANGLELIST, 0, 1);
    gfx_set_render_target(dev, 0, back);
    int n = 0;
    const GfxNullDraw* draws = gfx_null_draws(dev, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(draws[0].renderTarget, back);
    EXPECT_EQ(draws[1].renderTarget, level);
    // Unbinding the stream lets vb be freed by its release.
    gfx_set_stream_source(dev, 0, NULL, 0, 0);
    gfx_release(back);
    gfx_release(level);
    gfx_release(tex);
    gfx_release(vb);
}

TEST_F(NullDeviceTest, PresentReportsTheLostDevice) {
    EXPECT_EQ(gfx_present(dev), D3D_OK);
    // Marks the device lost. Present reports it until the flag is cleared.
    gfx_device_set_lost(dev, 1);
    EXPECT_EQ(gfx_present(dev), D3DERR_DEVICELOST);
    gfx_device_set_lost(dev, 0);
    EXPECT_EQ(gfx_present(dev), D3D_OK);
    EXPECT_EQ(gfx_begin_scene(dev), D3D_OK);
    // Scenes do not nest: a second begin is refused, and so is an end with no open scene.
    EXPECT_EQ(gfx_begin_scene(dev), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_end_scene(dev), D3D_OK);
    EXPECT_EQ(gfx_end_scene(dev), D3DERR_INVALIDCALL);
}

TEST_F(NullDeviceTest, LocksGiveTheWholeBufferAndRefuseOverruns) {
    GfxVertexBuffer* vb = NULL;
    // XYZ plus one 2D texture coordinate is 12 + 8 = 20 bytes, so 80 bytes holds four vertices.
    ASSERT_EQ(gfx_create_vertex_buffer(dev, 80, 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb), D3D_OK);
    void* p = NULL;
    // An offset and size of 0 and 0 lock the whole buffer.
    ASSERT_EQ(gfx_vertex_buffer_lock(vb, 0, 0, &p, 0), D3D_OK);
    memset(p, 0xAB, 80);  // the whole buffer is writable (ASan checks)
    // A buffer is locked once at a time; a second lock is refused.
    EXPECT_EQ(gfx_vertex_buffer_lock(vb, 0, 0, &p, 0), D3DERR_INVALIDCALL);  // already locked
    EXPECT_EQ(gfx_vertex_buffer_unlock(vb), D3D_OK);
    EXPECT_EQ(gfx_vertex_buffer_unlock(vb), D3DERR_INVALIDCALL);
    // A size of 0 means up to the end, so 40,0 gives 40 bytes and 80,0 an empty tail, both
    // accepted. 60+40 = 100 runs past 80. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, yet must
    // still be refused.
    const struct {
        uint32_t offset, size;
        GfxResult result;
    } cases[] = {{0, 80, D3D_OK}, {40, 0, D3D_OK}, {80, 0, D3D_OK}, {0, 81, D3DERR_INVALIDCALL},
                 {81, 0, D3DERR_INVALIDCALL}, {60, 40, D3DERR_INVALIDCALL}, {0xFFFFFFF0u, 0x20, D3DERR_INVALIDCALL}};
    for (const auto& c : cases) {
        // The pointer is preset to a non-null value so that a refused lock is seen to set it to
        // NULL.
        p = (void*)1;
        EXPECT_EQ(gfx_vertex_buffer_lock(vb, c.offset, c.size, &p, 0), c.result) << c.offset << "+" << c.size;
        if (c.result == D3D_OK)
            gfx_vertex_buffer_unlock(vb);
        else
            EXPECT_EQ(p, nullptr);
    }
    GfxIndexBuffer* ib = NULL;
    // A 32-bit index buffer of 12 bytes is refused. The same size in INDEX16 is accepted in
    // BadInputIsRefused.
    EXPECT_EQ(gfx_create_index_buffer(dev, 12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib), D3DERR_INVALIDCALL);
    GfxVertexBuffer* empty = NULL;
    // A zero-byte buffer is refused and the out pointer stays NULL.
    EXPECT_EQ(gfx_create_vertex_buffer(dev, 0, 0, 0, D3DPOOL_MANAGED, &empty), D3DERR_INVALIDCALL);
    EXPECT_EQ(empty, nullptr);

    GfxTexture* rt = NULL;
    ASSERT_EQ(gfx_create_texture(dev, 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    GfxLockedRect lr;
    // A default-pool render target cannot be locked.
    EXPECT_EQ(gfx_texture_lock_rect(rt, 0, &lr), D3DERR_INVALIDCALL);
    GfxTexture* t = NULL;
    // A level count of 0 asks for the full chain down to 1x1.
    ASSERT_EQ(gfx_create_texture(dev, 8, 4, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(gfx_texture_get_level_count(t), 4u);  // 8x4, 4x2, 2x1, 1x1
    GfxSurfaceDesc desc;
    ASSERT_EQ(gfx_texture_get_level_desc(t, 2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, (uint32_t)D3DFMT_R5G6B5);
    // The levels are 0 to 3, so level 4 is refused.
    EXPECT_EQ(gfx_texture_lock_rect(t, 4, &lr), D3DERR_INVALIDCALL);
    ASSERT_EQ(gfx_texture_lock_rect(t, 3, &lr), D3D_OK);
    // Level 3 is 1x1, and R5G6B5 takes 2 bytes per pixel, so its row pitch is 2.
    EXPECT_EQ(lr.Pitch, 2);
    gfx_texture_unlock_rect(t, 3);
    gfx_release(t);
    gfx_release(rt);
    gfx_release(vb);
}

// Bad input is refused with an error, and nothing reaches the backend.
TEST_F(NullDeviceTest, BadInputIsRefused) {
    uint32_t v;
    float m[16];
    identity(m);
    // Stage 8, an unknown stage-state type and out-of-range render states are refused. Both 0 and
    // GFX_RENDER_STATE_COUNT fall outside the accepted range.
    EXPECT_EQ(gfx_set_texture_stage_state(dev, 8, D3DTSS_COLOROP, D3DTOP_ADD), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_texture_stage_state(dev, 0, 99, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_render_state(dev, 5000, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_render_state(dev, 0, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_get_render_state(dev, GFX_RENDER_STATE_COUNT, &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_sampler_state(dev, 8, D3DSAMP_MAGFILTER, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_sampler_state(dev, 0, 14, 0), D3DERR_INVALIDCALL);
    // Transform 24, texture stage 8, light 8 and any stream but 0 are refused.
    EXPECT_EQ(gfx_set_transform(dev, 24, m), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_texture(dev, 8, NULL), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_light_enable(dev, 8, TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_stream_source(dev, 1, NULL, 0, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_clear(dev, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // A zero width is refused.
    EXPECT_EQ(gfx_create_texture(dev, 0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, NULL), D3DERR_INVALIDCALL);

    // Draws: three vertices of 12 bytes in a 36-byte buffer, six indices.
    GfxVertexBuffer* vb = NULL;
    // 36 bytes gives vertices 0 to 2. 12 bytes of 16-bit indices gives six indices.
    ASSERT_EQ(gfx_create_vertex_buffer(dev, 36, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb), D3D_OK);
    GfxIndexBuffer* ib = NULL;
    ASSERT_EQ(gfx_create_index_buffer(dev, 12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    uint16_t* idx = NULL;
    ASSERT_EQ(gfx_index_buffer_lock(ib, 0, 0, (void**)&idx, 0), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};  // the second triangle reads vertex 3
    memcpy(idx, indices, sizeof indices);
    gfx_index_buffer_unlock(ib);

    // Refused before any stream is bound.
    EXPECT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
    gfx_set_fvf(dev, D3DFVF_XYZ);
    gfx_set_stream_source(dev, 0, vb, 0, 12);
    // Refused before any index buffer is bound.
    EXPECT_EQ(gfx_draw_indexed_primitive(dev, D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // no indices
    gfx_set_indices(dev, ib);
    // Indexed cases pass base, a minimum index of 0, 3 vertices, start and count. Index start 3
    // reads 2,1,3, where vertex 3 is absent. Start 4 needs indices 4 to 6 of six. A base of +1
    // turns index 2 into 3, and -1 turns index 0 negative. The huge start and count overflow 32
    // bits when multiplied or added.
    const struct {
        const char* name;
        int indexed;
        uint32_t type, start, count;
        int32_t base;
        GfxResult result;
    } draws[] = {
        {"all three vertices", 0, D3DPT_TRIANGLELIST, 0, 1, 0, D3D_OK},
        {"past the last vertex", 0, D3DPT_TRIANGLELIST, 1, 1, 0, D3DERR_INVALIDCALL},
        {"fan past the end", 0, D3DPT_TRIANGLEFAN, 0, 2, 0, D3DERR_INVALIDCALL},
        {"huge start", 0, D3DPT_TRIANGLELIST, 0xFFFFFFFEu, 1, 0, D3DERR_INVALIDCALL},
        {"huge count", 0, D3DPT_TRIANGLELIST, 0, 0x7FFFFFFFu, 0, D3DERR_INVALIDCALL},
        {"unknown primitive", 0, 42, 0, 1, 0, D3DERR_INVALIDCALL},
        {"indices in range", 1, D3DPT_TRIANGLELIST, 0, 1, 0, D3D_OK},
        {"an index beyond the vertices", 1, D3DPT_TRIANGLELIST, 3, 1, 0, D3DERR_INVALIDCALL},
        {"both triangles", 1, D3DPT_TRIANGLELIST, 0, 2, 0, D3DERR_INVALIDCALL},
        {"indices past the buffer", 1, D3DPT_TRIANGLELIST, 4, 1, 0, D3DERR_INVALIDCALL},
        {"base vertex pushes past", 1, D3DPT_TRIANGLELIST, 0, 1, 1, D3DERR_INVALIDCALL},
        {"negative base vertex", 1, D3DPT_TRIANGLELIST, 0, 1, -1, D3DERR_INVALIDCALL},
    };
    int expectedDraws = 0;
    // After every case, the number of logged draws must match the successes so far, so a refused
    // draw reaches the backend not at all.
    for (const auto& d : draws) {
        SCOPED_TRACE(d.name);
        GfxResult r = d.indexed ? gfx_draw_indexed_primitive(dev, d.type, d.base, 0, 3, d.start, d.count)
                                : gfx_draw_primitive(dev, d.type, d.start, d.count);
        EXPECT_EQ(r, d.result);
        if (r == D3D_OK) expectedDraws++;
        int n = 0;
        gfx_null_draws(dev, &n);
        EXPECT_EQ(n, expectedDraws);
    }
    // A stride shorter than the vertex format, or an offset past the end.
    gfx_set_stream_source(dev, 0, vb, 0, 8);
    // A stride of 8 is shorter than a 12-byte XYZ vertex.
    EXPECT_EQ(gfx_draw_primitive(dev, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    gfx_set_stream_source(dev, 0, vb, 40, 12);
    // Offset 40 is past the 36-byte buffer.
    EXPECT_EQ(gfx_draw_primitive(dev, D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
    gfx_set_stream_source(dev, 0, vb, 24, 12);
    // Offset 24 plus one 12-byte point ends exactly at byte 36, so it is accepted.
    EXPECT_EQ(gfx_draw_primitive(dev, D3DPT_POINTLIST, 0, 1), D3D_OK);
    GfxStats stats;
    gfx_device_get_stats(dev, &stats);
    // The three accepted draws: the plain triangle, the indexed triangle in range, and this point.
    EXPECT_EQ(stats.draws, 3u);
    // This test made fourteen refused draw calls; the check asks only for twelve or more.
    EXPECT_GE(stats.refusedDraws, 12u);

    // A surface that is no render target cannot become one.
    GfxTexture* plain = NULL;
    // A texture made without the render-target usage. Its surface is refused as a target below, as
    // are NULL and target index 1.
    gfx_create_texture(dev, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain);
    GfxSurface* s = NULL;
    gfx_texture_get_surface_level(plain, 0, &s);
    EXPECT_EQ(gfx_set_render_target(dev, 0, s), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_render_target(dev, 0, NULL), D3DERR_INVALIDCALL);
    EXPECT_EQ(gfx_set_render_target(dev, 1, s), D3DERR_INVALIDCALL);
    gfx_release(s);
    gfx_release(plain);
    // Unbinding first lets ib and vb be freed by their releases.
    gfx_set_stream_source(dev, 0, NULL, 0, 0);
    gfx_set_indices(dev, NULL);
    gfx_release(ib);
    gfx_release(vb);
}

// Reading a lockable level converts its format to B,G,R,A with alpha 1 where it has none.
TEST_F(NullDeviceTest, ReadPixelsOfLockableLevels) {
    // Each case writes one stored pixel and expects its ARGB value. A8R8G8B8 is stored B,G,R,A, so
    // 10 20 30 40 reads back as 0x40302010. X8R8G8B8 gets alpha 0xFF whatever its fourth byte
    // holds.
    const struct {
        uint32_t format;
        uint8_t bytes[4];
        uint32_t argb;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, 0x40302010u},
        {D3DFMT_X8R8G8B8, {0x10, 0x20, 0x30, 0x00}, 0xFF302010u},
        {D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FFu},
        {D3DFMT_X1R5G5B5, {0xE0, 0x03}, 0xFF00FF00u},
        {D3DFMT_L8, {0x80}, 0xFF808080u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        GfxTexture* t = NULL;
        ASSERT_EQ(gfx_create_texture(dev, 1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t), D3D_OK);
        GfxLockedRect lr;
        gfx_texture_lock_rect(t, 0, &lr);
        // On a 1x1 level, Pitch is the format's pixel size, so only that many of the four bytes
        // are copied.
        memcpy(lr.pBits, c.bytes, (size_t)lr.Pitch);
        gfx_texture_unlock_rect(t, 0);
        GfxSurface* s = NULL;
        gfx_texture_get_surface_level(t, 0, &s);
        // read_surface comes from the shared test helpers.
        EXPECT_EQ(read_surface(s).at(0, 0), c.argb);
        gfx_release(s);
        gfx_release(t);
    }
}

}  // namespace

namespace {

// Present scales the 640x480 picture into the window at 4:3, centred, with bars.
TEST(PresentFit, KeepsFourToThreeWithBars) {
    // Each rect is x, y, width, height. At 1920x1080 the height limits: 1080*4/3 = 1440 wide, and
    // (1920-1440)/2 = 240. At 2560x1600: 1600*4/3 = 2133.3 gives 2133, and (2560-2133)/2 = 213.5
    // gives 213. At 800x800 the width limits: 600 high, with 100 above.
    const struct {
        int w, h;
        int rect[4];
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},     {1920, 1080, {240, 0, 1440, 1080}}, {800, 800, {0, 100, 800, 600}},
        {1280, 1024, {0, 32, 1280, 960}}, {2560, 1600, {213, 0, 2133, 1600}},
    };
    for (const auto& c : cases) {
        int r[4];
        // The source is the device's 640x480 picture.
        gfx_fit_rect(c.w, c.h, 640, 480, r);
        EXPECT_EQ(memcmp(r, c.rect, sizeof r), 0)
            << c.w << "x" << c.h << ": " << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    }
}

}  // namespace
