/*
 * Tests how meshes load from files, draw with a null graphics device, compute normals, build their
 * world matrix and reject damaged input. Each test runs in a fresh scratch directory against a
 * 640×480 null device. The fixture records the live device-object count after device creation as
 * the baseline, so tests can show that loads and frees leave nothing behind. TearDown releases the
 * material and texture caches and the device, then requires zero live objects. Files written as
 * "data/<name>" are loaded by "<name>". The draw helper returns only the draws that one mesh_draw
 * call added to the null device's log.
 */
#include "render/mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx_null.h"
#include "render/texture_table.h"
#include "tests/render/test_gfx.h"
#include "tests/render/test_png.h"
#include "tests/render/test_zq.h"

namespace {

// Three corners of a right triangle in the z = 0 plane and a fourth vertex
// no triangle uses.
const ZqVertex kCorners[4] = {
    {{0, 0, 0}, {9, 9, 9}, 0, 0},
    {{1, 0, 0}, {9, 9, 9}, 1, 0},
    {{0, 1, 0}, {9, 9, 9}, 0, 1},
    {{5, 5, 5}, {9, 9, 9}, 1, 1},
};
// Drawing a subset records its triangle count as the primitive count. Repeating one triangle 1, 2
// or 4 times therefore lets later tests tell subsets apart, and the doubled copy doubles that
// triangle's normal.
const uint16_t kTriangle[3] = {0, 1, 2};
const uint16_t kTwoTriangles[6] = {0, 1, 2, 0, 1, 2};
const uint16_t kFourTriangles[12] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};

class MeshTest : public ::testing::Test {
protected:
    // The baseline is read after the device exists, so it counts the device itself and every later
    // comparison covers only what the test made.
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        ASSERT_FALSE(gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device)));
        baseline = gfx_live_object_count();
    }
    void TearDown() override {
        // Failure injection is switched off before anything is released, so a test that left it on
        // cannot turn the cleanup calls into failures.
        gfx_debug_fail_resources_after(-1);
        material_release_all();
        texture_release_all();
        if (device) gfx_release(device);
        // Zero, not the baseline: once the device is gone too, every object any test made must
        // have been released.
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // Loads quietly: material loads print a line each.
    Mesh* load(const char* path) {
        // The capture is always ended, even when the output is discarded, so the next
        // CaptureStdout starts clean.
        testing::internal::CaptureStdout();
        Mesh* mesh = mesh_load(device, path);
        testing::internal::GetCapturedStdout();
        return mesh;
    }

    // The null device keeps a growing log of draws. The count before and after one mesh_draw marks
    // the slice this call added, for example entries 3 and 4 when the count goes from 3 to 5.
    std::vector<GfxNullDraw> draws_of(Mesh* mesh, int32_t pass) {
        int before = 0;
        gfx_null_draws(device, &before);
        mesh_draw(device, mesh, pass);
        int after = 0;
        // The log pointer is read after the draw, so it covers the entries just added.
        const GfxNullDraw* all = gfx_null_draws(device, &after);
        return std::vector<GfxNullDraw>(all + before, all + after);
    }

    // The device's own bindings keep buffers alive after their last release.
    void unbind() {
        // After mesh_free the device can still hold the last vertex and index buffers bound.
        // Clearing both lets the live count drop back to the baseline.
        gfx_set_stream_source(device, 0, nullptr, 0, 0);
        gfx_set_indices(device, nullptr);
    }

    ScratchDir scratch;
    GfxDevice* device = nullptr;
    int baseline = 0;
};

