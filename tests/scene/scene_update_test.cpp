/*
 * Drives scene_update and the camera view matrix, and checks the results as numbers. load_ramp
 * builds a mesh whose x position equals the track time, so reading position.x after an update
 * shows where a given time landed inside the loop. Worlds and views are row-vector matrices with
 * the translation in elements 12 to 14, and transform_point applies them. Each key here is a flat
 * run of floats: the key time first, then the channel's values. The first number of a track
 * matches the first number of the mesh or camera it drives.
 */
#include <gtest/gtest.h>
#include <math.h>

#include "scene/scene.h"
#include "scene/scene_update.h"
#include "tests/scene/scene_test_fixture.h"

namespace {

using SceneUpdate = SceneFixture;

// The row vector (x, y, z, 1) times m, divided by w.
Vector3 transform_point(const Matrix4& m, float x, float y, float z) {
    // Row-vector convention: x, y and z weight rows 0, 1 and 2 of m, row 3 adds the translation,
    // and column j gives output j.
    const float* a = m.m;
    const float w = x * a[3] + y * a[7] + z * a[11] + a[15];
    return Vector3{(x * a[0] + y * a[4] + z * a[8] + a[12]) / w, (x * a[1] + y * a[5] + z * a[9] + a[13]) / w,
                   (x * a[2] + y * a[6] + z * a[10] + a[14]) / w};
}

void expect_point(const Vector3& got, float x, float y, float z, const char* what) {
    EXPECT_NEAR(got.x, x, 1e-5f) << what;
    EXPECT_NEAR(got.y, y, 1e-5f) << what;
    EXPECT_NEAR(got.z, z, 1e-5f) << what;
}

// A mesh whose x position follows the track time from 0 to 20 (x = t, held
// outside), looping over [loopStart, loopEnd).
Scene* load_ramp(GfxDevice* device, float loopStart, float loopEnd) {
    EXPECT_TRUE(save_bare_mesh("ramp/m.zqo", 0, 0, 0, 1));
    const ZqSceneMesh mesh{1, "m.zqo"};
    // Two keys of time then x, y, z: (0, 0, 0, 0) and (20, 20, 0, 0). Between 0 and 20, x equals
    // the track time.
    const float keys[] = {0, 0, 0, 0, 20, 20, 0, 0};
    const ZqTrack track{1, ZQ_CHANNEL_POSITION, 2, keys};
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.loopStart = loopStart, written.loopEnd = loopEnd;
    written.trackCount = 1, written.tracks = &track;
    EXPECT_TRUE(save_scene("ramp/ramp.zqs", written));
    return scene_load(device, "ramp/ramp.zqs");
}

TEST_F(SceneUpdate, TimeIsMappedIntoTheLoop) {
    const struct {
        float loopStart, loopEnd, time, trackTime;
    } cases[] = {
        {0, 10, 3, 3},   {0, 10, 13, 3},  {0, 10, 23, 3},  {0, 10, 10, 0},   {0, 10, 0, 0},  {0, 10, 9.5f, 9.5f},
        {2, 6, 0, 2},    {2, 6, 5, 3},    {2, 6, 4, 2},    {2, 6, 1, 3},
        {2, 6, -1, 1},   // the remainder keeps the sign of the time: no clamp to the loop
        {4, 4, 0, 4},    {4, 4, 7.5f, 4},  // an empty loop stands still at its start
    };
    // The expected times fit loopStart + fmod(time, loopEnd - loopStart), with time counted from 0
    // rather than from loopStart. Loop 2..6 at time 5 gives 2 + fmod(5, 4) = 3, and at time -1 it
    // gives 2 - 1 = 1.
    for (const auto& c : cases) {
        Scene* scene = load_ramp(device, c.loopStart, c.loopEnd);
        ASSERT_NE(scene, nullptr);
        EXPECT_FLOAT_EQ(scene_loop_time(scene, c.time), c.trackTime)
            << c.loopStart << ".." << c.loopEnd << " at " << c.time;
        // The update must feed the same mapped time into the track, which the ramp turns into
        // position.x and then into the world's translation.
        scene_update(scene, c.time);
        EXPECT_FLOAT_EQ(scene->meshes[0]->position.x, c.trackTime)
            << c.loopStart << ".." << c.loopEnd << " at " << c.time;
        EXPECT_FLOAT_EQ(scene->meshes[0]->world.m[12], c.trackTime) << "world follows the track";
        scene_free(scene);
    }
}

TEST_F(SceneUpdate, WorldIsScaleRotationTranslation) {
    // The diagonal of 2 in the expected world comes from the mesh as saved, since no track here
    // scales it.
    ASSERT_TRUE(save_bare_mesh("m.zqo", 0, 0, 0, 2));
    const ZqSceneMesh mesh{1, "m.zqo"};
    // Position (1, 2, 3) and a quarter turn about z at t = 0, from the tracks.
    const float position[] = {0, 1, 2, 3};
    // Time 0 and the identity quaternion (x, y, z, w) = (0, 0, 0, 1), so the first world has no
    // turn.
    const float rotation[] = {0, 0, 0, 0, 1};
    ZqTrack tracks[] = {{1, ZQ_CHANNEL_POSITION, 1, position}, {1, ZQ_CHANNEL_ROTATION, 1, rotation}};
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.loopEnd = 1;
    written.trackCount = 2, written.tracks = tracks;
    ASSERT_TRUE(save_scene("w.zqs", written));
    Scene* scene = scene_load(device, "w.zqs");
    ASSERT_NE(scene, nullptr);
    scene_update(scene, 0);
    // Scale 2 runs down the diagonal and the translation (1, 2, 3) fills the last row.
    const float want[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(scene->meshes[0]->world.m[i], want[i]) << i;
    scene_free(scene);

    const float quarter[] = {0, 0, 0, 0.70710678f, 0.70710678f};
    // written still points at tracks, so swapping the key pointer and saving again rewrites the
    // same file with the quarter turn.
    tracks[1].keys = quarter;
    ASSERT_TRUE(save_scene("w.zqs", written));
    scene = scene_load(device, "w.zqs");
    ASSERT_NE(scene, nullptr);
    scene_update(scene, 0);
    // Scaled first, then x turns to y, then moved: (1, 0, 0) -> (1, 4, 3).
    expect_point(transform_point(scene->meshes[0]->world, 1, 0, 0), 1, 4, 3, "quarter turn");
    scene_free(scene);
}

TEST_F(SceneUpdate, LaterTrackOnTheSameFieldWins) {
    ZqCamera camera = test_camera(1);
    const float first[] = {0, 30};
    const float second[] = {0, 70};
    // Two keys, 5 at time 0 and 15 at time 1, so time 0.5 gives 10.
    const float fogStart[] = {0, 5, 1, 15};
    const float fogEnd[] = {0, 50};
    // Two FOV tracks drive one camera. The later one writes last and leaves 70, the single key of
    // each holding at every time.
    const ZqTrack tracks[] = {{1, ZQ_CHANNEL_FOV, 1, first}, {1, ZQ_CHANNEL_FOV, 1, second},
                              {1, ZQ_CHANNEL_FOG_START, 2, fogStart}, {1, ZQ_CHANNEL_FOG_END, 1, fogEnd}};
    ZqScene written = {};
    written.cameraCount = 1, written.cameras = &camera;
    written.loopEnd = 10;
    written.trackCount = 4, written.tracks = tracks;
    ASSERT_TRUE(save_scene("c.zqs", written));
    Scene* scene = scene_load(device, "c.zqs");
    ASSERT_NE(scene, nullptr);
    scene_update(scene, 0.5f);
    EXPECT_EQ(scene->cameras[0].fov, 70.0f);
    EXPECT_FLOAT_EQ(scene->cameras[0].fogStart, 10.0f);
    EXPECT_EQ(scene->cameras[0].fogEnd, 50.0f);
    EXPECT_EQ(scene->cameras[0].zFar, 1000.0f) << "no track drives it";
    scene_free(scene);
}

// Every other field is zero-initialised, since the view depends only on position, rotation and
// scale in these cases.
SceneCamera camera_at(float x, float y, float z, Quaternion rotation, Vector3 scale) {
    SceneCamera camera = {};
    camera.position = Vector3{x, y, z};
    camera.rotation = rotation;
    camera.scale = scale;
    return camera;
}

TEST(CameraView, LooksAlongMinusYWithZUp) {
    const Quaternion none = {0, 0, 0, 1};
    const Quaternion quarterZ = {0, 0, 0.70710678f, 0.70710678f};
    const struct {
        const char* what;
        SceneCamera camera;
        Vector3 world;
        Vector3 view;
    } cases[] = {
        {"ahead", camera_at(0, 0, 0, none, {1, 1, 1}), {0, -1, 0}, {0, 0, 1}},
        {"up", camera_at(0, 0, 0, none, {1, 1, 1}), {0, 0, 1}, {0, 1, 0}},
        {"right", camera_at(0, 0, 0, none, {1, 1, 1}), {1, 0, 0}, {1, 0, 0}},
        {"moved", camera_at(5, 2, -1, none, {1, 1, 1}), {5, -1, -1}, {0, 0, 3}},
        {"scaled", camera_at(0, 0, 0, none, {2, 2, 2}), {0, -4, 0}, {0, 0, 2}},
        // Turned a quarter about z, the camera's -y axis points along +x.
        {"turned", camera_at(0, 0, 0, quarterZ, {1, 1, 1}), {3, 0, 0}, {0, 0, 3}},
        {"turned up", camera_at(0, 0, 0, quarterZ, {1, 1, 1}), {0, 0, 1}, {0, 1, 0}},
    };
    // Looking ahead lands on view +z, world up on view +y, and world +x stays view +x. The moved
    // case is 3 ahead because (5, -1, -1) - (5, 2, -1) = (0, -3, 0). The scaled case halves the
    // distance: 4 / 2 = 2.
    for (const auto& c : cases) {
        const Matrix4 view = camera_view_matrix(&c.camera);
        expect_point(transform_point(view, c.world.x, c.world.y, c.world.z), c.view.x, c.view.y, c.view.z, c.what);
    }
}

TEST(CameraView, SingularScaleFallsBackToUnitScale) {
    const Quaternion none = {0, 0, 0, 1};
    const SceneCamera unit = camera_at(5, 0, 0, none, {1, 1, 1});
    // The unit-scale view from the same position is the reference that each singular scale must
    // reproduce element for element.
    const Matrix4 want = camera_view_matrix(&unit);
    // Nearly singular counts too: 1e-13 cubed is a denormal determinant whose
    // reciprocal overflows, and 1e-20 cubed rounds to zero.
    for (Vector3 scale : {Vector3{0, 1, 1}, Vector3{1, 1, 0}, Vector3{0, 0, 0}, Vector3{1e-13f, 1e-13f, 1e-13f},
                          Vector3{1e-20f, 1e-20f, 1e-20f}}) {
        const SceneCamera flat = camera_at(5, 0, 0, none, scale);
        const Matrix4 got = camera_view_matrix(&flat);
        for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(got.m[i], want.m[i]) << i;
    }
    // A degenerate rotation too: the view is the position's alone.
    const SceneCamera degenerate = camera_at(5, 0, 0, Quaternion{0, 0.5f, 0.5f, 0}, {0, 1, 1});
    const Matrix4 view = camera_view_matrix(&degenerate);
    expect_point(transform_point(view, 5, -1, 0), 0, 0, 1, "degenerate rotation");
    // No NaN or infinity may appear in any of the sixteen elements.
    for (float v : view.m) EXPECT_TRUE(isfinite(v));
}

}  // namespace
