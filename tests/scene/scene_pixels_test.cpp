// Scenes drawn on the offscreen device and read back; every expected colour
// and position is worked out from the lighting, fog and projection arithmetic.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "render/material.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_update.h"
#include "tests/render/test_gfx.h"
#include "tests/scene/scene_files.h"

namespace {

class ScenePixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        ASSERT_FALSE(gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)));
    }
    void TearDown() override {
        scene_free(scene);
        material_release_all();
        texture_release_all();
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // A quad of side 2 * half facing the camera at depth `depth` (the plane
    // y = -depth), moved sideways by x.
    bool save_facing_quad(const std::string& name, float half, float depth, float x, const char* material) {
        TestQuad quad;
        make_quad(&quad, half, -depth, material);
        quad.mesh.position[0] = x;
        std::vector<uint8_t> bytes;
        return zq_write_mesh(&quad.mesh, &bytes) && save_data(name, bytes);
    }

    // Draws the scene through camera 0, cleared, and reads the frame back.
    std::vector<uint8_t> draw(int unlitStage0 = 0) {
        if (unlitStage0) {
            // Subsets without a material draw with the current stages: the
            // vertex colour alone.
            gfx_set_texture_stage_state(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            gfx_set_texture_stage_state(device, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        }
        gfx_begin_scene(device);
        scene_render(device, scene, 0, 1, 0);
        gfx_end_scene(device);
        return test_read_target(device, &width, &height);
    }

    ScratchDir scratch;
    GfxDevice* device = nullptr;
    Scene* scene = nullptr;
    int width = 0, height = 0;
};

void expect_rgb(const Rgba& got, double r, double g, double b, const char* what, double tolerance = 2) {
    EXPECT_NEAR(got.r, r, tolerance) << what;
    EXPECT_NEAR(got.g, g, tolerance) << what;
    EXPECT_NEAR(got.b, b, tolerance) << what;
}

double channel(double value) { return floor((value < 0 ? 0 : value > 1 ? 1 : value) * 255.0 + 0.5); }

TEST_F(ScenePixels, PointLightFallsOffLinearlyWithDistance) {
    // The light sits at the camera, on the quad's axis: every corner is at the
    // same distance d and sees it at the same angle, so the whole quad takes
    // one colour: diffuse * 400 / (1.7 d) * (N . L).
    const float half = 300, depth = 400;
    ZqMaterial paint = {};
    paint.diffuse[0] = 4, paint.diffuse[1] = 1, paint.diffuse[2] = 0.5f;
    paint.twoSided = 1;
    ASSERT_TRUE(save_material("lit/paint.zqm", paint));
    ASSERT_TRUE(save_facing_quad("lit/quad.zqo", half, depth, 0, "paint.zqm"));
    const ZqSceneMesh mesh{1, "quad.zqo"};
    const ZqCamera camera = test_camera(2);
    const ZqLight light = test_light(3, 0, 0, 0);
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.cameraCount = 1, written.cameras = &camera;
    written.lightCount = 1, written.lights = &light;
    ASSERT_TRUE(save_scene("lit/lit.zqs", written));
    testing::internal::CaptureStdout();
    scene = scene_load(device, "lit/lit.zqs");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(scene, nullptr);
    const std::vector<uint8_t> frame = draw();
    ASSERT_FALSE(frame.empty());

    const double d = sqrt(2.0 * half * half + depth * depth);
    const double lit = 400.0 / (1.7 * d) * (depth / d);
    for (int x : {250, 320, 400})
        expect_rgb(test_pixel(frame, width, x, 240), channel(4 * lit), channel(1 * lit), channel(0.5 * lit), "quad");
    // Red saturates; the clear colour (black) lies outside the quad.
    EXPECT_EQ(test_pixel(frame, width, 320, 240).r, 255);
    expect_rgb(test_pixel(frame, width, 5, 5), 0, 0, 0, "outside", 0);

    // Moved twice as far, the light leaves a little under half as much.
    scene->lights[0].position = Vector3{0, depth, 0};
    const std::vector<uint8_t> farther = draw();
    const double d2 = sqrt(2.0 * half * half + 4.0 * depth * depth);
    const double lit2 = 400.0 / (1.7 * d2) * (2.0 * depth / d2);
    expect_rgb(test_pixel(farther, width, 320, 240), channel(4 * lit2), channel(lit2), channel(0.5 * lit2), "farther");
}

TEST_F(ScenePixels, LinearFogBlendsByDepth) {
    // Unlit white quads at three depths against fog from 100 to 500.
    ASSERT_TRUE(save_facing_quad("fog/mid.zqo", 100, 400, 0, ""));
    ASSERT_TRUE(save_facing_quad("fog/near.zqo", 10, 50, -40, ""));
    ASSERT_TRUE(save_facing_quad("fog/far.zqo", 100, 800, 500, ""));
    const ZqSceneMesh meshes[3] = {{1, "mid.zqo"}, {2, "near.zqo"}, {3, "far.zqo"}};
    ZqCamera camera = test_camera(4);
    camera.fogEnable = 1;
    camera.fogColor[0] = 0, camera.fogColor[1] = 0.4f, camera.fogColor[2] = 1;  // b, g, r
    camera.fogStart = 100, camera.fogEnd = 500;
    ZqScene written = {};
    written.meshCount = 3, written.meshes = meshes;
    written.cameraCount = 1, written.cameras = &camera;
    ASSERT_TRUE(save_scene("fog/fog.zqs", written));
    scene = scene_load(device, "fog/fog.zqs");
    ASSERT_NE(scene, nullptr);
    const std::vector<uint8_t> frame = draw(1);
    ASSERT_FALSE(frame.empty());

    const double fogR = 255, fogG = 102, fogB = 0;  // packed from (0, 0.4, 1)
    const double f = (500.0 - 400.0) / (500.0 - 100.0);
    expect_rgb(test_pixel(frame, width, 320, 240), f * 255 + (1 - f) * fogR, f * 255 + (1 - f) * fogG,
               f * 255 + (1 - f) * fogB, "depth 400");
    // x = 320 + (-40 / 50) / (4/3) * 320 = 128: before the fog starts.
    expect_rgb(test_pixel(frame, width, 128, 240), 255, 255, 255, "depth 50");
    // x = 320 + (500 / 800) / (4/3) * 320 = 470: past its end.
    expect_rgb(test_pixel(frame, width, 470, 240), fogR, fogG, fogB, "depth 800");
}

TEST_F(ScenePixels, CameraTrackMovesTheView) {
    ASSERT_TRUE(save_facing_quad("pan/dot.zqo", 10, 400, 0, ""));
    const ZqSceneMesh mesh{1, "dot.zqo"};
    const ZqCamera camera = test_camera(2);
    const float keys[] = {0, 0, 0, 0, 1, 100, 0, -50};  // to (100, 0, -50) in one time unit
    const ZqTrack track{2, ZQ_CHANNEL_POSITION, 2, keys};
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.cameraCount = 1, written.cameras = &camera;
    written.loopEnd = 10;
    written.trackCount = 1, written.tracks = &track;
    ASSERT_TRUE(save_scene("pan/pan.zqs", written));
    scene = scene_load(device, "pan/pan.zqs");
    ASSERT_NE(scene, nullptr);

    for (float t : {0.0f, 0.5f, 1.0f}) {
        scene_update(scene, t);
        const std::vector<uint8_t> frame = draw(1);
        ASSERT_FALSE(frame.empty());
        double sumX = 0, sumY = 0;
        int lit = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (test_pixel(frame, width, x, y).g > 128) {
                    sumX += x;
                    sumY += y;
                    lit++;
                }
        ASSERT_GT(lit, 0) << "t = " << t;
        // The dot at world (0, -400, 0) seen from (100 t, 0, -50 t): right
        // is world +x, up is world +z, depth 400, fov 90, aspect 4/3.
        const double camX = 100.0 * t, camZ = -50.0 * t;
        const double wantX = 320.0 + (0 - camX) / 400.0 / (4.0 / 3.0) * 320.0;
        const double wantY = 240.0 - (0 - camZ) / 400.0 * 240.0;
        // Pixel centres sit at whole coordinates, so the covered ones centre half a pixel early.
        EXPECT_NEAR(sumX / lit, wantX - 0.5, 1.0) << "t = " << t;
        EXPECT_NEAR(sumY / lit, wantY - 0.5, 1.0) << "t = " << t;
    }
}

}  // namespace