// A mesh with no vertices loads as a transform alone: no buffers, no subsets, no frames and no
// device objects.
TEST_F(MeshTest, MeshWithoutVerticesIsABareTransform) {
    ZqMesh file = test_zq_mesh(0, nullptr, 0, nullptr);
    file.position[0] = 4.0f;
    const std::vector<uint8_t> bytes = test_zq_mesh_bytes(file);
    // The fixed fields end with the vertex count at offset 44, and a file with no vertices ends
    // right after it.
    ASSERT_EQ(bytes.size(), 48u);
    ASSERT_TRUE(test_file_write("data/empty.zqo", bytes));
    Mesh* mesh = load("empty.zqo");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 0u);
    EXPECT_EQ(mesh->vertices, nullptr);
    EXPECT_EQ(mesh->vertexBuffer, nullptr);
    EXPECT_EQ(mesh->subsetCount, 0u);
    EXPECT_EQ(mesh->subsets, nullptr);
    EXPECT_EQ(mesh->frameCount, 0u);
    EXPECT_EQ(mesh->framePositions, nullptr);
    EXPECT_EQ(gfx_live_object_count(), baseline);

    // Whatever was current before, drawing sets the mesh's transform, no
    // stream and its vertex format.
    GfxVertexBuffer* other = nullptr;
    // Another buffer and format are bound first, so the checks below show that drawing replaces
    // them rather than leaving them in place.
    ASSERT_FALSE(gfx_failed(gfx_create_vertex_buffer(device, 64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &other)));
    gfx_set_stream_source(device, 0, other, 0, 12);
    gfx_set_fvf(device, D3DFVF_XYZ);
    EXPECT_TRUE(draws_of(mesh, 0).empty());
    float world[16];
    gfx_get_transform(device, D3DTS_WORLD, world);
    // Translation sits in row 3 of the world matrix, so position x = 4 shows up at element 12.
    EXPECT_EQ(world[12], 4.0f);
    EXPECT_EQ(world[0], 1.0f);
    EXPECT_EQ(device->state.streamBuffer, nullptr);
    EXPECT_EQ(device->state.fvf, uint32_t(MESH_FVF));
    // Pass 1 also draws nothing, because the mesh has no subsets at all.
    EXPECT_TRUE(draws_of(mesh, 1).empty());
    mesh_free(mesh);
    gfx_release(other);
}

