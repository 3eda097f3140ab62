/*
 * Reads mesh files into a Mesh holding a transform, a vertex array, optional frames of positions
 * and subsets of indexed triangles, each with a material from the material cache, and mirrors
 * vertices and indices into device buffers. load_body checks every count from the file against the
 * bytes still left before allocating, and load_subset checks every index against the vertex count.
 * mesh_draw rebuilds normals and re-uploads the vertices when dirty is set, then draws one pass.
 * On failure the partly built mesh goes to mesh_free, which copes because the mesh starts from
 * calloc.
 */
#include "render/mesh.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "assets/asset_file.h"

// Byte sizes of one record in the file: a triangle is three 16-bit indices, a frame position three
// floats.
enum {
    MESH_PATH_CAPACITY = 256,
    MESH_VERTEX_BYTES = 32,
    MESH_FRAME_POSITION_BYTES = 12,
    MESH_TRIANGLE_BYTES = 6,
    // An empty material name (its terminator) and a triangle count.
    MESH_SUBSET_MIN_BYTES = 1 + 4,
};

static const char MESH_MAGIC[4] = {'Z', 'Q', 'O', '0'};

static_assert(sizeof(MeshVertex) == MESH_VERTEX_BYTES, "vertices are copied to and from the file as they are");

static uint32_t bytes_left(const AssetFile* file) {
    // Clamps to zero when the read position is past the end, where the unsigned subtraction would
    // otherwise wrap to a huge count.
    return file->readPosition < file->size ? file->size - file->readPosition : 0;
}

// Whether count records of recordBytes each are still in the file; counts
// come from the file, so nothing is allocated for more than it holds.
static bool file_holds(const AssetFile* file, uint64_t count, uint64_t recordBytes) {
    // The 64-bit product cannot wrap: 134,217,728 vertices of 32 bytes make 2^32, which in 32 bits
    // would be 0 and pass, but here stays too big.
    return count * recordBytes <= bytes_left(file);
}

// A count is a whole field or the file is cut short.
static bool read_count(AssetFile* file, uint32_t* count) {
    *count = 0;
    return asset_read(count, 1, 4, file) == 4;
}

static bool fill_vertex_buffer(GfxVertexBuffer* buffer, const MeshVertex* vertices, uint32_t count) {
    void* data = NULL;
    // Offset and size 0 lock the whole buffer. mesh_draw ignores a false result, leaving the
    // buffer with its previous vertices.
    if (gfx_vertex_buffer_lock(buffer, 0, 0, &data, 0) != D3D_OK) return false;
    memcpy(data, vertices, (size_t)count * MESH_VERTEX_BYTES);
    gfx_vertex_buffer_unlock(buffer);
    return true;
}

static bool load_subset(GfxDevice* device, AssetFile* file, const char* directory, uint32_t vertexCount,
                        MeshSubset* subset) {
    char* name = asset_read_string(file);
    if (!name) return false;
    char materialPath[MESH_PATH_CAPACITY];
    const int length = snprintf(materialPath, sizeof materialPath, "%s%s", directory, name);
    free(name);
    // A cut path would name another material than the file does: a name too
    // long for the buffer is a material that is not found.
    if (length < 0 || length >= (int)sizeof materialPath)
        subset->materialNameTooLong = 1;
    else
        subset->material = material_get(device, materialPath);

    if (!read_count(file, &subset->triangleCount)) return false;
    if (!file_holds(file, subset->triangleCount, MESH_TRIANGLE_BYTES)) return false;
    // A run without triangles draws nothing and needs no buffer.
    if (subset->triangleCount == 0) return true;
    // Cannot wrap: file_holds has just shown it is at most bytes_left, itself a uint32_t.
    const uint32_t indexBytes = subset->triangleCount * MESH_TRIANGLE_BYTES;
    // The indices stay in memory after upload as well, since mesh_compute_normals walks them.
    subset->indices = (uint16_t*)malloc(indexBytes);
    if (!subset->indices) return false;
    asset_read(subset->indices, MESH_TRIANGLE_BYTES, subset->triangleCount, file);
    // The device and the normals must never be handed a vertex that is not there.
    for (uint32_t i = 0; i < 3 * subset->triangleCount; ++i)
        if (subset->indices[i] >= vertexCount) return false;

    // On this or the lock below failing, the subset keeps what it already holds and mesh_free
    // releases it.
    if (gfx_failed(gfx_create_index_buffer(device, indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           &subset->indexBuffer)))
        return false;
    void* data = NULL;
    if (gfx_index_buffer_lock(subset->indexBuffer, 0, 0, &data, 0) != D3D_OK) return false;
    memcpy(data, subset->indices, indexBytes);
    gfx_index_buffer_unlock(subset->indexBuffer);
    return true;
}

