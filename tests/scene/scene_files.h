// Scene, mesh and material files for the scene tests, made with the writer
// library under data/ of the working directory (a ScratchDir).
#ifndef PLENIVAR_TESTS_SCENE_SCENE_FILES_H
#define PLENIVAR_TESTS_SCENE_SCENE_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/zq/zq_writer.h"

// Writes bytes to data/NAME, making the folders on the way.
bool save_data(const std::string& name, const std::vector<uint8_t>& bytes);

bool save_scene(const std::string& name, const ZqScene& scene);
bool save_material(const std::string& name, const ZqMaterial& material);

// A square of side 2 * half in the plane y = planeY (mesh space), facing +y,
// front-facing (clockwise) from that side, two triangles, one subset with the
// given material name ("" for none).
struct TestQuad {
    ZqVertex vertices[4];
    uint16_t indices[6];
    ZqSubset subset;
    ZqMesh mesh;
};
void make_quad(TestQuad* quad, float half, float planeY, const char* material);
bool save_quad(const std::string& name, float half, float planeY, const char* material);

// A transform-only mesh file with the given position and scale.
bool save_bare_mesh(const std::string& name, float x, float y, float z, float scale);

// A mesh of `subsets` subsets, subset s drawing triangleCounts[s] triangles of
// one shared triangle with material names[s].
bool save_subset_mesh(const std::string& name, const std::vector<uint32_t>& triangleCounts,
                      const std::vector<std::string>& names);

ZqCamera test_camera(int32_t id);  // at the origin, unrotated, scale 1, fov 90, 1..1000, no fog
ZqLight test_light(int32_t id, float x, float y, float z);

#endif