// Without frames the vertex buffer is static in the managed pool. With one or more frames it is
// dynamic in the default pool.
TEST_F(MeshTest, FramesChooseADynamicBufferInTheDefaultPool) {
    // Two frames of 4 vertices with 3 floats each, 24 floats in all. The case with one frame reads
    // only the first 12.
    const float frames[2 * 4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    const struct {
        uint32_t frameCount;
        uint32_t usage, pool;
    } cases[] = {{0, 0, D3DPOOL_MANAGED}, {1, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT}, {2, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT}};
    for (const auto& c : cases) {
        const ZqSubset subset = {"", 1, kTriangle};
        ZqMesh file = test_zq_mesh(4, kCorners, 1, &subset);
        file.frameCount = c.frameCount;
        file.framePositions = frames;
        const std::string path = "frames" + std::to_string(c.frameCount) + ".zqo";
        ASSERT_TRUE(test_zq_write_mesh(path, file));
        Mesh* mesh = load(path.c_str());
        ASSERT_NE(mesh, nullptr) << path;
        EXPECT_EQ(mesh->frameCount, c.frameCount);
        ASSERT_NE(mesh->vertexBuffer, nullptr);
        EXPECT_EQ(mesh->vertexBuffer->buffer.usage, c.usage) << path;
        EXPECT_EQ(mesh->vertexBuffer->buffer.pool, c.pool) << path;
        // Each vertex is 32 bytes: position 12, normal 12 and two texture coordinates 8. Four
        // vertices make 128 bytes.
        EXPECT_EQ(mesh->vertexBuffer->buffer.length, 4u * 32u);
        EXPECT_EQ(mesh->vertexBuffer->fvf, uint32_t(MESH_FVF));
        // The buffer holds the file's vertices as they are.
        EXPECT_EQ(memcmp(mesh->vertexBuffer->buffer.data, kCorners, sizeof kCorners), 0) << path;
        EXPECT_EQ(memcmp(mesh->vertices, kCorners, sizeof kCorners), 0) << path;
        if (c.frameCount) {
            ASSERT_NE(mesh->framePositions, nullptr);
            // Each frame holds one position for each of the 4 vertices, so there are 12 floats per
            // frame.
            for (uint32_t i = 0; i < c.frameCount * 12; ++i) EXPECT_EQ(mesh->framePositions[i], frames[i]) << i;
        } else {
            EXPECT_EQ(mesh->framePositions, nullptr);
        }
        ASSERT_EQ(mesh->subsetCount, 1u);
        ASSERT_NE(mesh->subsets[0].indexBuffer, nullptr);
        EXPECT_EQ(mesh->subsets[0].indexBuffer->buffer.pool, uint32_t(D3DPOOL_MANAGED));
        EXPECT_EQ(mesh->subsets[0].indexBuffer->format, uint32_t(D3DFMT_INDEX16));
        EXPECT_EQ(memcmp(mesh->subsets[0].indexBuffer->buffer.data, kTriangle, sizeof kTriangle), 0);
        mesh_free(mesh);
    }
    EXPECT_EQ(gfx_live_object_count(), baseline);
}

// The face normal is (v1 − v0) × (v2 − v0). Its length is twice the triangle's area, and the
// vertex sums are left unnormalized. For the unit right triangle, (1,0,0) × (0,1,0) = (0,0,1).
TEST_F(MeshTest, NormalsAreAreaWeightedSumsOfTheFaces) {
    const struct {
        const char* what;
        std::vector<uint16_t> indices;
        float z;  // normal of vertices 0..2; vertex 3 is never used
    } cases[] = {
        {"one triangle", {0, 1, 2}, 1.0f},
        {"the same triangle twice", {0, 1, 2, 0, 1, 2}, 2.0f},
        {"turned around", {0, 2, 1}, -1.0f},
        {"started at another corner", {1, 2, 0}, 1.0f},
    };
    for (const auto& c : cases) {
        Mesh mesh = {};
        MeshVertex vertices[4];
        // The copied vertices start with normal (9,9,9). The zeros expected for vertex 3 show that
        // every normal is cleared before summing.
        memcpy(vertices, kCorners, sizeof vertices);
        MeshSubset subset = {};
        // Each triangle takes three indices, so six indices give two triangles.
        subset.triangleCount = uint32_t(c.indices.size() / 3);
        subset.indices = const_cast<uint16_t*>(c.indices.data());
        mesh.vertexCount = 4;
        mesh.vertices = vertices;
        mesh.subsetCount = 1;
        mesh.subsets = &subset;
        // Reversed winding flips the cross product to −z. Starting at another corner keeps the
        // same cyclic order, and so the same normal.
        mesh_compute_normals(&mesh);
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(vertices[v].normal.x, 0.0f) << c.what << " vertex " << v;
            EXPECT_EQ(vertices[v].normal.y, 0.0f) << c.what << " vertex " << v;
            EXPECT_EQ(vertices[v].normal.z, c.z) << c.what << " vertex " << v;
        }
        EXPECT_EQ(vertices[3].normal.x, 0.0f) << c.what;
        EXPECT_EQ(vertices[3].normal.y, 0.0f) << c.what;
        EXPECT_EQ(vertices[3].normal.z, 0.0f) << c.what;
    }

    // A bigger face weighs more, and faces of every subset count.
    MeshVertex vertices[5] = {
        {{0, 0, 0}, {0, 0, 0}, 0, 0}, {{2, 0, 0}, {0, 0, 0}, 0, 0}, {{0, 2, 0}, {0, 0, 0}, 0, 0},
        {{0, 0, 1}, {0, 0, 0}, 0, 0}, {{0, 0, 0}, {0, 0, 0}, 0, 0},
    };
    uint16_t floor[3] = {0, 1, 2};  // (2,0,0) x (0,2,0) = (0,0,4)
    uint16_t wall[3] = {0, 3, 1};   // (0,0,1) x (2,0,0) = (0,2,0)
    MeshSubset subsets[2] = {};
    subsets[0].triangleCount = 1;
    subsets[0].indices = floor;
    subsets[1].triangleCount = 1;
    subsets[1].indices = wall;
    Mesh mesh = {};
    mesh.vertexCount = 5;
    mesh.vertices = vertices;
    mesh.subsetCount = 2;
    mesh.subsets = subsets;
    mesh_compute_normals(&mesh);
    // Vertices 0 and 1 touch both faces, so they get (0,0,4) + (0,2,0). Vertex 2 lies on the floor
    // only and vertex 3 on the wall only. Vertex 4 lies on neither face.
    EXPECT_EQ(vertices[0].normal.y, 2.0f);
    EXPECT_EQ(vertices[0].normal.z, 4.0f);
    EXPECT_EQ(vertices[1].normal.y, 2.0f);
    EXPECT_EQ(vertices[1].normal.z, 4.0f);
    EXPECT_EQ(vertices[2].normal.y, 0.0f);
    EXPECT_EQ(vertices[2].normal.z, 4.0f);
    EXPECT_EQ(vertices[3].normal.y, 2.0f);
    EXPECT_EQ(vertices[3].normal.z, 0.0f);
    // A null mesh is accepted; it only has to return.
    mesh_compute_normals(nullptr);
}