// Everything after the vertex count; false leaves the partial mesh for mesh_free.
static bool load_body(GfxDevice* device, AssetFile* file, const char* path, Mesh* mesh) {
    const uint32_t n = mesh->vertexCount;
    // Every vertex must be in the file before the array is allocated; 10 vertices need 320 bytes
    // left.
    if (!file_holds(file, n, MESH_VERTEX_BYTES)) return false;
    mesh->vertices = (MeshVertex*)malloc((size_t)n * MESH_VERTEX_BYTES);
    if (!mesh->vertices) return false;
    asset_read(mesh->vertices, MESH_VERTEX_BYTES, n, file);

    if (!read_count(file, &mesh->frameCount)) return false;
    if (!file_holds(file, (uint64_t)mesh->frameCount * n, MESH_FRAME_POSITION_BYTES)) return false;
    const size_t frameEntries = (size_t)mesh->frameCount * n;
    if (frameEntries) {
        mesh->framePositions = (float*)malloc(frameEntries * MESH_FRAME_POSITION_BYTES);
        if (!mesh->framePositions) return false;
        asset_read(mesh->framePositions, MESH_FRAME_POSITION_BYTES, (uint32_t)frameEntries, file);
    }

    uint32_t subsetCount = 0;
    if (!read_count(file, &subsetCount)) return false;
    // Each subset takes at least 5 bytes, so a claimed count the file cannot hold is refused
    // before calloc: 5 subsets with 20 bytes left need 25 and fail.
    if (!file_holds(file, subsetCount, MESH_SUBSET_MIN_BYTES)) return false;
    if (subsetCount) {
        mesh->subsets = (MeshSubset*)calloc(subsetCount, sizeof(MeshSubset));
        if (!mesh->subsets) return false;
        // Set only once the array exists, so mesh_free never walks a null subsets array.
        mesh->subsetCount = subsetCount;
    }
    char* directory = path_directory(path);
    if (!directory) return false;
    bool loaded = true;
    // Stops at the first failing subset; the later ones stay zeroed from calloc, which mesh_free
    // handles.
    for (uint32_t s = 0; s < mesh->subsetCount && loaded; ++s)
        loaded = load_subset(device, file, directory, n, &mesh->subsets[s]);
    free(directory);
    if (!loaded) return false;

    // Meshes with frames of positions are meant to be rewritten, so their
    // buffer lives where the CPU can refill it.
    const uint32_t usage = mesh->frameCount ? (uint32_t)D3DUSAGE_DYNAMIC : 0u;
    const uint32_t pool = mesh->frameCount ? (uint32_t)D3DPOOL_DEFAULT : (uint32_t)D3DPOOL_MANAGED;
    if (gfx_failed(gfx_create_vertex_buffer(device, n * MESH_VERTEX_BYTES, usage, MESH_FVF, pool,
                                            &mesh->vertexBuffer)))
        return false;
    return fill_vertex_buffer(mesh->vertexBuffer, mesh->vertices, n);
}

Mesh* mesh_load(GfxDevice* device, const char* path) {
    AssetFile* file = asset_load(path);
    if (!file) return NULL;
    char magic[4] = {0, 0, 0, 0};
    asset_read(magic, 1, 4, file);
    if (memcmp(magic, MESH_MAGIC, 4) != 0) {
        asset_free(file);
        return NULL;
    }
    Mesh* mesh = (Mesh*)calloc(1, sizeof(Mesh));
    if (!mesh) {
        asset_free(file);
        return NULL;
    }
    asset_read(&mesh->position, 4, 3, file);
    asset_read(&mesh->rotation, 4, 4, file);
    asset_read(&mesh->scale, 4, 3, file);
    bool loaded = read_count(file, &mesh->vertexCount);
    // Without vertices the mesh is a bare transform and the file ends here.
    if (loaded && mesh->vertexCount != 0) loaded = load_body(device, file, path, mesh);
    asset_free(file);
    if (!loaded) {
        mesh_free(mesh);
        return NULL;
    }
    // The buffer already holds the vertices as read, normals included, so nothing needs uploading
    // yet.
    mesh->dirty = 0;
    mesh_update_world(mesh);
    return mesh;
}

