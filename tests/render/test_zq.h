// Material and mesh files for the render tests, written with the format
// writer so every file a test loads is one the tools could have made.
#ifndef PLENIVAR_TESTS_RENDER_TEST_ZQ_H
#define PLENIVAR_TESTS_RENDER_TEST_ZQ_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/render/test_png.h"
#include "tools/zq/zq_writer.h"

// A material with the given flags and texture names, colours zero.
inline ZqMaterial test_zq_material(int32_t additive, int32_t twoSided, const char* diffuse = nullptr,
                                   const char* reflection = nullptr, const char* illumination = nullptr) {
    ZqMaterial m = {};
    m.additive = additive;
    m.twoSided = twoSided;
    m.diffuseTexture = diffuse;
    m.reflectionTexture = reflection;
    m.illuminationTexture = illumination;
    return m;
}

inline std::vector<uint8_t> test_zq_material_bytes(const ZqMaterial& material) {
    std::vector<uint8_t> bytes;
    zq_write_material(&material, &bytes);
    return bytes;
}

inline std::vector<uint8_t> test_zq_mesh_bytes(const ZqMesh& mesh) {
    std::vector<uint8_t> bytes;
    zq_write_mesh(&mesh, &bytes);
    return bytes;
}

// Writes the material under data/path; true on success.
inline bool test_zq_write_material(const std::string& path, const ZqMaterial& material) {
    const std::vector<uint8_t> bytes = test_zq_material_bytes(material);
    return !bytes.empty() && test_file_write("data/" + path, bytes);
}

inline bool test_zq_write_mesh(const std::string& path, const ZqMesh& mesh) {
    const std::vector<uint8_t> bytes = test_zq_mesh_bytes(mesh);
    return !bytes.empty() && test_file_write("data/" + path, bytes);
}

// A mesh at the origin, unscaled and unrotated.
inline ZqMesh test_zq_mesh(uint32_t vertexCount, const ZqVertex* vertices, uint32_t subsetCount,
                           const ZqSubset* subsets) {
    ZqMesh mesh = {};
    mesh.rotation[3] = 1.0f;
    mesh.scale[0] = mesh.scale[1] = mesh.scale[2] = 1.0f;
    mesh.vertexCount = vertexCount;
    mesh.vertices = vertices;
    mesh.subsetCount = subsetCount;
    mesh.subsets = subsets;
    return mesh;
}

// Overwrites four bytes at offset with a little-endian value (for files a
// test damages on purpose).
inline void test_put_u32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

#endif