// Subsets told apart by their triangle counts: 1 plain, 2 additive, 3 no
// material, 4 additive 2.
TEST_F(MeshTest, PassesSelectSubsetsByTheirMaterial) {
    // The first argument of test_zq_material sets the additive value: 0 for plain, 1 for glow and
    // 2 for odd.
    ASSERT_TRUE(test_zq_write_material("show/plain.zqm", test_zq_material(0, 0)));
    ASSERT_TRUE(test_zq_write_material("show/glow.zqm", test_zq_material(1, 0)));
    ASSERT_TRUE(test_zq_write_material("show/odd.zqm", test_zq_material(2, 0)));
    const ZqSubset subsets[] = {
        {"plain.zqm", 1, kTriangle},
        {"glow.zqm", 2, kTwoTriangles},
        {"absent.zqm", 3, kFourTriangles},
        {"odd.zqm", 4, kFourTriangles},
    };
    ASSERT_TRUE(test_zq_write_mesh("show/mesh.zqo", test_zq_mesh(4, kCorners, 4, subsets)));
    Mesh* mesh = load("show/mesh.zqo");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->subsetCount, 4u);
    // A missing material file leaves the subset without a material, but the mesh still loads.
    EXPECT_EQ(mesh->subsets[2].material, nullptr);

    const struct {
        int32_t pass;
        std::vector<uint32_t> drawn;  // triangle counts in draw order
    } cases[] = {{0, {1, 3}}, {1, {2}}, {2, {4}}, {3, {}}, {-1, {}}};
    for (const auto& c : cases) {
        // A state no material records, to tell what the subset without one sees.
        gfx_set_render_state(device, D3DRS_FOGENABLE, TRUE);
        const std::vector<GfxNullDraw> draws = draws_of(mesh, c.pass);
        ASSERT_EQ(draws.size(), c.drawn.size()) << "pass " << c.pass;
        for (size_t i = 0; i < draws.size(); ++i) {
            const GfxDraw& d = draws[i].draw;
            EXPECT_EQ(d.primitiveCount, c.drawn[i]) << "pass " << c.pass;
            EXPECT_EQ(d.primitiveType, uint32_t(D3DPT_TRIANGLELIST));
            EXPECT_EQ(d.indexed, 1);
            EXPECT_EQ(d.first, 0u);
            EXPECT_EQ(d.baseVertex, 0);
            // Triangle counts are 1 to 4 in subset order, so count − 1 is the subset's index.
            const MeshSubset& subset = mesh->subsets[c.drawn[i] - 1];
            const GfxState& seen = draws[i].state;
            EXPECT_EQ(seen.indices, subset.indexBuffer);
            EXPECT_EQ(seen.streamBuffer, mesh->vertexBuffer);
            EXPECT_EQ(seen.streamStride, 32u);
            EXPECT_EQ(seen.fvf, uint32_t(MESH_FVF));
            // A subset with a material draws with its blending; one without
            // keeps what the subset before it left.
            const bool additive = subset.material ? subset.material->additive != 0 : false;
            if (subset.material) {
                // Alpha blending is on exactly when additive is nonzero, so odd's value of 2 also
                // turns it on.
                EXPECT_EQ(seen.renderState[D3DRS_ALPHABLENDENABLE], uint32_t(additive));
            }
            EXPECT_EQ(seen.renderState[D3DRS_FOGENABLE], uint32_t(TRUE));
        }
    }
    // In the show's two passes every subset with a material of additive 0 or 1
    // is drawn once, the one of additive 2 never.
    mesh_free(mesh);
}

// A subset's material name is looked up in the mesh file's own folder, not at the top of the data
// tree.
TEST_F(MeshTest, MaterialNamesResolveAgainstTheMeshFolder) {
    ASSERT_TRUE(test_zq_write_material("heartcube/red.zqm", test_zq_material(0, 0)));
    // This top-level red.zqm has additive 1. Getting additive 0 back proves the folder copy was
    // used.
    ASSERT_TRUE(test_zq_write_material("red.zqm", test_zq_material(1, 0)));
    const ZqSubset subsets[] = {
        {"red.zqm", 1, kTriangle},
        {"", 1, kTriangle},
        {"red.zqm", 2, kTwoTriangles},
    };
    ASSERT_TRUE(test_zq_write_mesh("heartcube/cube.zqo", test_zq_mesh(4, kCorners, 3, subsets)));
    testing::internal::CaptureStdout();
    Mesh* mesh = mesh_load(device, "heartcube/cube.zqo");
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(mesh, nullptr);
    // Shared through the cache: loaded once.
    EXPECT_EQ(log, "*** LOADING MATERIAL: heartcube/red.zqm\n*** LOADING MATERIAL: heartcube/\n");
    ASSERT_NE(mesh->subsets[0].material, nullptr);
    EXPECT_EQ(mesh->subsets[0].material->additive, 0);  // not the red.zqm at the top
    EXPECT_EQ(mesh->subsets[2].material, mesh->subsets[0].material);
    // An empty name becomes the bare folder path "heartcube/". That path is logged, given a cache
    // entry and yields no material.
    EXPECT_EQ(mesh->subsets[1].material, nullptr);
    const MaterialCache* cache = material_cache_state();
    // The failed lookup still takes a cache slot, so there are two entries even though only one
    // material exists.
    ASSERT_EQ(cache->count, 2u);
    EXPECT_STREQ(cache->entries[0].path, "heartcube/red.zqm");
    EXPECT_STREQ(cache->entries[1].path, "heartcube/");
    mesh_free(mesh);
    // Materials belong to the cache, not the mesh.
    EXPECT_EQ(gfx_live_object_count(), baseline + 1);
}

