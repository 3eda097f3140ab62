/*
 * Exercises scene_load on files built with the writer: magic and truncation checks, counts checked
 * against the bytes that remain, and round trips of every camera, light and key field. It also
 * covers the target table, where entries past the objects answer for id 0 and a shared id goes to
 * the later entry, and the binding of tracks to object fields by channel and target kind. Further
 * cases cover mesh names resolved against the scene's folder and path-length limits that the
 * writer and loaders share. On every failure, gfx_live_object_count must drop back to 1 (the
 * fixture's device), so a refused load leaves no buffers behind.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "render/mesh.h"
#include "scene/scene.h"
#include "tests/scene/scene_test_fixture.h"

namespace {

using SceneLoad = SceneFixture;

// One camera (id 1) and one quad mesh (id 2) under scaliheart/, a track on
// the mesh's position: the smallest scene that loads a mesh with buffers.
struct SmallScene {
    // Position keys are a time plus three values: (0; 1, 2, 3) and (1; 4, 5, 6). The scene's
    // pointers point at this struct's own members, so a copy of a SmallScene would still point
    // into the original.
    ZqSceneMesh mesh{2, "quad.zqo"};
    ZqCamera camera = test_camera(1);
    float keys[8] = {0, 1, 2, 3, 1, 4, 5, 6};
    ZqTrack track{2, ZQ_CHANNEL_POSITION, 2, keys};
    ZqScene scene{};
    SmallScene() {
        scene.meshCount = 1;
        scene.meshes = &mesh;
        scene.cameraCount = 1;
        scene.cameras = &camera;
        scene.loopEnd = 10;
        scene.trackCount = 1;
        scene.tracks = &track;
    }
    // A failed write is recorded as a test failure, and whatever bytes were produced are still
    // returned.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        EXPECT_TRUE(zq_write_scene(&scene, &out));
        return out;
    }
};

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Writes value little-endian over bytes at..at+3; for example, 99 becomes 63 00 00 00. The caller
// must keep at+3 inside the vector.
void put_u32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*bytes)[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST_F(SceneLoad, WrongMagicLoadsNoMesh) {
    ASSERT_TRUE(save_quad("scaliheart/quad.zqo", 1, 0, "quad.zqm"));
    ASSERT_TRUE(save_material("scaliheart/quad.zqm", ZqMaterial{}));
    SmallScene small;
    std::vector<uint8_t> bytes = small.bytes();
    // Each magic is exactly four bytes, including the one that starts with a NUL, and replaces the
    // first four bytes of an otherwise valid file.
    for (const char* magic : {"ZQS1", "ZQO0", "zqs0", "\0QS0"}) {
        memcpy(bytes.data(), magic, 4);
        ASSERT_TRUE(save_data("scaliheart/s.zqs", bytes));
        EXPECT_EQ(scene_load(device, "scaliheart/s.zqs"), nullptr) << magic;
        EXPECT_EQ(gfx_live_object_count(), 1) << "only the device: no mesh buffer was made";
        EXPECT_EQ(material_cache_state()->count, 0u) << "no mesh asked for its material";
    }
    EXPECT_EQ(scene_load(device, "scaliheart/missing.zqs"), nullptr);
    // A file shorter than the magic.
    ASSERT_TRUE(save_data("scaliheart/short.zqs", {'Z', 'Q', 'S'}));
    EXPECT_EQ(scene_load(device, "scaliheart/short.zqs"), nullptr);
}

TEST_F(SceneLoad, EveryFieldReadsBackAsWritten) {
    ASSERT_TRUE(save_quad("set/quad.zqo", 1, 0, ""));
    ASSERT_TRUE(save_bare_mesh("set/bare.zqo", 1, 2, 3, 0.5f));
    const ZqSceneMesh meshes[2] = {{10, "quad.zqo"}, {11, "bare.zqo"}};
    ZqCamera cameras[2] = {test_camera(20), test_camera(21)};
    // The aggregate is in field order: id, position, rotation, scale, fov, near, far, fog enable,
    // fog colour, fog start, fog end. This is the order the checks below compare.
    cameras[1] = ZqCamera{21, {1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.9f}, {4, 5, 6}, 60, 0.5f, 300,
                          1, {0.25f, 0.5f, 0.75f}, 12, 240};
    const ZqLight lights[2] = {{30, {7, 8, 9}, {0, 0, 1, 0}, {2, 2, 2}}, test_light(31, -1, -2, -3)};
    const float meshPos[] = {0, 1, 2, 3, 2, 4, 5, 6};
    const float meshRot[] = {0.5f, 0, 0, 0, 1};
    // Two keys of eleven floats each: a time, then ten values (three position, four rotation,
    // three more). Keys: (1; 1 2 3, 0 0 0 1, 7 8 9) and (3; 3 2 1, 0 1 0 0, 17 18 19).
    const float meshPosRot[] = {1, 1, 2, 3, 0, 0, 0, 1, 7, 8, 9, 3, 3, 2, 1, 0, 1, 0, 0, 17, 18, 19};
    // Three scalar keys: (0, 45), (5, 90), (10, 30).
    const float fov[] = {0, 45, 5, 90, 10, 30};
    const float fogStart[] = {1, 3};
    const float fogEnd[] = {2, 400};
    const float lightPos[] = {4, 9, 8, 7};
    const float lightRot[] = {0, 1, 2};  // a light has no rotation channel: bare times
    const float meshNothing[] = {6, 7};
    // Four tracks bind nothing: a light's rotation, channel 2 on a mesh, a field of view on a
    // mesh, and channel 8 on a light. A camera's rotation and a light's position-and-rotation do
    // bind.
    const ZqTrack tracks[] = {
        {10, ZQ_CHANNEL_POSITION, 2, meshPos},  {10, ZQ_CHANNEL_ROTATION, 1, meshRot},
        {11, ZQ_CHANNEL_POSITION_ROTATION, 2, meshPosRot}, {21, ZQ_CHANNEL_FOV, 3, fov},
        {21, ZQ_CHANNEL_FOG_START, 1, fogStart}, {20, ZQ_CHANNEL_FOG_END, 1, fogEnd},
        {30, ZQ_CHANNEL_POSITION, 1, lightPos}, {31, ZQ_CHANNEL_ROTATION, 3, lightRot},
        {11, 2, 2, meshNothing},
        {20, ZQ_CHANNEL_POSITION, 2, meshPos}, {21, ZQ_CHANNEL_ROTATION, 1, meshRot},
        {20, ZQ_CHANNEL_POSITION_ROTATION, 1, meshPosRot}, {31, ZQ_CHANNEL_POSITION_ROTATION, 2, meshPosRot},
        {10, ZQ_CHANNEL_FOV, 2, meshNothing}, {31, 8, 1, meshNothing},
    };
    ZqScene written = {};
    // Six objects fill entries 0 to 5, and entries 6 and 7 stay unfilled.
    written.targetCount = 8;  // two unfilled entries
    written.clearColor[0] = 0.1f, written.clearColor[1] = 0.2f, written.clearColor[2] = 0.3f;
    written.ambientColor[0] = 0.4f, written.ambientColor[1] = 0.5f, written.ambientColor[2] = 0.6f;
    written.meshCount = 2, written.meshes = meshes;
    written.cameraCount = 2, written.cameras = cameras;
    written.lightCount = 2, written.lights = lights;
    written.loopStart = 1.5f, written.loopEnd = 7.25f;
    written.trackCount = sizeof tracks / sizeof tracks[0], written.tracks = tracks;
    ASSERT_TRUE(save_scene("set/set.zqs", written));

    Scene* scene = scene_load(device, "set/set.zqs");
    ASSERT_NE(scene, nullptr);
    // The clear colour comes first in the file.
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(scene->clearColor[c], written.clearColor[c]);
        EXPECT_EQ(scene->ambientColor[c], written.ambientColor[c]);
    }
    ASSERT_EQ(scene->meshCount, 2u);
    ASSERT_EQ(scene->cameraCount, 2u);
    ASSERT_EQ(scene->lightCount, 2u);
    EXPECT_EQ(scene->loopStart, 1.5f);
    EXPECT_EQ(scene->loopEnd, 7.25f);
    // The meshes keep their own files' transforms.
    EXPECT_EQ(scene->meshes[0]->vertexCount, 4u);
    EXPECT_EQ(scene->meshes[1]->position.y, 2.0f);
    EXPECT_EQ(scene->meshes[1]->scale.z, 0.5f);
    for (int c = 0; c < 2; c++) {
        const SceneCamera& got = scene->cameras[c];
        const ZqCamera& want = cameras[c];
        // Twelve bytes are three floats; memcmp compares the exact bit patterns.
        EXPECT_EQ(memcmp(&got.position, want.position, 12), 0) << c;
        EXPECT_EQ(memcmp(&got.rotation, want.rotation, 16), 0) << c;
        EXPECT_EQ(memcmp(&got.scale, want.scale, 12), 0) << c;
        EXPECT_EQ(got.fov, want.fov);
        EXPECT_EQ(got.zNear, want.zNear);
        EXPECT_EQ(got.zFar, want.zFar);
        EXPECT_EQ(got.fogEnable, want.fogEnable);
        EXPECT_EQ(memcmp(got.fogColor, want.fogColor, 12), 0) << c;
        EXPECT_EQ(got.fogStart, want.fogStart);
        EXPECT_EQ(got.fogEnd, want.fogEnd);
    }
    for (int l = 0; l < 2; l++) {
        EXPECT_EQ(memcmp(&scene->lights[l].position, lights[l].position, 12), 0) << l;
        EXPECT_EQ(memcmp(&scene->lights[l].rotation, lights[l].rotation, 16), 0) << l;
        EXPECT_EQ(memcmp(&scene->lights[l].scale, lights[l].scale, 12), 0) << l;
    }

    // Target table: meshes, cameras, lights in file order; the two unfilled
    // entries after them answer for id 0.
    ASSERT_EQ(scene->targetCount, 8u);
    const SceneTarget wantTargets[6] = {
        {10, TARGET_MESH, scene->meshes[0]},     {11, TARGET_MESH, scene->meshes[1]},
        {20, TARGET_CAMERA, &scene->cameras[0]}, {21, TARGET_CAMERA, &scene->cameras[1]},
        {30, TARGET_LIGHT, &scene->lights[0]},   {31, TARGET_LIGHT, &scene->lights[1]},
    };
    // Entry order follows file order, and lookup by id must return that same entry, not a copy.
    for (int n = 0; n < 6; n++) {
        EXPECT_EQ(scene->targets[n].id, wantTargets[n].id) << n;
        EXPECT_EQ(scene->targets[n].kind, wantTargets[n].kind) << n;
        EXPECT_EQ(scene->targets[n].object, wantTargets[n].object) << n;
        EXPECT_EQ(scene_find_target(scene, wantTargets[n].id), &scene->targets[n]) << n;
    }
    // Id 0 belongs to no object, so lookup finds one of the unfilled entries.
    const SceneTarget* unfilled = scene_find_target(scene, 0);
    ASSERT_NE(unfilled, nullptr);
    EXPECT_EQ(unfilled->kind, uint32_t(TARGET_NONE));
    EXPECT_EQ(unfilled->object, nullptr);
    // Id 12 is used nowhere, and no unfilled entry carries it.
    EXPECT_EQ(scene_find_target(scene, 12), nullptr);

    // Tracks: the binding table, and every key word as written.
    struct Want {
        uint32_t type;
        float* fields;
        int values;
    } want[] = {
        {TRACK_VECTOR, &scene->meshes[0]->position.x, 3},
        {TRACK_ROTATION, &scene->meshes[0]->rotation.x, 4},
        {TRACK_POSITION_ROTATION, &scene->meshes[1]->position.x, 10},
        {TRACK_SCALAR, &scene->cameras[1].fov, 1},
        {TRACK_SCALAR, &scene->cameras[1].fogStart, 1},
        {TRACK_SCALAR, &scene->cameras[0].fogEnd, 1},
        {TRACK_VECTOR, &scene->lights[0].position.x, 3},
        {0, nullptr, 0},
        {0, nullptr, 0},
        {TRACK_VECTOR, &scene->cameras[0].position.x, 3},
        {TRACK_ROTATION, &scene->cameras[1].rotation.x, 4},
        {TRACK_POSITION_ROTATION, &scene->cameras[0].position.x, 10},
        {TRACK_POSITION_ROTATION, &scene->lights[1].position.x, 10},
        {0, nullptr, 0},
        {0, nullptr, 0},
    };
    ASSERT_EQ(scene->trackCount, written.trackCount);
    // Each stored key takes 1 + values floats, so a track that binds nothing reads one float (its
    // time) per key. All ten value slots are compared, so those past the channel's width must be
    // zero.
    for (uint32_t j = 0; j < scene->trackCount; j++) {
        const Track* track = scene->tracks[j];
        EXPECT_EQ(track->type, want[j].type) << "track " << j;
        EXPECT_EQ(track->target, want[j].fields) << "track " << j;
        EXPECT_EQ(scene->trackSources[j].targetId, tracks[j].targetId);
        EXPECT_EQ(scene->trackSources[j].channel, tracks[j].channel);
        ASSERT_EQ(track->keyCount, int32_t(tracks[j].keyCount)) << "track " << j;
        const float* stored = tracks[j].keys;
        for (int32_t k = 0; k < track->keyCount; k++) {
            EXPECT_EQ(track->keys[k].time, stored[0]) << "track " << j << " key " << k;
            for (int v = 0; v < 10; v++)
                EXPECT_EQ(track->keys[k].values[v], v < want[j].values ? stored[1 + v] : 0.0f)
                    << "track " << j << " key " << k << " value " << v;
            stored += 1 + want[j].values;
        }
    }
    // Cleanup only happens if every ASSERT above passed.
    scene_free(scene);
}

// With no tracks, the loaded transforms are the files' own.
TEST_F(SceneLoad, SceneWithoutTracksKeepsFileValues) {
    ASSERT_TRUE(save_bare_mesh("still/m.zqo", 4, 5, 6, 3));
    const ZqSceneMesh mesh{1, "m.zqo"};
    const ZqLight light = test_light(2, 9, 8, 7);
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.lightCount = 1, written.lights = &light;
    ASSERT_TRUE(save_scene("still/still.zqs", written));
    Scene* scene = scene_load(device, "still/still.zqs");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->trackCount, 0u);
    EXPECT_EQ(scene->cameraCount, 0u);
    EXPECT_EQ(scene->meshes[0]->position.z, 6.0f);
    // The world matrix is built at load from the mesh file's transform: scale 3 in element 0 and x
    // = 4 in element 12.
    EXPECT_EQ(scene->meshes[0]->world.m[0], 3.0f);
    EXPECT_EQ(scene->meshes[0]->world.m[12], 4.0f);
    EXPECT_EQ(scene->lights[0].position.x, 9.0f);
    scene_free(scene);
}

// Mesh, camera and light all use id 5, so the target entry for 5 is the light, which is filled
// last.
TEST_F(SceneLoad, SharedIdBindsToTheLaterEntry) {
    ASSERT_TRUE(save_bare_mesh("m.zqo", 0, 0, 0, 1));
    const ZqSceneMesh mesh{5, "m.zqo"};
    ZqCamera camera = test_camera(5);
    const ZqLight light = test_light(5, 0, 0, 0);
    const float position[] = {0, 1, 2, 3};
    const float fov[] = {0, 33};
    // Light over camera over mesh for a position; a field of view binds
    // nothing on the light that wins the id.
    const ZqTrack tracks[] = {{5, ZQ_CHANNEL_POSITION, 1, position}, {5, ZQ_CHANNEL_FOV, 1, fov}};
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.cameraCount = 1, written.cameras = &camera;
    written.lightCount = 1, written.lights = &light;
    written.trackCount = 2, written.tracks = tracks;
    ASSERT_TRUE(save_scene("shared.zqs", written));
    Scene* scene = scene_load(device, "shared.zqs");
    ASSERT_NE(scene, nullptr);
    // Position binds to the light, not the camera or mesh that share the id.
    EXPECT_EQ(scene->tracks[0]->target, &scene->lights[0].position.x);
    EXPECT_EQ(scene->tracks[0]->type, uint32_t(TRACK_VECTOR));
    // A field of view has no field on a light, so the track binds nothing. It does not fall back
    // to the camera with the same id.
    EXPECT_EQ(scene->tracks[1]->target, nullptr);
    EXPECT_EQ(scene->tracks[1]->type, 0u);
    scene_free(scene);

    // An unfilled entry carries id 0 and, being last, takes id 0 from a mesh.
    const ZqSceneMesh zero{0, "m.zqo"};
    // A position track that binds nothing reads only times, so the two floats of fov become two
    // keys.
    const ZqTrack onZero{0, ZQ_CHANNEL_POSITION, 2, fov};  // binds nothing: bare times
    ZqScene padded = {};
    // Three entries for one mesh leave two unfilled id-0 entries after it, and the later of them
    // wins id 0 from the mesh.
    padded.targetCount = 3;
    padded.meshCount = 1, padded.meshes = &zero;
    padded.trackCount = 1, padded.tracks = &onZero;
    ASSERT_TRUE(save_scene("padded.zqs", padded));
    scene = scene_load(device, "padded.zqs");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->tracks[0]->target, nullptr);
    EXPECT_EQ(scene->tracks[0]->keyCount, 2) << "4 bytes a key: the two floats are two times";
    scene_free(scene);
}

TEST_F(SceneLoad, TrackBindingNothingConsumesOnlyTheTimes) {
    ASSERT_TRUE(save_bare_mesh("m.zqo", 0, 0, 0, 1));
    const ZqSceneMesh mesh{3, "m.zqo"};
    const float times[] = {0, 1, 2};
    const float position[] = {0, 7, 8, 9, 4, 10, 11, 12};
    // The first track's channel 2 binds nothing on a mesh, so its three keys are three floats. The
    // second track must still start at the right offset.
    const ZqTrack tracks[] = {{3, 2, 3, times}, {3, ZQ_CHANNEL_POSITION, 2, position}};
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    written.trackCount = 2, written.tracks = tracks;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zq_write_scene(&written, &bytes));
    // 36 header + 4 + 6 mesh entry + 4 + 4 counts + 12 loop
    // + 12 + 3 * 4 channel-2 track + 12 + 2 * 16 position track.
    ASSERT_EQ(bytes.size(), 36u + 10 + 8 + 12 + 24 + 44);
    ASSERT_TRUE(save_data("two.zqs", bytes));
    Scene* scene = scene_load(device, "two.zqs");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->trackCount, 2u);
    EXPECT_EQ(scene->tracks[0]->target, nullptr);
    EXPECT_EQ(scene->tracks[0]->keyCount, 3);
    const Track* next = scene->tracks[1];
    EXPECT_EQ(next->target, &scene->meshes[0]->position.x);
    ASSERT_EQ(next->keyCount, 2);
    // The second position key is (4; 10, 11, 12), read from just after the bare times.
    EXPECT_EQ(next->keys[1].time, 4.0f);
    EXPECT_EQ(next->keys[1].values[0], 10.0f);
    EXPECT_EQ(next->keys[1].values[2], 12.0f);
    scene_free(scene);
}

// A track naming an id with no entry fails the whole load, prints the id, and releases what was
// already made.
TEST_F(SceneLoad, UnknownTargetIdPrintsAndFails) {
    ASSERT_TRUE(save_quad("scaliheart/quad.zqo", 1, 0, ""));
    SmallScene small;
    std::vector<uint8_t> bytes = small.bytes();
    // The only track's target id sits 12 + 2 keys of 16 bytes before the end.
    const size_t idAt = bytes.size() - 12 - 32;
    // The low byte is the mesh's id 2, which shows the offset is right before it is overwritten.
    ASSERT_EQ(bytes[idAt], 2);
    put_u32(&bytes, idAt, 99);
    ASSERT_TRUE(save_data("scaliheart/orphan.zqs", bytes));
    // stdout is flushed before it is read back so buffered output reaches the capture.
    testing::internal::CaptureStdout();
    Scene* scene = scene_load(device, "scaliheart/orphan.zqs");
    fflush(stdout);
    // After the mesh's material line: the line, without a newline of its own.
    EXPECT_TRUE(ends_with(testing::internal::GetCapturedStdout(), "\nno target! (99)\n (only 2 targets)"));
    EXPECT_EQ(scene, nullptr);
    // The mesh loaded first was freed, so only the device remains.
    EXPECT_EQ(gfx_live_object_count(), 1) << "the mesh loaded before the track was released";

    // A negative id prints as signed.
    put_u32(&bytes, idAt, uint32_t(-4));
    // Same file and offset, now with 0xFFFFFFFC.
    ASSERT_TRUE(save_data("scaliheart/orphan.zqs", bytes));
    testing::internal::CaptureStdout();
    scene = scene_load(device, "scaliheart/orphan.zqs");
    fflush(stdout);
    // The material's failure is cached by now: the line alone.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no target! (-4)\n (only 2 targets)");
    EXPECT_EQ(scene, nullptr);
}

// The same mesh name loads a different file depending on the scene's folder; x tells which file
// was used.
TEST_F(SceneLoad, MeshNamesResolveAgainstTheSceneFolder) {
    ASSERT_TRUE(save_bare_mesh("scaliheart/m.zqo", 1, 0, 0, 1));
    ASSERT_TRUE(save_bare_mesh("m.zqo", 2, 0, 0, 1));
    const ZqSceneMesh mesh{1, "m.zqo"};
    ZqScene written = {};
    written.meshCount = 1, written.meshes = &mesh;
    const struct {
        const char* scene;
        float meshX;  // which file the mesh came from
    } cases[] = {{"scaliheart/scaliheart.zqs", 1}, {"top.zqs", 2}};
    for (const auto& c : cases) {
        ASSERT_TRUE(save_scene(c.scene, written));
        Scene* scene = scene_load(device, c.scene);
        ASSERT_NE(scene, nullptr) << c.scene;
        EXPECT_EQ(scene->meshes[0]->position.x, c.meshX) << c.scene;
        scene_free(scene);
    }
    // No fallback to the data folder's top for a scene in a folder.
    ASSERT_EQ(remove("data/scaliheart/m.zqo"), 0);
    // With scaliheart/m.zqo gone, the load fails even though a top-level m.zqo exists.
    EXPECT_EQ(scene_load(device, "scaliheart/scaliheart.zqs"), nullptr);
}

// 11 + 228 = 239 characters fits the buffer; 11 + 229 = 240 leaves no room for the terminator.
TEST_F(SceneLoad, MeshPathMustFitTheBuffer) {
    // "scaliheart/" is 11 characters; the path buffer holds 239 and the terminator.
    for (size_t nameLength : {228u, 229u}) {
        const std::string name = std::string(nameLength - 4, 'm') + ".zqo";
        ASSERT_TRUE(save_bare_mesh("scaliheart/" + name, 0, 0, 0, 1));
        const ZqSceneMesh mesh{1, name.c_str()};
        ZqScene written = {};
        written.meshCount = 1, written.meshes = &mesh;
        ASSERT_TRUE(save_scene("scaliheart/long.zqs", written));
        Scene* scene = scene_load(device, "scaliheart/long.zqs");
        if (nameLength == 228) {
            EXPECT_NE(scene, nullptr) << "a 239-character path fits";
        } else {
            EXPECT_EQ(scene, nullptr) << "a 240-character path does not";
        }
        // Called for both outcomes, including the refused one where scene is null.
        scene_free(scene);
    }
}

// Adding a light means the scene holds a mesh, a camera and a light: three objects.
TEST_F(SceneLoad, EveryTruncationIsRefusedWithNothingLeft) {
    ASSERT_TRUE(save_quad("scaliheart/quad.zqo", 1, 0, ""));
    SmallScene small;
    const ZqLight light = test_light(3, 0, 0, 0);
    small.scene.lightCount = 1;
    small.scene.lights = &light;
    const std::vector<uint8_t> bytes = small.bytes();
    // Every proper prefix, from empty up to one byte short, must be refused and leave only the
    // device alive.
    for (size_t length = 0; length < bytes.size(); length++) {
        ASSERT_TRUE(save_data("scaliheart/cut.zqs", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length))));
        Scene* scene = scene_load(device, "scaliheart/cut.zqs");
        EXPECT_EQ(scene, nullptr) << length << " of " << bytes.size() << " bytes";
        scene_free(scene);
        EXPECT_EQ(gfx_live_object_count(), 1) << length;
    }
    // A table one entry short of the three objects: the light has no room.
    std::vector<uint8_t> shortTable = bytes;
    // The target count at offset 4 drops to 2, below the three objects.
    put_u32(&shortTable, 4, 2);
    ASSERT_TRUE(save_data("scaliheart/cut.zqs", shortTable));
    EXPECT_EQ(scene_load(device, "scaliheart/cut.zqs"), nullptr);
    EXPECT_EQ(gfx_live_object_count(), 1);
    // Whole, and with bytes after the last track, it loads.
    for (size_t extra : {0u, 3u}) {
        std::vector<uint8_t> padded = bytes;
        padded.resize(bytes.size() + extra, 0xAB);
        ASSERT_TRUE(save_data("scaliheart/cut.zqs", padded));
        Scene* scene = scene_load(device, "scaliheart/cut.zqs");
        EXPECT_NE(scene, nullptr) << extra;
        scene_free(scene);
    }
}

// Each damaged count is set either just one past what the file holds, or to a large value. Some
// large values wrap to a small number in 32 bits when multiplied by an entry size, and 0x80000000
// is negative as an int32_t key count.
TEST_F(SceneLoad, CountsTheBytesCannotBackAreRefused) {
    ASSERT_TRUE(save_quad("scaliheart/quad.zqo", 1, 0, ""));
    SmallScene small;
    const std::vector<uint8_t> bytes = small.bytes();
    // Offsets of the counts in this file: mesh entry "quad.zqo" is 4 + 9 bytes.
    const size_t meshCountAt = 32, cameraCountAt = 36 + 13, lightCountAt = cameraCountAt + 4 + 80;
    const size_t trackCountAt = lightCountAt + 4 + 8, keyCountAt = trackCountAt + 4 + 8;
    ASSERT_EQ(keyCountAt + 4 + 32, bytes.size());
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"target table smaller than the objects", 4, 1},
        {"target table smaller than the objects", 4, 0},
        {"meshes", meshCountAt, 0xFFFFFFFFu},
        {"meshes", meshCountAt, 0x40000000u},
        {"cameras", cameraCountAt, 0xFFFFFFFFu},
        {"cameras", cameraCountAt, 2},
        {"lights", lightCountAt, 0x10000000u},
        {"lights", lightCountAt, 1},
        {"tracks", trackCountAt, 0xFFFFFFFFu},
        {"tracks", trackCountAt, 2},
        {"keys", keyCountAt, 0xFFFFFFFFu},
        {"keys", keyCountAt, 0x80000000u},
        {"keys", keyCountAt, 3},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        put_u32(&damaged, c.at, c.value);
        ASSERT_TRUE(save_data("scaliheart/damaged.zqs", damaged));
        // Captured only to keep the loader's messages out of the test log.
        testing::internal::CaptureStdout();
        Scene* scene = scene_load(device, "scaliheart/damaged.zqs");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(scene, nullptr) << c.what << " = " << c.value;
        scene_free(scene);
        EXPECT_EQ(gfx_live_object_count(), 1) << c.what;
    }
    // The table may be any size from the objects up, larger than the file too:
    // the entries past the objects take no bytes and no memory. (An entry
    // each for 2^32 - 1 would be 64 GiB.)
    for (uint32_t targets : {2u, 3u, uint32_t(bytes.size()), 0x10000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> larger = bytes;
        put_u32(&larger, 4, targets);
        ASSERT_TRUE(save_data("scaliheart/larger.zqs", larger));
        Scene* scene = scene_load(device, "scaliheart/larger.zqs");
        ASSERT_NE(scene, nullptr) << targets;
        EXPECT_EQ(scene->targetCount, targets);
        // The mesh (id 2) and the camera (id 1) keep their entries; id 0 is
        // an unfilled entry exactly when there are more entries than objects.
        const SceneTarget* mesh = scene_find_target(scene, 2);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->object, scene->meshes[0]);
        EXPECT_EQ(scene->tracks[0]->target, &scene->meshes[0]->position.x) << targets;
        const SceneTarget* zero = scene_find_target(scene, 0);
        // With exactly two entries, both are filled, so no entry answers for id 0.
        EXPECT_EQ(zero != nullptr, targets > 2) << targets;
        if (zero) {
            EXPECT_EQ(zero->kind, uint32_t(TARGET_NONE));
        }
        scene_free(scene);
    }
}

// The first mesh loads and makes buffers, then the second is missing; both must be gone after the
// refusal.
TEST_F(SceneLoad, MeshThatFailsReleasesTheEarlierOnes) {
    ASSERT_TRUE(save_quad("a.zqo", 1, 0, ""));
    const ZqSceneMesh meshes[2] = {{1, "a.zqo"}, {2, "missing.zqo"}};
    ZqScene written = {};
    written.meshCount = 2, written.meshes = meshes;
    ASSERT_TRUE(save_scene("broken.zqs", written));
    EXPECT_EQ(scene_load(device, "broken.zqs"), nullptr);
    EXPECT_EQ(gfx_live_object_count(), 1);
}

}  // namespace

// The writer refuses exactly the names whose path, joined to the folder the
// file is saved in, would not fit the loader's buffer; at the limit the file
// loads and the loader looks for the whole name.
TEST_F(SceneLoad, WriterAndLoadersAgreeOnNamesAtTheLimit) {
    // A scene's mesh path: folder + name + terminator in 240 bytes.
    const std::string meshAtLimit(239 - 4, 'm');
    // "set/" + 236 characters is 240, one past the 239 that fit with the terminator.
    const std::string meshPastLimit(240 - 4, 'm');
    ASSERT_TRUE(save_bare_mesh("set/" + meshAtLimit, 1, 2, 3, 1));
    ZqSceneMesh entry{1, meshAtLimit.c_str()};
    ZqScene scene = {};
    scene.meshCount = 1, scene.meshes = &entry;
    // The writer joins names to this folder when checking lengths, so it must match where the file
    // is saved.
    scene.folder = "set/";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zq_write_scene(&scene, &bytes));
    ASSERT_TRUE(save_data("set/limit.zqs", bytes));
    Scene* loaded = scene_load(device, "set/limit.zqs");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->meshes[0]->position.y, 2.0f);
    scene_free(loaded);
    entry.file = meshPastLimit.c_str();
    // A refused write leaves the output vector empty.
    EXPECT_FALSE(zq_write_scene(&scene, &bytes));
    EXPECT_TRUE(bytes.empty());
    // The same name is fine for a scene at the data root: the folder counts.
    scene.folder = nullptr;
    // At the root, 236 characters plus the terminator fit in 240.
    EXPECT_TRUE(zq_write_scene(&scene, &bytes));

    // A mesh's material path and a material's texture paths: 256 bytes.
    const std::string nameAtLimit(255 - 4, 'n');
    // "set/" + 252 is 256 characters, which needs 257 bytes, one too many.
    const std::string namePastLimit(256 - 4, 'n');
    TestQuad quad;
    // "set/" + 251 = 255 characters plus the terminator is exactly 256 bytes.
    make_quad(&quad, 1, 0, nameAtLimit.c_str());
    quad.mesh.folder = "set/";
    ASSERT_TRUE(zq_write_mesh(&quad.mesh, &bytes));
    ASSERT_TRUE(save_data("set/quad.zqo", bytes));
    testing::internal::CaptureStdout();
    Mesh* mesh = mesh_load(device, "set/quad.zqo");
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->subsets[0].materialNameTooLong, 0);
    // The log shows the full joined name, so the loader used the whole name.
    EXPECT_EQ(log, "*** LOADING MATERIAL: set/" + nameAtLimit + "\n");
    mesh_free(mesh);
    // Changed in place on the quad's subset and written again.
    quad.subset.material = namePastLimit.c_str();
    EXPECT_FALSE(zq_write_mesh(&quad.mesh, &bytes));

    ZqMaterial paint = {};
    paint.folder = "set/";
    paint.illuminationTexture = nameAtLimit.c_str();
    ASSERT_TRUE(zq_write_material(&paint, &bytes));
    ASSERT_TRUE(save_data("set/paint.zqm", bytes));
    testing::internal::CaptureStdout();
    Material* material = material_get(device, "set/paint.zqm");
    // Captured only to drop the material's loading message.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->textureNamesTooLong, 0u);
    paint.illuminationTexture = namePastLimit.c_str();
    EXPECT_FALSE(zq_write_material(&paint, &bytes));
    // An empty folder leaves the 252-character name at 253 bytes with its terminator, within 256.
    paint.folder = "";
    EXPECT_TRUE(zq_write_material(&paint, &bytes));
}
