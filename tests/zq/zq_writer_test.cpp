// The writer's own layout and refusals; the loaders' tests read its files back.
#include "tools/zq/zq_writer.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

// Little-endian; each byte is widened to uint32_t before its shift.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// memcpy moves the 32 bits into a float, without casting a pointer to another type.
float f32_at(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t bits = u32_at(bytes, offset);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// Material layout from these offsets: "ZQM0", ambient at 4, diffuse at 16, specular at 28 (three
// floats each), specular level at 40, glossiness at 44, the three flags at 48, 52 and 56, and the
// texture names from 60.
TEST(ZqWriter, MaterialFieldsSitAtTheirOffsets) {
    ZqMaterial material = {};
    material.ambient[0] = 0.25f;
    material.diffuse[2] = 0.75f;
    material.specular[1] = 0.5f;
    material.specularLevel = 2.0f;
    material.glossiness = 30.0f;
    material.twoSided = 1;
    material.reserved = 7;
    material.additive = 1;
    material.diffuseTexture = "d.png";
    material.illuminationTexture = "i.png";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zq_write_material(&material, &bytes));
    EXPECT_EQ(0, memcmp(bytes.data(), "ZQM0", 4));
    EXPECT_FLOAT_EQ(0.25f, f32_at(bytes, 4));
    EXPECT_FLOAT_EQ(0.75f, f32_at(bytes, 24));
    EXPECT_FLOAT_EQ(0.5f, f32_at(bytes, 32));
    EXPECT_FLOAT_EQ(2.0f, f32_at(bytes, 40));
    EXPECT_FLOAT_EQ(30.0f, f32_at(bytes, 44));
    EXPECT_EQ(1u, u32_at(bytes, 48));
    EXPECT_EQ(7u, u32_at(bytes, 52));
    EXPECT_EQ(1u, u32_at(bytes, 56));
    // Three names follow, the missing reflection texture as an empty string.
    const char expected[] = "d.png\0\0i.png";
    // sizeof counts the literal's final NUL: 5 + 1 + 1 + 5 + 1 = 13, so the record ends at 73 with
    // each name NUL-terminated.
    ASSERT_EQ(60 + sizeof expected, bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data() + 60, expected, sizeof expected));
}

// The fixed part: position from 4, rotation (four floats) from 16 and scale from 32; a mesh with
// no vertices, frames or subsets is exactly these 48 bytes.
TEST(ZqWriter, MeshLayoutAndTransformOnlyMesh) {
    ZqMesh bare = {};
    bare.position[1] = 2.0f;
    bare.rotation[3] = 1.0f;
    bare.scale[2] = 3.0f;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zq_write_mesh(&bare, &bytes));
    ASSERT_EQ(48u, bytes.size());
    EXPECT_FLOAT_EQ(2.0f, f32_at(bytes, 8));
    EXPECT_FLOAT_EQ(1.0f, f32_at(bytes, 28));
    EXPECT_FLOAT_EQ(3.0f, f32_at(bytes, 40));

    // Each vertex takes 32 bytes: position 12, normal 12, then u and v at +24 and +28.
    ZqVertex vertices[3] = {{{0, 0, 0}, {0, 0, 1}, 0, 0}, {{1, 0, 0}, {0, 0, 1}, 1, 0}, {{0, 1, 0}, {0, 0, 1}, 0, 1}};
    const uint16_t indices[3] = {0, 1, 2};
    const float frames[9] = {9, 9, 9, 8, 8, 8, 7, 7, 7};
    ZqSubset subset = {"m.zqm", 1, indices};
    ZqMesh mesh = bare;
    mesh.vertexCount = 3;
    mesh.vertices = vertices;
    mesh.frameCount = 1;
    mesh.framePositions = frames;
    mesh.subsetCount = 1;
    mesh.subsets = &subset;
    // The same vector is reused; the exact size check at the end shows that the second write does
    // not keep the first write's 48 bytes.
    ASSERT_TRUE(zq_write_mesh(&mesh, &bytes));
    // 48 + 32 * 3 = 144, where the frame count is written.
    const size_t afterVertices = 48 + 32 * 3;
    EXPECT_FLOAT_EQ(1.0f, f32_at(bytes, 48 + 32 + 0));   // vertex 1's x
    EXPECT_FLOAT_EQ(1.0f, f32_at(bytes, 48 + 64 + 28));  // vertex 2's v
    EXPECT_EQ(1u, u32_at(bytes, afterVertices));
    // One frame holds three floats for each of the three vertices, 36 bytes, so the subset count
    // follows at 184.
    EXPECT_EQ(1u, u32_at(bytes, afterVertices + 4 + 36));  // subset count after one frame
    const size_t subsetAt = afterVertices + 4 + 36 + 4;
    EXPECT_EQ(0, memcmp(bytes.data() + subsetAt, "m.zqm", 6));
    EXPECT_EQ(1u, u32_at(bytes, subsetAt + 6));
    // The subset takes a 6-byte NUL-terminated name, a 4-byte count of one triangle and three
    // uint16_t indices: 16 bytes.
    EXPECT_EQ(subsetAt + 10 + 6, bytes.size());
    // The low byte of the third index, 2, at subsetAt + 10 + 4.
    EXPECT_EQ(2, bytes[subsetAt + 14]);
}

