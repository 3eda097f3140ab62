// Meshes: one object of a scene, with its transform, its vertices (in memory
// and in a vertex buffer) and its subsets, each a run of triangles sharing one
// material, with its own index buffer.
//
//   Mesh* mesh = mesh_load(device, "heartcube/cube.zqo");
//   ... tracks write mesh->position / rotation / scale, then world is rebuilt ...
//   mesh_draw(device, mesh, 0);   // solid subsets and subsets without material
//   mesh_draw(device, mesh, 1);   // additive subsets, after every solid one
//   mesh_free(mesh);
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "scene/math3d.h"

// 32 bytes: the same layout in the file, in memory and in the vertex buffer.
struct MeshVertex {
    Vector3 position;
    Vector3 normal;
    float u;
    float v;
};

#define MESH_FVF (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)

struct MeshSubset {
    Material* material;  // shared through the material cache; may be null
    uint32_t triangleCount;
    uint16_t* indices;   // 3 per triangle
    GfxIndexBuffer* indexBuffer;  // null for a subset without triangles
    int32_t materialNameTooLong;  // 1: the stored name did not fit the 256-byte path, so no material
};

struct Mesh {
    int32_t dirty;  // vertices changed since they were last copied to the buffer
    Matrix4 world;  // scale * rotation * translation
    // Tracks write these ten floats in place: position, then rotation, then scale.
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
    uint32_t frameCount;
    float* framePositions;  // frameCount * vertexCount * 3
    uint32_t vertexCount;
    MeshVertex* vertices;
    GfxVertexBuffer* vertexBuffer;  // null for a mesh without vertices
    uint32_t subsetCount;
    MeshSubset* subsets;
};

// Null for a missing or malformed file or a failed device call: counts the
// file's bytes cannot back and indices at or past the vertex count refuse the
// mesh. A material name too long for the path buffer is a material not found:
// that subset has none.
Mesh* mesh_load(GfxDevice* device, const char* path);

// Pass 0 draws the subsets whose material is not additive and those without a
// material; pass n draws the subsets whose material's additive equals n.
// Uploads the vertices first (with fresh normals) when dirty is set.
void mesh_draw(GfxDevice* device, Mesh* mesh, int32_t pass);

// Area-weighted, unnormalised vertex normals from the triangles.
void mesh_compute_normals(Mesh* mesh);

// Rebuilds world from position, rotation and scale.
void mesh_update_world(Mesh* mesh);

void mesh_free(Mesh* mesh);
