/*
 * Checks scene_render against the null device, which records each draw with a snapshot of the
 * device state, so the tests read transforms, render states and light slots back instead of
 * pixels. load_lit builds the shared scene: one triangle with no material, a foggy camera and a
 * chosen number of point lights. The packing cases fix how colour triples become device colours,
 * with the first component landing in blue and the third in red. Before each call the tests preset
 * device state with sentinels, so any value scene_render writes, skips or restores shows
 * afterwards. Each test that loads a scene frees it itself, because the fixture tears down only
 * the caches and the device.
 */
#include <gtest/gtest.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "platform/gfx/gfx_null.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "tests/scene/scene_test_fixture.h"

namespace {

using SceneRender = SceneFixture;

// Fog start and end sit in 32-bit render states as raw float bits, so 25.0f and 125.5f are
// compared as these bit patterns.
uint32_t bits(float value) {
    uint32_t b;
    memcpy(&b, &value, sizeof b);
    return b;
}

uint32_t render_state(GfxDevice* device, uint32_t state) {
    // Preset so that a get call that leaves the value unwritten shows this marker instead of a
    // plausible 0 or FALSE.
    uint32_t value = 0xDEADBEEF;
    gfx_get_render_state(device, state, &value);
    return value;
}

// One mesh of one triangle without a material, lightCount lights at x = 10 i,
// one foggy camera (fov 60, 2..500) and the colours the packing cases use.
Scene* load_lit(GfxDevice* device, uint32_t lightCount) {
    // A single subset with an empty material name, so every test built on load_lit draws through
    // the path for subsets without a material.
    EXPECT_TRUE(save_subset_mesh("lit/tri.zqo", {1}, {""}));
    const ZqSceneMesh mesh{1, "tri.zqo"};
    ZqCamera camera = test_camera(2);
    camera.fov = 60, camera.zNear = 2, camera.zFar = 500;
    camera.fogEnable = 1;
    camera.fogColor[0] = 0, camera.fogColor[1] = 0, camera.fogColor[2] = 1;
    camera.fogStart = 25, camera.fogEnd = 125.5f;
    std::vector<ZqLight> lights;
    // Light i sits at (10 i, -1, 2), which lets LightsBecomeDeviceLights match device slot i to
    // scene light i by its x.
    for (uint32_t i = 0; i < lightCount; i++) lights.push_back(test_light(int32_t(10 + i), 10.0f * float(i), -1, 2));
    ZqScene written = {};
    // By the packing cases, this clear colour packs to 0x00007FFF and the ambient (2, -1, 0.5) to
    // 0x007F00FF. The out-of-range ambient parts exercise the clamp.
    written.clearColor[0] = 1, written.clearColor[1] = 0.5f, written.clearColor[2] = 0;
    written.ambientColor[0] = 2, written.ambientColor[1] = -1, written.ambientColor[2] = 0.5f;
    written.meshCount = 1, written.meshes = &mesh;
    written.cameraCount = 1, written.cameras = &camera;
    written.lightCount = lightCount, written.lights = lights.data();
    EXPECT_TRUE(save_scene("lit/lit.zqs", written));
    return scene_load(device, "lit/lit.zqs");
}

// Each channel is clamped to 0..1, scaled by 255 and truncated rather than rounded, so 0.5 gives
// 127, not 128. The first argument fills the low byte and the third fills bits 16 to 23, with
// alpha left at 0. A NaN component comes out as 0.
TEST(ColorPack, ClampsScalesAndTruncatesFirstComponentToBlue) {
    const struct {
        float c0, c1, c2;
        GfxColor packed;
    } cases[] = {
        {0, 0, 1, 0x00FF0000u},        // pure red
        {2, -1, 0.5f, 0x007F00FFu},    // red 127, green 0, blue 255
        {1, 0.5f, 0, 0x00007FFFu},     // blue 255, green 127
        {0.999f, 0.004f, 0.0039f, 0x000001FEu},  // 254.7 -> 254; 1.02 -> 1; 0.99 -> 0
        {1.0001f, 0, 0, 0x000000FFu},
        {NAN, -0.0f, 1, 0x00FF0000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(color_pack(c.c0, c.c1, c.c2), c.packed) << c.c0 << " " << c.c1 << " " << c.c2;
}

TEST_F(SceneRender, CameraSetsProjectionViewAndFog) {
    Scene* scene = load_lit(device, 1);
    ASSERT_NE(scene, nullptr);
    // Moving the camera off the origin gives the view a non-zero translation row to check.
    scene->cameras[0].position = Vector3{0, 4, 0};
    // The arguments after the scene are the camera index, whether to clear and whether to draw
    // unlit, as the other tests here vary them.
    scene_render(device, scene, 0, 0, 0);
    float projection[16], view[16];
    gfx_get_transform(device, D3DTS_PROJECTION, projection);
    gfx_get_transform(device, D3DTS_VIEW, view);
    // h = cot(fov / 2) with fov in degrees. For 60 degrees h = 1.7320508, and dividing by the
    // 640/480 aspect gives 1.2990381 in element 0.
    const float h = 1.0f / tanf(60.0f * 0.017453292f * 0.5f);  // fov 60
    // Left-handed depth row: q = 500 / 498 = 1.0040161 in element 10, 1 in element 11, and -q *
    // zNear = -2.0080321 in element 14.
    const float q = 500.0f / (500.0f - 2.0f);
    const float want[16] = {h / 1.3333334f, 0, 0, 0, 0, h, 0, 0, 0, 0, q, 1, 0, 0, -q * 2.0f, 0};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(projection[i], want[i], 1e-5f) << i;
    // From (0, 4, 0) the world point (0, 0, 0) is 4 ahead.
    EXPECT_FLOAT_EQ(view[14], 4.0f);
    // In this row-vector layout, element 6 is row 1 (world y) and column 2 (view z), so the camera
    // looks down world -y.
    EXPECT_FLOAT_EQ(view[6], -1.0f) << "world y is the view's -z";
    EXPECT_FLOAT_EQ(view[9], 1.0f) << "world z is the view's y";
    EXPECT_EQ(render_state(device, D3DRS_FOGENABLE), uint32_t(TRUE));
    // Fog colour (0, 0, 1) packs to pure red, because the third component fills the red byte.
    EXPECT_EQ(render_state(device, D3DRS_FOGCOLOR), 0x00FF0000u);
    EXPECT_EQ(render_state(device, D3DRS_FOGTABLEMODE), uint32_t(D3DFOG_LINEAR));
    EXPECT_EQ(render_state(device, D3DRS_FOGSTART), bits(25.0f));
    EXPECT_EQ(render_state(device, D3DRS_FOGEND), bits(125.5f));
    // The packed ambient (2, -1, 0.5): blue is clamped to 255, green to 0, and red is 0.5 * 255
    // truncated to 127.
    EXPECT_EQ(render_state(device, D3DRS_AMBIENT), 0x007F00FFu);

    // Fog off for a camera without it.
    scene->cameras[0].fogEnable = 0;
    // Fog enable follows the camera used by each call, so clearing the flag on the scene's camera
    // must reach the device on the next render.
    scene_render(device, scene, 0, 0, 0);
    EXPECT_EQ(render_state(device, D3DRS_FOGENABLE), uint32_t(FALSE));
    scene_free(scene);
}

TEST_F(SceneRender, CameraIndexOutsideTheCamerasChangesNoTransformOrFog) {
    Scene* scene = load_lit(device, 1);
    ASSERT_NE(scene, nullptr);
    // -1 lies below the range and 1 is already past the single camera, so both sides of the bounds
    // check are covered, as well as an index far out.
    for (int32_t index : {-1, 1, 7}) {
        float sentinel[16];
        // Values of i + 0.5 look like no matrix the camera would produce, so an overwrite of
        // either transform shows in the byte comparison.
        for (int i = 0; i < 16; i++) sentinel[i] = float(i) + 0.5f;
        gfx_set_transform(device, D3DTS_PROJECTION, sentinel);
        gfx_set_transform(device, D3DTS_VIEW, sentinel);
        gfx_set_render_state(device, D3DRS_FOGENABLE, FALSE);
        gfx_set_render_state(device, D3DRS_FOGSTART, bits(3.0f));
        gfx_set_render_state(device, D3DRS_FOGCOLOR, 0x123456);
        // Zeroed so that finding the packed ambient afterwards shows it was written again during
        // this call.
        gfx_set_render_state(device, D3DRS_AMBIENT, 0);
        scene_render(device, scene, index, 0, 0);
        float projection[16], view[16];
        gfx_get_transform(device, D3DTS_PROJECTION, projection);
        gfx_get_transform(device, D3DTS_VIEW, view);
        EXPECT_EQ(memcmp(projection, sentinel, sizeof sentinel), 0) << index;
        EXPECT_EQ(memcmp(view, sentinel, sizeof sentinel), 0) << index;
        EXPECT_EQ(render_state(device, D3DRS_FOGENABLE), uint32_t(FALSE)) << index;
        EXPECT_EQ(render_state(device, D3DRS_FOGSTART), bits(3.0f)) << index;
        EXPECT_EQ(render_state(device, D3DRS_FOGCOLOR), 0x123456u) << index;
        // The rest of the call went on.
        EXPECT_EQ(render_state(device, D3DRS_AMBIENT), 0x007F00FFu) << index;
    }
    scene_free(scene);
}

TEST_F(SceneRender, ClearUsesThePackedClearColour) {
    Scene* scene = load_lit(device, 1);
    ASSERT_NE(scene, nullptr);
    int width, height;
    // Red 0x33, green 0x22, blue 0x11 in X8R8G8B8, a colour the scene's clear colour cannot
    // produce.
    gfx_clear(device, D3DCLEAR_TARGET, 0x00332211u, 1.0f, 0);
    scene_render(device, scene, 0, 0, 0);
    std::vector<uint8_t> pixels = test_read_target(device, &width, &height);
    ASSERT_FALSE(pixels.empty());
    Rgba p = test_pixel(pixels, width, 5, 5);
    EXPECT_EQ(p.r, 0x33) << "no clear asked for";
    // With the clear flag set, the target is filled with the packed scene clear colour 0x00007FFF.
    scene_render(device, scene, 0, 1, 0);
    pixels = test_read_target(device, &width, &height);
    p = test_pixel(pixels, width, 5, 5);
    // Stored (1, 0.5, 0): blue 255, green 127, red 0.
    EXPECT_EQ(p.b, 255);
    EXPECT_EQ(p.g, 127);
    EXPECT_EQ(p.r, 0);
    scene_free(scene);
}

// Lighting and light slots as the draws saw them, and after the call.
struct LightCase {
    uint32_t lightCount;
    int unlit;
    // D3DRS_LIGHTING as recorded in the state snapshot of the single draw.
    uint32_t lightingDuringDraws;
    // D3DRS_LIGHTING read from the device after scene_render has returned.
    uint32_t lightingAfter;
    int enabledUpTo;  // lights 0 .. enabledUpTo - 1 set and on, the rest off; -1: untouched
};

TEST_F(SceneRender, LightsBecomeDeviceLights) {
    // With nine lights, every slot keeps its sentinel, so the whole light setup is skipped rather
    // than cut to eight. The two unlit cases differ afterwards: with three lights, lighting stays
    // off, and with none it is back on.
    const LightCase cases[] = {
        {0, 0, FALSE, TRUE, 0},   // no lights: drawn unlit, lighting back on, all eight off
        {3, 0, TRUE, TRUE, 3},
        {8, 0, TRUE, TRUE, 8},
        {9, 0, TRUE, TRUE, -1},   // more than the device has: none set or disabled
        {3, 1, FALSE, FALSE, -1}, // unlit: lights untouched, lighting stays off
        {0, 1, FALSE, TRUE, -1},
    };
    for (const LightCase& c : cases) {
        Scene* scene = load_lit(device, c.lightCount);
        ASSERT_NE(scene, nullptr);
        // Sentinels: every slot on, with a light nobody would make.
        GfxLight odd = {};
        odd.Type = D3DLIGHT_DIRECTIONAL;
        odd.Direction = GfxVector{0, 0, 1};
        odd.Diffuse = GfxColorValue{0.25f, 0.25f, 0.25f, 1};
        // All eight slots get the sentinel, so any slot that scene_render disables or overwrites
        // differs from it.
        for (uint32_t i = 0; i < 8; i++) {
            gfx_set_light(device, i, &odd);
            gfx_light_enable(device, i, TRUE);
        }
        gfx_set_render_state(device, D3DRS_LIGHTING, TRUE);
        int before = 0;
        // The device keeps the draws from earlier iterations, so they are counted first and only
        // this call's draw is examined.
        gfx_null_draws(device, &before);
        scene_render(device, scene, 0, 0, c.unlit);
        int count = 0;
        const GfxNullDraw* draws = gfx_null_draws(device, &count);
        ASSERT_EQ(count, before + 1) << "one triangle subset";
        // The snapshot is taken at the moment of the draw, which is how lighting during the draw
        // is told apart from lighting after the call.
        const GfxState& seen = draws[count - 1].state;
        const char* label = c.unlit ? "unlit" : "lit";
        SCOPED_TRACE(testing::Message() << c.lightCount << " lights, " << label);
        EXPECT_EQ(seen.renderState[D3DRS_LIGHTING], c.lightingDuringDraws);
        EXPECT_EQ(render_state(device, D3DRS_LIGHTING), c.lightingAfter);
        for (int i = 0; i < 8; i++) {
            const GfxLight& l = seen.light[i];
            if (c.enabledUpTo < 0) {
                EXPECT_EQ(seen.lightEnabled[i], 1) << i;
                EXPECT_EQ(l.Type, uint32_t(D3DLIGHT_DIRECTIONAL)) << i;
            } else if (i < c.enabledUpTo) {
                EXPECT_EQ(seen.lightEnabled[i], 1) << i;
                EXPECT_EQ(l.Type, uint32_t(D3DLIGHT_POINT)) << i;
                EXPECT_EQ(l.Position.x, 10.0f * float(i)) << i;
                EXPECT_EQ(l.Position.y, -1.0f);
                EXPECT_EQ(l.Position.z, 2.0f);
            } else {
                EXPECT_EQ(seen.lightEnabled[i], 0) << i;
            }
        }
        scene_free(scene);
    }
}

TEST_F(SceneRender, EveryLightIsTheSameWhitePointLight) {
    // Only the position (1, 2, 3) shows up in the expected device light. The 0.5 values and the
    // (4, 4, 4) triple leave no trace there.
    SceneLight light = {{1, 2, 3}, {0.5f, 0.5f, 0.5f, 0.5f}, {4, 4, 4}};
    scene_light_apply(device, 5, &light);
    GfxLight got;
    ASSERT_FALSE(gfx_failed(gfx_get_light(device, 5, &got)));
    GfxLight want;
    memset(&want, 0, sizeof want);
    want.Type = D3DLIGHT_POINT;
    // Diffuse 400 with linear attenuation 1.7 gives 400 / (1.7 d) at distance d, the factor the
    // offscreen pixel test multiplies by the material diffuse.
    want.Diffuse = GfxColorValue{400, 400, 400, 0};
    want.Specular = GfxColorValue{1, 1, 1, 0};
    want.Ambient = GfxColorValue{1, 1, 1, 0};
    want.Position = GfxVector{1, 2, 3};
    // Written as a literal so that the memcmp below and the separate sqrtf(FLT_MAX) check agree on
    // one value.
    want.Range = 1.8446743e19f;
    want.Attenuation1 = 1.7f;
    EXPECT_EQ(got.Range, sqrtf(FLT_MAX));
    // want was zeroed with memset, so every field not assigned above, Direction among them, must
    // also be 0 in the device light.
    EXPECT_EQ(memcmp(&got, &want, sizeof want), 0) << "every other field stays 0";
}

TEST_F(SceneRender, AdditiveSubsetsComeAfterEverySolidOne) {
    ZqMaterial solid = {};
    solid.diffuse[0] = 1;
    ZqMaterial glow = solid;
    glow.additive = 1;
    ASSERT_TRUE(save_material("two/solid.zqm", solid));
    ASSERT_TRUE(save_material("two/glow.zqm", glow));
    // Triangle counts tell the subsets apart in the recorded draws.
    ASSERT_TRUE(save_subset_mesh("two/a.zqo", {2, 1, 3}, {"glow.zqm", "solid.zqm", ""}));
    ASSERT_TRUE(save_subset_mesh("two/b.zqo", {4, 5}, {"solid.zqm", "glow.zqm"}));
    const ZqSceneMesh meshes[2] = {{1, "a.zqo"}, {2, "b.zqo"}};
    const ZqLight light = test_light(3, 0, 0, 0);
    ZqScene written = {};
    written.meshCount = 2, written.meshes = meshes;
    written.lightCount = 1, written.lights = &light;
    ASSERT_TRUE(save_scene("two/two.zqs", written));
    // Whatever scene_load prints goes to captured stdout and is dropped.
    testing::internal::CaptureStdout();
    Scene* scene = scene_load(device, "two/two.zqs");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(scene, nullptr);
    scene_render(device, scene, 0, 1, 0);
    int count = 0;
    const GfxNullDraw* draws = gfx_null_draws(device, &count);
    // Solid subsets and those with no material come first, in mesh and subset order (1, 3, 4). The
    // additive ones follow in the same order (2, 5), and only those last two draws have alpha
    // blending on.
    const uint32_t want[] = {1, 3, 4, 2, 5};
    ASSERT_EQ(count, 5);
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(draws[i].draw.primitiveCount, want[i]) << "draw " << i;
        EXPECT_EQ(draws[i].state.renderState[D3DRS_ALPHABLENDENABLE], uint32_t(i >= 3)) << "draw " << i;
    }
    scene_free(scene);
}

TEST_F(SceneRender, NothingForAMissingScene) {
    gfx_set_render_state(device, D3DRS_AMBIENT, 0x42);
    // A null scene touches no device state, so ambient keeps 0x42.
    scene_render(device, nullptr, 0, 1, 0);
    EXPECT_EQ(render_state(device, D3DRS_AMBIENT), 0x42u);
}

}  // namespace