// Index 2 is past the two vertices, so the mesh is refused and bytes is left empty; texture names
// pass at 255 characters and fail at 256; a scene is refused when its target count is below its
// two meshes or when a track names an id that none of them carries.
TEST(ZqWriter, RefusesWhatTheLoadersWouldRefuse) {
    std::vector<uint8_t> bytes;
    ZqVertex vertices[2] = {};
    const uint16_t pastTheEnd[3] = {0, 1, 2};
    ZqSubset subset = {"m.zqm", 1, pastTheEnd};
    ZqMesh mesh = {};
    mesh.vertexCount = 2;
    mesh.vertices = vertices;
    mesh.subsetCount = 1;
    mesh.subsets = &subset;
    EXPECT_FALSE(zq_write_mesh(&mesh, &bytes));
    EXPECT_TRUE(bytes.empty());

    std::string longName(255, 'a');
    ZqMaterial material = {};
    material.diffuseTexture = longName.c_str();
    EXPECT_TRUE(zq_write_material(&material, &bytes));
    longName.push_back('a');
    material.diffuseTexture = longName.c_str();
    EXPECT_FALSE(zq_write_material(&material, &bytes));

    ZqSceneMesh meshes[2] = {{1, "a.zqo"}, {2, "b.zqo"}};
    ZqScene scene = {};
    scene.meshCount = 2;
    scene.meshes = meshes;
    scene.targetCount = 1;
    EXPECT_FALSE(zq_write_scene(&scene, &bytes));
    scene.targetCount = 2;
    const float keys[4] = {0, 1, 2, 3};
    ZqTrack orphan = {5, ZQ_CHANNEL_POSITION, 1, keys};
    scene.trackCount = 1;
    scene.tracks = &orphan;
    EXPECT_FALSE(zq_write_scene(&scene, &bytes));
    orphan.targetId = 2;
    EXPECT_TRUE(zq_write_scene(&scene, &bytes));
}