void mesh_draw(GfxDevice* device, Mesh* mesh, int32_t pass) {
    if (!device || !mesh) return;
    // Normals are rebuilt before the upload so the buffer gets them fresh; mesh_compute_normals
    // alone does not touch dirty, so a caller must set it to see the change.
    if (mesh->dirty) {
        mesh_compute_normals(mesh);
        if (mesh->vertexBuffer) fill_vertex_buffer(mesh->vertexBuffer, mesh->vertices, mesh->vertexCount);
        mesh->dirty = 0;
    }
    gfx_set_transform(device, D3DTS_WORLD, mesh->world.m);
    gfx_set_stream_source(device, 0, mesh->vertexBuffer, 0, MESH_VERTEX_BYTES);
    gfx_set_fvf(device, MESH_FVF);
    for (uint32_t s = 0; s < mesh->subsetCount; ++s) {
        MeshSubset* subset = &mesh->subsets[s];
        if (!subset->indexBuffer) continue;
        // With additive 1 a subset draws only in pass 1; without a material it draws only in pass
        // 0, with whatever device material is current.
        if (subset->material) {
            if (subset->material->additive != pass) continue;
            material_apply(device, subset->material);
        } else if (pass != 0) {
            continue;
        }
        gfx_set_indices(device, subset->indexBuffer);
        // Draws from index 0 over the whole vertex range, matching the loader's check of every
        // index against vertexCount.
        gfx_draw_indexed_primitive(device, D3DPT_TRIANGLELIST, 0, 0, mesh->vertexCount, 0, subset->triangleCount);
    }
}

static Vector3 subtract(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

static Vector3 cross(Vector3 a, Vector3 b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

static void add_to(Vector3* sum, Vector3 v) {
    sum->x += v.x;
    sum->y += v.y;
    sum->z += v.z;
}

void mesh_compute_normals(Mesh* mesh) {
    if (!mesh) return;
    for (uint32_t v = 0; v < mesh->vertexCount; ++v) mesh->vertices[v].normal = Vector3{0.0f, 0.0f, 0.0f};
    for (uint32_t s = 0; s < mesh->subsetCount; ++s) {
        const MeshSubset* subset = &mesh->subsets[s];
        for (uint32_t t = 0; t < subset->triangleCount; ++t) {
            const uint16_t* corner = subset->indices + 3 * t;
            // The loader refuses such indices; a caller's own edits get the same care.
            if (corner[0] >= mesh->vertexCount || corner[1] >= mesh->vertexCount || corner[2] >= mesh->vertexCount)
                continue;
            // For the triangle (0,0,0), (1,0,0), (0,1,0) the edges are (1,0,0) and (0,1,0) and
            // their cross product (0,0,1): length 1, twice the area 0.5; reversing the winding
            // flips its sign.
            const Vector3 v0 = mesh->vertices[corner[0]].position;
            // Twice the triangle's area long, so bigger faces weigh more.
            const Vector3 face = cross(subtract(mesh->vertices[corner[1]].position, v0),
                                       subtract(mesh->vertices[corner[2]].position, v0));
            // Every corner gets the same face vector, so a vertex shared by several triangles sums
            // them all.
            for (int c = 0; c < 3; ++c) add_to(&mesh->vertices[corner[c]].normal, face);
        }
    }
}

void mesh_update_world(Mesh* mesh) {
    Matrix4 step;
    matrix_identity(&mesh->world);
    matrix_multiply(&mesh->world, &mesh->world,
                    matrix_translation(&step, mesh->position.x, mesh->position.y, mesh->position.z));
    matrix_multiply(&mesh->world, &mesh->world,
                    matrix_rotation_quaternion(&step, mesh->rotation.x, mesh->rotation.y, mesh->rotation.z,
                                               mesh->rotation.w));
    matrix_multiply(&mesh->world, &mesh->world, matrix_scaling(&step, mesh->scale.x, mesh->scale.y, mesh->scale.z));
}

void mesh_free(Mesh* mesh) {
    if (!mesh) return;
    // Copes with any partly loaded mesh: every member not reached is null or zero from calloc.
    // Materials are left to the material cache.
    if (mesh->vertexBuffer) gfx_release(mesh->vertexBuffer);
    for (uint32_t s = 0; s < mesh->subsetCount; ++s) {
        if (mesh->subsets[s].indexBuffer) gfx_release(mesh->subsets[s].indexBuffer);
        free(mesh->subsets[s].indices);
    }
    free(mesh->subsets);
    free(mesh->framePositions);
    free(mesh->vertices);
    free(mesh);
}