// The world matrix acts on row vectors: a point is scaled, then rotated, then translated. For
// example, (1,1,1) scaled by 2 and moved by (1,2,3) lands at (3,4,5).
TEST_F(MeshTest, WorldIsScaleThenRotationThenTranslation) {
    const struct {
        float position[3], rotation[4], scale[3];
        float point[3], mapped[3];
    } cases[] = {
        {{1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}, {1, 1, 1}, {3, 4, 5}},
        {{1, 2, 3}, {0, 0, 0.70710678f, 0.70710678f}, {2, 1, 1}, {1, 0, 0}, {1, 4, 3}},
        {{0, 0, 0}, {0, 0, 0, 0}, {1, 3, 1}, {0, 1, 0}, {0, 3, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        ZqMesh file = test_zq_mesh(0, nullptr, 0, nullptr);
        memcpy(file.position, c.position, sizeof c.position);
        memcpy(file.rotation, c.rotation, sizeof c.rotation);
        memcpy(file.scale, c.scale, sizeof c.scale);
        const std::string path = "world" + std::to_string(n++) + ".zqo";
        ASSERT_TRUE(test_zq_write_mesh(path, file));
        Mesh* mesh = load(path.c_str());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->position.z, c.position[2]);
        EXPECT_EQ(mesh->rotation.w, c.rotation[3]);
        EXPECT_EQ(mesh->scale.y, c.scale[1]);
        const float* m = mesh->world.m;
        for (int col = 0; col < 3; ++col) {
            // Row vector times matrix: each output column is the dot product of the point with
            // that column over rows 0–2, plus row 3.
            const float got = c.point[0] * m[col] + c.point[1] * m[4 + col] + c.point[2] * m[8 + col] + m[12 + col];
            EXPECT_NEAR(got, c.mapped[col], 1e-5f) << path << " column " << col;
        }
        EXPECT_EQ(m[15], 1.0f);

        // Tracks write the ten floats in place; the world follows on update.
        mesh->position.x = 10.0f;
        mesh->scale.x = 1.0f;
        mesh->scale.y = 1.0f;
        mesh->scale.z = 1.0f;
        mesh->rotation = Quaternion{0, 0, 0, 1};
        // Writing the fields alone does not change world; only mesh_update_world rebuilds it from
        // them.
        mesh_update_world(mesh);
        EXPECT_EQ(mesh->world.m[12], 10.0f);
        EXPECT_EQ(mesh->world.m[0], 1.0f);
        mesh_free(mesh);
    }
    // The scale is an exact diagonal and the position row 3.
    ZqMesh file = test_zq_mesh(0, nullptr, 0, nullptr);
    file.position[0] = 1;
    file.position[1] = 2;
    file.position[2] = 3;
    file.scale[0] = file.scale[1] = file.scale[2] = 2;
    ASSERT_TRUE(test_zq_write_mesh("plain.zqo", file));
    Mesh* mesh = load("plain.zqo");
    ASSERT_NE(mesh, nullptr);
    const float want[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mesh->world.m[i], want[i]) << i;
    mesh_free(mesh);
}

// Changes to the vertices reach the vertex buffer only when a draw finds the mesh dirty. That draw
// recomputes the normals, uploads them and clears the flag.
TEST_F(MeshTest, DirtyMeshUploadsFreshNormalsOnce) {
    const ZqSubset subset = {"", 1, kTriangle};
    ASSERT_TRUE(test_zq_write_mesh("m.zqo", test_zq_mesh(4, kCorners, 1, &subset)));
    Mesh* mesh = load("m.zqo");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->dirty, 0);
    // This points straight into the null buffer's memory, so later checks read exactly what the
    // last upload wrote.
    const MeshVertex* uploaded = reinterpret_cast<const MeshVertex*>(mesh->vertexBuffer->buffer.data);
    // Loading keeps the file's normals; only a dirty draw recomputes them.
    draws_of(mesh, 0);
    EXPECT_EQ(uploaded[0].normal.x, 9.0f);

    // With vertex 1 at (3,0,0), the face normal becomes (3,0,0) × (0,1,0) = (0,0,3).
    mesh->vertices[1].position.x = 3.0f;  // the face normal grows to (0, 0, 3)
    mesh->dirty = 1;
    const std::vector<GfxNullDraw> draws = draws_of(mesh, 0);
    EXPECT_EQ(mesh->dirty, 0);
    ASSERT_EQ(draws.size(), 1u);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(uploaded[v].normal.x, 0.0f) << v;
        EXPECT_EQ(uploaded[v].normal.z, 3.0f) << v;
        EXPECT_EQ(mesh->vertices[v].normal.z, 3.0f) << v;
    }
    EXPECT_EQ(uploaded[1].position.x, 3.0f);
    EXPECT_EQ(uploaded[3].normal.z, 0.0f);

    // Clean again: memory changes stay in memory.
    mesh->vertices[1].position.x = 7.0f;
    draws_of(mesh, 0);
    EXPECT_EQ(uploaded[1].position.x, 3.0f);

    // A buffer that will not lock leaves the upload out but the flag cleared.
    mesh->dirty = 1;
    void* held = nullptr;
    // The buffer is kept locked so the draw's own lock fails.
    ASSERT_FALSE(gfx_failed(gfx_vertex_buffer_lock(mesh->vertexBuffer, 0, 0, &held, 0)));
    draws_of(mesh, 0);
    EXPECT_EQ(mesh->dirty, 0);
    gfx_vertex_buffer_unlock(mesh->vertexBuffer);
    mesh_free(mesh);

    // A null mesh, with or without a device, is accepted and draws nothing.
    mesh_draw(device, nullptr, 0);
    mesh_draw(nullptr, nullptr, 0);
}

