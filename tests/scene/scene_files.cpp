/*
 * Writes the scene, material and mesh files that scene tests load, all under data/, through the zq
 * format writer and zq_save. The mesh helpers build small geometry with an identity rotation
 * quaternion (w = 1) and unit scale, and encode it in memory first. save_data then creates each
 * directory on the path before saving, so a name may contain subdirectories.
 */
#include "tests/scene/scene_files.h"

#include <string.h>
#include <sys/stat.h>

bool save_data(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = "data/" + name;
    // Search starts at index 0, so the first prefix made is "data" itself, then any subdirectories
    // in name.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    return zq_save(bytes, path.c_str());
}

bool save_scene(const std::string& name, const ZqScene& scene)
{
    std::vector<uint8_t> bytes;
    // The && stops at a failed encode, so nothing is written for bad input.
    return zq_write_scene(&scene, &bytes) && save_data(name, bytes);
}

bool save_material(const std::string& name, const ZqMaterial& material)
{
    std::vector<uint8_t> bytes;
    return zq_write_material(&material, &bytes) && save_data(name, bytes);
}

void make_quad(TestQuad* quad, float half, float planeY, const char* material)
{
    // Corners of a square in the plane y = planeY, centred on the y axis.
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (int i = 0; i < 4; i++) {
        ZqVertex& v = quad->vertices[i];
        // Texture coordinates come from the corner index bits: u = i & 1, v = i >> 1, so corner 3
        // gets (1, 1).
        v = ZqVertex{{corners[i][0], planeY, corners[i][1]}, {0, 1, 0}, float(i & 1), float(i >> 1)};
    }
    // Clockwise seen from +y, the side the normal faces: front-facing there.
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    memcpy(quad->indices, indices, sizeof indices);
    // The subset and mesh point into quad's own arrays, so the TestQuad must stay in place while
    // mesh is used; a copy would still point at the original.
    quad->subset = ZqSubset{material, 2, quad->indices};
    quad->mesh = ZqMesh{};
    quad->mesh.rotation[3] = 1;
    quad->mesh.scale[0] = quad->mesh.scale[1] = quad->mesh.scale[2] = 1;
    quad->mesh.vertexCount = 4;
    quad->mesh.vertices = quad->vertices;
    quad->mesh.subsetCount = 1;
    quad->mesh.subsets = &quad->subset;
}

bool save_quad(const std::string& name, float half, float planeY, const char* material)
{
    TestQuad quad;
    make_quad(&quad, half, planeY, material);
    std::vector<uint8_t> bytes;
    return zq_write_mesh(&quad.mesh, &bytes) && save_data(name, bytes);
}

bool save_bare_mesh(const std::string& name, float x, float y, float z, float scale)
{
    // Only a transform with no vertices or subsets, for tests that need just a placed mesh.
    ZqMesh mesh = {};
    mesh.position[0] = x;
    mesh.position[1] = y;
    mesh.position[2] = z;
    mesh.rotation[3] = 1;
    mesh.scale[0] = mesh.scale[1] = mesh.scale[2] = scale;
    std::vector<uint8_t> bytes;
    return zq_write_mesh(&mesh, &bytes) && save_data(name, bytes);
}

bool save_subset_mesh(const std::string& name, const std::vector<uint32_t>& triangleCounts,
                      const std::vector<std::string>& names)
{
    const ZqVertex vertices[3] = {
        {{0, 0, 0}, {0, 1, 0}, 0, 0}, {{1, 0, 0}, {0, 1, 0}, 1, 0}, {{0, 0, 1}, {0, 1, 0}, 0, 1}};
    // Each subset's index vector must outlive zq_write_mesh, since subsets hold raw pointers into
    // them and into names; names needs at least as many entries as triangleCounts.
    std::vector<std::vector<uint16_t>> indices(triangleCounts.size());
    std::vector<ZqSubset> subsets(triangleCounts.size());
    for (size_t s = 0; s < triangleCounts.size(); s++) {
        // Each subset repeats the same triangle 0, 1, 2, so a count of 3 gives indices
        // {0,1,2,0,1,2,0,1,2}; a count of 0 leaves the list empty.
        for (uint32_t t = 0; t < triangleCounts[s]; t++)
            indices[s].insert(indices[s].end(), {0, 1, 2});
        subsets[s] = ZqSubset{names[s].c_str(), triangleCounts[s], indices[s].data()};
    }
    ZqMesh mesh = {};
    mesh.rotation[3] = 1;
    mesh.scale[0] = mesh.scale[1] = mesh.scale[2] = 1;
    mesh.vertexCount = 3;
    mesh.vertices = vertices;
    mesh.subsetCount = uint32_t(subsets.size());
    mesh.subsets = subsets.data();
    std::vector<uint8_t> bytes;
    return zq_write_mesh(&mesh, &bytes) && save_data(name, bytes);
}

ZqCamera test_camera(int32_t id)
{
    ZqCamera camera = {};
    camera.id = id;
    // Identity rotation and unit scale, a 90 degree field of view and a 1 to 1000 depth range.
    camera.rotation[3] = 1;
    camera.scale[0] = camera.scale[1] = camera.scale[2] = 1;
    camera.fov = 90;
    camera.zNear = 1;
    camera.zFar = 1000;
    return camera;
}

ZqLight test_light(int32_t id, float x, float y, float z)
{
    ZqLight light = {};
    light.id = id;
    light.position[0] = x;
    light.position[1] = y;
    light.position[2] = z;
    light.rotation[3] = 1;
    light.scale[0] = light.scale[1] = light.scale[2] = 1;
    return light;
}
