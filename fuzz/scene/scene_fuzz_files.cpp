/*
 * Writes the mesh and material files the scene fuzzer's scenes name, and builds its seed scenes in
 * memory. Writing happens once, before fuzzing, and the seeds are returned as byte buffers for the
 * seed tool to save.
 */
#include "fuzz/scene/scene_fuzz_files.h"

#include <sys/stat.h>

#include "tools/zq/zq_writer.h"

static bool save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return zq_save(bytes, path.c_str());
}

bool scene_fuzz_write_meshes(const std::string& folder)
{
    // Makes every folder prefix that ends before a slash, in order. For example, "/tmp/x/data/fz/"
    // tries "", "/tmp", "/tmp/x", "/tmp/x/data" and "/tmp/x/data/fz". Errors are ignored, so
    // folders that already exist do no harm; the last folder is made only because the name ends
    // with "/".
    for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0755);
    ZqMaterial material = {};
    material.diffuse[0] = material.diffuse[1] = material.diffuse[2] = 1;
    material.additive = 1;
    const ZqVertex vertices[4] = {{{-1, 0, -1}, {0, 1, 0}, 0, 0},
                                  {{1, 0, -1}, {0, 1, 0}, 1, 0},
                                  {{1, 0, 1}, {0, 1, 0}, 1, 1},
                                  {{-1, 0, 1}, {0, 1, 0}, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The first triangle draws with a.zqm, the second with no material name.
    const ZqSubset subsets[2] = {{"a.zqm", 1, indices}, {"", 1, indices + 3}};
    ZqMesh quad = {};
    quad.rotation[3] = 1;
    quad.scale[0] = quad.scale[1] = quad.scale[2] = 1;
    quad.vertexCount = 4;
    quad.vertices = vertices;
    quad.subsetCount = 2;
    quad.subsets = subsets;
    // No vertices or subsets, only a transform with scale 2.
    ZqMesh bare = {};
    bare.rotation[3] = 1;
    bare.scale[0] = bare.scale[1] = bare.scale[2] = 2;
    std::vector<uint8_t> bytes;
    // The chain stops at the first failure, so true means all three files were written.
    return zq_write_material(&material, &bytes) && save(folder + "a.zqm", bytes) &&
           zq_write_mesh(&quad, &bytes) && save(folder + "a.zqo", bytes) && zq_write_mesh(&bare, &bytes) &&
           save(folder + "b.zqo", bytes);
}

std::vector<std::vector<uint8_t>> scene_fuzz_seeds(void)
{
    std::vector<std::vector<uint8_t>> seeds;
    // Ids 1 and 2 name a.zqo and b.zqo; the camera is id 3 and the lights are 4 and 2.
    const ZqSceneMesh meshes[2] = {{1, "a.zqo"}, {2, "b.zqo"}};
    ZqCamera camera = {3, {0, 5, 0}, {0, 0, 0, 1}, {1, 1, 1}, 60, 1, 100, 1, {0.2f, 0.4f, 0.6f}, 10, 50};
    const ZqLight lights[2] = {{4, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}}, {2, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}};
    // From the array sizes and key counts: two keys of four floats for position, two of five for
    // rotation, two of eleven for the combined channel, and two of two for each scalar channel.
    const float position[] = {0, 0, 0, 0, 1, 1, 2, 3};
    const float rotation[] = {0, 0, 0, 0, 1, 2, 0, 0, 0.7f, 0.7f};
    const float both[] = {0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 3, 4, 5, 6, 0, 1, 0, 0, 0, 0, 0};
    const float scalar[] = {0, 45, 1, 90};
    const float times[] = {0, 1, 2};
    const ZqTrack tracks[] = {
        {1, ZQ_CHANNEL_POSITION, 2, position}, {1, ZQ_CHANNEL_ROTATION, 2, rotation},
        {3, ZQ_CHANNEL_POSITION_ROTATION, 2, both}, {3, ZQ_CHANNEL_FOV, 2, scalar},
        {3, ZQ_CHANNEL_FOG_START, 2, scalar}, {3, ZQ_CHANNEL_FOG_END, 2, scalar},
        {4, ZQ_CHANNEL_POSITION, 2, position}, {4, ZQ_CHANNEL_ROTATION, 3, times},
        {2, ZQ_CHANNEL_POSITION, 2, position},  // the light shares id 2 with a mesh
        {1, 9, 3, times},
    };
    ZqScene scene = {};
    scene.clearColor[0] = 0.5f;
    scene.ambientColor[2] = 0.25f;
    scene.meshCount = 2, scene.meshes = meshes;
    scene.cameraCount = 1, scene.cameras = &camera;
    scene.lightCount = 2, scene.lights = lights;
    scene.loopStart = 0, scene.loopEnd = 2;
    scene.trackCount = sizeof tracks / sizeof tracks[0], scene.tracks = tracks;
    std::vector<uint8_t> bytes;
    // A scene the writer refuses is left out, so fewer than five seeds can come back.
    if (zq_write_scene(&scene, &bytes)) seeds.push_back(bytes);
    // Second seed: the same scene with a target table padded to 9 and the loop shrunk to a single
    // point, 1 to 1.
    scene.targetCount = 9;  // padded table
    scene.loopStart = scene.loopEnd = 1;
    if (zq_write_scene(&scene, &bytes)) seeds.push_back(bytes);
    scene.targetCount = 0;
    // Third seed: the objects without any track.
    scene.trackCount = 0;  // no tracks
    if (zq_write_scene(&scene, &bytes)) seeds.push_back(bytes);
    ZqScene empty = {};
    if (zq_write_scene(&empty, &bytes)) seeds.push_back(bytes);
    // Last seed: one mesh and only the first track, its position on id 1.
    ZqScene one = {};
    one.meshCount = 1, one.meshes = meshes;
    one.trackCount = 1, one.tracks = tracks;
    if (zq_write_scene(&one, &bytes)) seeds.push_back(bytes);
    return seeds;
}