// A subset with zero triangles gets no index buffer and no index array, and drawing skips it.
TEST_F(MeshTest, SubsetWithoutTrianglesHasNoBufferAndDrawsNothing) {
    const ZqSubset subsets[] = {{"", 0, nullptr}, {"", 1, kTriangle}};
    ASSERT_TRUE(test_zq_write_mesh("holes.zqo", test_zq_mesh(4, kCorners, 2, subsets)));
    Mesh* mesh = load("holes.zqo");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->subsetCount, 2u);
    EXPECT_EQ(mesh->subsets[0].triangleCount, 0u);
    EXPECT_EQ(mesh->subsets[0].indexBuffer, nullptr);
    EXPECT_EQ(mesh->subsets[0].indices, nullptr);
    const std::vector<GfxNullDraw> draws = draws_of(mesh, 0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].state.indices, mesh->subsets[1].indexBuffer);
    GfxStats stats{};
    gfx_device_get_stats(device, &stats);
    // No refused draws means the empty subset was never even submitted without indices.
    EXPECT_EQ(stats.refusedDraws, 0u);
    mesh_free(mesh);
    // The device still binds the buffers from the last draw, so they must be unbound before the
    // count can reach the baseline.
    unbind();
    EXPECT_EQ(gfx_live_object_count(), baseline);
}

// The file used by the damage tests: 4 vertices, one frame, two subsets.
std::vector<uint8_t> damage_fixture(std::vector<size_t>* countOffsets) {
    static const float frames[4 * 3] = {0};
    static const ZqSubset subsets[] = {{"a.zqm", 1, kTriangle}, {"b.zqm", 2, kTwoTriangles}};
    ZqMesh file = test_zq_mesh(4, kCorners, 2, subsets);
    file.frameCount = 1;
    file.framePositions = frames;
    if (countOffsets) {
        const size_t vertexCount = 44, frameCount = 48 + 4 * 32, subsetCount = frameCount + 4 + 4 * 12;
        const size_t firstTriangles = subsetCount + 4 + 6;  // after "a.zqm\0"
        const size_t secondTriangles = firstTriangles + 4 + 6 + 6;
        *countOffsets = {vertexCount, frameCount, subsetCount, firstTriangles, secondTriangles};
    }
    return test_zq_mesh_bytes(file);
}

TEST_F(MeshTest, EveryTruncationIsRefusedWithoutLeaks) {
    // Only a.zqm exists, so only the first subset gets a material.
    ASSERT_TRUE(test_zq_write_material("a.zqm", test_zq_material(0, 0)));
    const std::vector<uint8_t> whole = damage_fixture(nullptr);
    ASSERT_TRUE(test_file_write("data/whole.zqo", whole));
    Mesh* complete = load("whole.zqo");
    ASSERT_NE(complete, nullptr);
    mesh_free(complete);
    // The complete load fills the material cache first, so loads that fail partway cannot change
    // the count by loading a material.
    const int withMaterials = gfx_live_object_count();

    // Every proper prefix is tried, from the empty file up to one byte short.
    for (size_t length = 0; length < whole.size(); ++length) {
        ASSERT_TRUE(test_file_write("data/cut.zqo", std::vector<uint8_t>(whole.begin(), whole.begin() + long(length))));
        EXPECT_EQ(load("cut.zqo"), nullptr) << "cut at " << length;
        EXPECT_EQ(gfx_live_object_count(), withMaterials) << "cut at " << length;
    }
}