// The value floats per key depend on the kind of object the id names and on the channel; 0 means
// bare times, and -1 means no object has the id, as for id 4.
TEST(ZqWriter, TrackValueSizesFollowTheBinding) {
    ZqSceneMesh meshes[1] = {{1, "a.zqo"}};
    ZqCamera cameras[1] = {};
    cameras[0].id = 2;
    ZqLight lights[1] = {};
    lights[0].id = 3;
    ZqScene scene = {};
    scene.meshCount = 1;
    scene.meshes = meshes;
    scene.cameraCount = 1;
    scene.cameras = cameras;
    scene.lightCount = 1;
    scene.lights = lights;
    struct Case {
        int32_t id;
        uint32_t channel;
        int floats;
    } cases[] = {
        {1, 0, 3}, {1, 1, 4}, {1, 4, 10}, {1, 5, 0}, {1, 2, 0},
        {2, 0, 3}, {2, 1, 4}, {2, 4, 10}, {2, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 0},
        {3, 0, 3}, {3, 1, 0}, {3, 4, 10}, {3, 5, 0},
        {4, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.floats, zq_track_value_floats(&scene, c.id, c.channel)) << c.id << "/" << c.channel;
    }
    // A light sharing the mesh's id is later in the table and wins.
    lights[0].id = 1;
    // The mesh would give 4 floats for channel 1; the light answers 0.
    EXPECT_EQ(0, zq_track_value_floats(&scene, 1, 1));
    // Unfilled entries carry id 0 and bind nothing, after every object.
    cameras[0].id = 0;
    // With four targets and three objects, the fourth entry is unfilled with id 0 and comes after
    // the camera now carrying id 0, so id 0 binds nothing.
    scene.targetCount = 4;
    EXPECT_EQ(0, zq_track_value_floats(&scene, 0, 0));
    scene.targetCount = 0;
    // Without the extra entry, id 0 finds the camera, whose channel 0 has 3 floats.
    EXPECT_EQ(3, zq_track_value_floats(&scene, 0, 0));
}

TEST(ZqWriter, SceneLayoutPutsKeysAfterTheirTrackHeader) {
    ZqSceneMesh meshes[1] = {{7, "heart.zqo"}};
    ZqCamera camera = {};
    camera.id = 8;
    camera.fov = 60.0f;
    camera.fogEnd = 90.0f;
    const float fovKeys[4] = {0.0f, 50.0f, 1.0f, 70.0f};
    const float bareTimes[2] = {0.5f, 1.5f};
    ZqTrack tracks[2] = {{8, ZQ_CHANNEL_FOV, 2, fovKeys}, {7, 2, 2, bareTimes}};
    ZqScene scene = {};
    scene.clearColor[0] = 1.0f;
    scene.meshCount = 1;
    scene.meshes = meshes;
    scene.cameraCount = 1;
    scene.cameras = &camera;
    scene.loopStart = 0.25f;
    scene.loopEnd = 4.0f;
    scene.trackCount = 2;
    scene.tracks = tracks;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zq_write_scene(&scene, &bytes));
    EXPECT_EQ(2u, u32_at(bytes, 4));
    EXPECT_FLOAT_EQ(1.0f, f32_at(bytes, 8));
    EXPECT_EQ(1u, u32_at(bytes, 32));
    EXPECT_EQ(7u, u32_at(bytes, 36));
    // The mesh record is its id at 36, then "heart.zqo" with its NUL, 10 bytes, so the camera
    // count sits at 50.
    const size_t cameras = 40 + 10;
    EXPECT_EQ(1u, u32_at(bytes, cameras));
    EXPECT_FLOAT_EQ(60.0f, f32_at(bytes, cameras + 4 + 44));
    EXPECT_FLOAT_EQ(90.0f, f32_at(bytes, cameras + 4 + 76));
    // One 80-byte camera record, then a 4-byte count for the scene's zero lights, then the
    // animation block.
    const size_t animation = cameras + 4 + 80 + 4;
    EXPECT_FLOAT_EQ(0.25f, f32_at(bytes, animation));
    EXPECT_EQ(2u, u32_at(bytes, animation + 8));
    // The track count sits at animation + 8, and the first track header at + 12.
    const size_t fovTrack = animation + 12;
    // Each key of the fov track is a time and one value, so the second key's value sits 12 bytes
    // into the keys.
    EXPECT_FLOAT_EQ(70.0f, f32_at(bytes, fovTrack + 12 + 12));
    // The fov track takes a 12-byte header and 2 keys of 8 bytes each.
    const size_t bareTrack = fovTrack + 12 + 16;
    EXPECT_EQ(2u, u32_at(bytes, bareTrack + 4));
    EXPECT_FLOAT_EQ(1.5f, f32_at(bytes, bareTrack + 12 + 4));
    // Channel 2 of a mesh carries no values, so its two keys are 4-byte times and the file ends 8
    // bytes after the header.
    EXPECT_EQ(bareTrack + 12 + 8, bytes.size());
}