TEST_F(MeshTest, CountsTheFileCannotBackAreRefused) {
    std::vector<size_t> offsets;
    const std::vector<uint8_t> whole = damage_fixture(&offsets);
    // Each count in turn claims more than the bytes after it hold, by one
    // record and by far; the test runs with allocations over 256 MiB
    // forbidden under the address sanitizer, so a loader that allocated
    // first and checked later would die here.
    const char* names[] = {"vertexCount", "frameCount", "subsetCount", "first triangleCount", "second triangleCount"};
    for (size_t i = 0; i < offsets.size(); ++i) {
        uint32_t original = 0;
        memcpy(&original, &whole[offsets[i]], 4);
        const uint32_t bytesAfter = uint32_t(whole.size() - offsets[i] - 4);
        // These are the smallest record sizes: a vertex is 32 bytes and a frame is 48. A subset is
        // at least 5 bytes (an empty name's terminator plus a 4-byte count). A triangle is three
        // 16-bit indices, 6 bytes.
        const uint32_t recordBytes[] = {32, 4 * 12, 5, 6, 6};  // frames: one frame of all 4 vertices
        // This is one record more than the remaining bytes can hold, so it is the smallest claim
        // that has to fail.
        const uint32_t oneTooMany = bytesAfter / recordBytes[i] + 1;
        for (uint32_t claim : {oneTooMany, 0x00FFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            std::vector<uint8_t> bytes = whole;
            test_put_u32(&bytes, offsets[i], claim);
            ASSERT_TRUE(test_file_write("data/liar.zqo", bytes));
            EXPECT_EQ(load("liar.zqo"), nullptr) << names[i] << " = " << claim << " (was " << original << ")";
        }
    }
    // The smallest file with a huge vertex count.
    ZqMesh bare = test_zq_mesh(0, nullptr, 0, nullptr);
    std::vector<uint8_t> tiny = test_zq_mesh_bytes(bare);
    test_put_u32(&tiny, 44, 0xFFFFFFFFu);
    // Twelve zero bytes follow the count, fewer than a single 32-byte vertex.
    tiny.resize(60, 0);
    ASSERT_TRUE(test_file_write("data/tiny.zqo", tiny));
    EXPECT_EQ(load("tiny.zqo"), nullptr);
    // Frame count times vertex count overflows 32 bits: 0x40000001 frames of
    // 4 vertices is 4 (mod 2^32) entries.
    std::vector<uint8_t> wrapped = whole;
    // 0x40000001 × 4 = 0x100000004, which wraps to 4. Four entries of 12 bytes match the 48 frame
    // bytes actually present, so a product computed in 32 bits would look consistent.
    test_put_u32(&wrapped, offsets[1], 0x40000001u);
    ASSERT_TRUE(test_file_write("data/wrapped.zqo", wrapped));
    EXPECT_EQ(load("wrapped.zqo"), nullptr);
    // No material files exist in this test, so nothing beyond the baseline stays alive.
    EXPECT_EQ(gfx_live_object_count(), baseline + 0);
}

TEST_F(MeshTest, IndicesPastTheVerticesAreRefused) {
    std::vector<size_t> offsets;
    const std::vector<uint8_t> whole = damage_fixture(&offsets);
    // The second subset's indices start right after its triangle count. Its second triangle's
    // third index sits 10 bytes in.
    const size_t secondIndices = offsets[4] + 4;
    const struct {
        size_t offset;  // of the index changed
        uint16_t value;
        bool loads;
    } cases[] = {
        {secondIndices, 3, true}, {secondIndices, 4, false}, {secondIndices + 10, 4, false},
        {offsets[3] + 4, 0xFFFF, false}, {offsets[3] + 8, 3, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = whole;
        // Indices are stored little-endian, low byte first.
        bytes[c.offset] = uint8_t(c.value);
        bytes[c.offset + 1] = uint8_t(c.value >> 8);
        ASSERT_TRUE(test_file_write("data/far.zqo", bytes));
        Mesh* mesh = load("far.zqo");
        EXPECT_EQ(mesh != nullptr, c.loads) << "index " << c.value << " at " << c.offset;
        if (mesh) {
            // Neither material file exists here, so both subsets lack a material and both draw in
            // pass 0.
            EXPECT_EQ(draws_of(mesh, 0).size(), 2u);
            mesh_free(mesh);
            unbind();
        }
    }
    EXPECT_EQ(gfx_live_object_count(), baseline);
}

TEST_F(MeshTest, MaterialPathsThatDoNotFitAreMaterialsNotFound) {
    // "dir/" + name + terminator in 256 bytes: 251 characters fit, 252 do not.
    ASSERT_TRUE(test_zq_write_material("dir/ok.zqm", test_zq_material(0, 0)));
    // "dir/" takes 4 bytes and the terminator 1, so 4 + 251 + 1 = 256 fits and 252 characters
    // would need 257.
    const std::string fits(251, 'm');
    const std::string tooLong(252, 'm');
    const struct {
        const std::string* name;
        int32_t tooLongFlag;
    } cases[] = {{&fits, 0}, {&tooLong, 1}};
    for (const auto& c : cases) {
        const ZqSubset subsets[] = {{c.name->c_str(), 1, kTriangle}, {"ok.zqm", 1, kTriangle}};
        ASSERT_TRUE(test_zq_write_mesh("dir/long.zqo", test_zq_mesh(4, kCorners, 2, subsets)));
        testing::internal::CaptureStdout();
        Mesh* mesh = mesh_load(device, "dir/long.zqo");
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_NE(mesh, nullptr) << c.name->size();
        EXPECT_EQ(mesh->subsets[0].material, nullptr);
        EXPECT_EQ(mesh->subsets[0].materialNameTooLong, c.tooLongFlag);
        // The subset after it still gets its material, and the triangles are all there.
        EXPECT_NE(mesh->subsets[1].material, nullptr);
        EXPECT_EQ(mesh->subsets[1].materialNameTooLong, 0);
        EXPECT_EQ(mesh->subsets[0].triangleCount, 1u);
        EXPECT_NE(mesh->subsets[0].indexBuffer, nullptr);
        // The name is never cut down to a different one: the one that fits is
        // looked for whole, the one that does not is not looked for at all.
        EXPECT_EQ(log.find("*** LOADING MATERIAL: dir/" + fits + "\n") != std::string::npos, c.tooLongFlag == 0)
            << log;
        EXPECT_EQ(log.find("*** LOADING MATERIAL: dir/mmm") != std::string::npos, c.tooLongFlag == 0) << log;
        // Without a material, the subset is drawn in pass 0.
        EXPECT_EQ(draws_of(mesh, 0).size(), 2u);
        mesh_free(mesh);
        unbind();
    }
}

// gfx_debug_fail_resources_after(n) lets n resource creations succeed and fails the next.
TEST_F(MeshTest, FailedDeviceCallsAreFailedLoadsWithNothingLeft) {
    ASSERT_TRUE(test_zq_write_material("a.zqm", test_zq_material(0, 0)));
    ASSERT_TRUE(test_zq_write_material("b.zqm", test_zq_material(1, 0)));
    ASSERT_TRUE(test_file_write("data/m.zqo", damage_fixture(nullptr)));
    // Warm the cache so the only resources made are the mesh's: two index
    // buffers and a vertex buffer.
    Mesh* mesh = load("m.zqo");
    ASSERT_NE(mesh, nullptr);
    mesh_free(mesh);
    const int cached = gfx_live_object_count();
    // The mesh needs three resources: one vertex buffer and two index buffers. Failing the first,
    // second or third creation must fail the load and release whatever was already made.
    for (int successes = 0; successes < 3; ++successes) {
        gfx_debug_fail_resources_after(successes);
        EXPECT_EQ(load("m.zqo"), nullptr) << successes;
        // Injection is switched off right away, so it cannot leak into the count check or the next
        // load.
        gfx_debug_fail_resources_after(-1);
        EXPECT_EQ(gfx_live_object_count(), cached) << successes;
    }
    gfx_debug_fail_resources_after(3);
    mesh = load("m.zqo");
    gfx_debug_fail_resources_after(-1);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(gfx_live_object_count(), cached + 3);
    mesh_free(mesh);
    EXPECT_EQ(gfx_live_object_count(), cached);
}

TEST_F(MeshTest, MissingOrForeignFilesAreNotMeshes) {
    std::vector<uint8_t> foreign = damage_fixture(nullptr);
    // A changed first byte is enough for the file to be refused.
    foreign[0] = 'X';
    ASSERT_TRUE(test_file_write("data/foreign.zqo", foreign));
    ASSERT_TRUE(test_zq_write_material("material.zqo", test_zq_material(0, 0)));
    // The list covers a file that does not exist, a mesh file with a changed first byte, a
    // material file under a mesh name, and an empty path.
    for (const char* path : {"missing.zqo", "foreign.zqo", "material.zqo", ""}) EXPECT_EQ(load(path), nullptr) << path;
    // mesh_free accepts null.
    mesh_free(nullptr);
}

}  // namespace
