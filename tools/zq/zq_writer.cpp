/*
 * Serializes ZQ material, mesh and scene records into little-endian byte vectors, each starting
 * with a four-character magic. Each writer clears out, then checks everything the loader would
 * reject (path lengths, index ranges, track targets) before appending anything, and leaves out
 * empty on failure through fail. zq_track_value_floats mirrors the loader's target lookup. Both
 * the scene check and the scene writer use it, so they agree on how many floats each key holds.
 * zq_save writes a finished vector to disk.
 */
#include "tools/zq/zq_writer.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Target kinds as the scene loader fills its table: meshes, cameras, lights,
// then empty entries.
enum TargetKind { kKindNone, kKindMesh, kKindCamera, kKindLight };

// Least significant byte first.
void put_u32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(uint8_t(value >> shift));
}

void put_i32(std::vector<uint8_t>* out, int32_t value) { put_u32(out, uint32_t(value)); }

// memcpy copies the float's bit pattern without reading it through a pointer of another type.
void put_f32(std::vector<uint8_t>* out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    put_u32(out, bits);
}

void put_floats(std::vector<uint8_t>* out, const float* values, int count) {
    for (int i = 0; i < count; ++i) put_f32(out, values[i]);
}

// Whether the path a loader builds, the referring file's folder followed by
// the name, fits its buffer with the terminator.
bool name_fits(const char* folder, const char* name, size_t buffer) {
    const size_t folderLength = folder ? strlen(folder) : 0;
    const size_t nameLength = name ? strlen(name) : 0;
    // Written without adding the two lengths. With a 64-byte buffer and a 10-character folder,
    // names of up to 53 characters fit, since 10 + 53 + 1 terminator is 64. A null folder or name
    // counts as empty.
    return folderLength < buffer && nameLength < buffer - folderLength;
}

void put_string(std::vector<uint8_t>* out, const char* text) {
    // A null text writes only the terminator, which reads back as an empty name.
    if (text) out->insert(out->end(), text, text + strlen(text));
    out->push_back(0);
}

// Byte by byte: GCC 12 at -O3 mistakes a four-byte range insert into a vector
// that may be empty for an overflow.
void put_magic(std::vector<uint8_t>* out, const char (&magic)[5]) {
    // Only the four characters go out; the literal's terminator is dropped.
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(magic[i]));
}

// Returning false here lets each writer clear and fail in one statement.
bool fail(std::vector<uint8_t>* out) {
    out->clear();
    return false;
}

uint32_t object_count(const ZqScene* scene) {
    return scene->meshCount + scene->cameraCount + scene->lightCount;
}

// A target count of 0 means a table holding exactly the objects and no empty entries.
uint32_t target_count(const ZqScene* scene) {
    return scene->targetCount ? scene->targetCount : object_count(scene);
}

// Gives the floats per key value for a channel on a target kind. It returns 0 for channels a kind
// does not take, such as rotation alone on a light, and for empty entries.
int value_floats_for(TargetKind kind, uint32_t channel) {
    switch (kind) {
    case kKindMesh:
        if (channel == ZQ_CHANNEL_POSITION) return 3;
        if (channel == ZQ_CHANNEL_ROTATION) return 4;
        if (channel == ZQ_CHANNEL_POSITION_ROTATION) return 10;
        return 0;
    case kKindCamera:
        if (channel == ZQ_CHANNEL_POSITION) return 3;
        if (channel == ZQ_CHANNEL_ROTATION) return 4;
        if (channel == ZQ_CHANNEL_POSITION_ROTATION) return 10;
        if (channel == ZQ_CHANNEL_FOV || channel == ZQ_CHANNEL_FOG_START || channel == ZQ_CHANNEL_FOG_END) return 1;
        return 0;
    case kKindLight:
        if (channel == ZQ_CHANNEL_POSITION) return 3;
        if (channel == ZQ_CHANNEL_POSITION_ROTATION) return 10;
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int zq_track_value_floats(const ZqScene* scene, int32_t targetId, uint32_t channel) {
    const uint32_t objects = object_count(scene);
    const uint32_t targets = target_count(scene);
    // The loader searches the whole table and keeps the last match, so an
    // unfilled entry (id 0, no object) beats every object for id 0.
    bool found = false;
    TargetKind kind = kKindNone;
    // Entry n is a mesh, camera or light by its index, in that order; past the objects it is an
    // empty entry with id 0. With two meshes of id 7, the second one is kept.
    for (uint32_t n = 0; n < targets; ++n) {
        int32_t id = 0;
        TargetKind entryKind = kKindNone;
        if (n < scene->meshCount) {
            id = scene->meshes[n].id;
            entryKind = kKindMesh;
        } else if (n < scene->meshCount + scene->cameraCount) {
            id = scene->cameras[n - scene->meshCount].id;
            entryKind = kKindCamera;
        } else if (n < objects) {
            id = scene->lights[n - scene->meshCount - scene->cameraCount].id;
            entryKind = kKindLight;
        }
        if (id == targetId) {
            found = true;
            kind = entryKind;
        }
    }
    // Returns -1 only when no entry has the id. An existing target with an unsupported channel
    // gives 0, not -1, so it passes the scene check.
    return found ? value_floats_for(kind, channel) : -1;
}

bool zq_write_material(const ZqMaterial* material, std::vector<uint8_t>* out) {
    out->clear();
    // All three names are checked against the same folder before anything is written.
    const char* names[3] = {material->diffuseTexture, material->reflectionTexture,
                            material->illuminationTexture};
    for (const char* name : names) {
        if (!name_fits(material->folder, name, ZQ_NAME_PATH_BUFFER)) return fail(out);
    }
    put_magic(out, "ZQM0");
    put_floats(out, material->ambient, 3);
    put_floats(out, material->diffuse, 3);
    put_floats(out, material->specular, 3);
    put_f32(out, material->specularLevel);
    put_f32(out, material->glossiness);
    put_i32(out, material->twoSided);
    put_i32(out, material->reserved);
    put_i32(out, material->additive);
    // The texture names end the file, each terminated; a null name is written as an empty one.
    for (const char* name : names) put_string(out, name);
    return true;
}

bool zq_write_mesh(const ZqMesh* mesh, std::vector<uint8_t>* out) {
    out->clear();
    // Sixteen-bit indices can address no more vertices than this.
    if (mesh->vertexCount > 65536) return fail(out);
    // Every index of every subset must name an existing vertex. With vertexCount 0 any index
    // fails, so only subsets without triangles pass.
    for (uint32_t s = 0; s < mesh->subsetCount; ++s) {
        const ZqSubset& subset = mesh->subsets[s];
        if (!name_fits(mesh->folder, subset.material, ZQ_NAME_PATH_BUFFER)) return fail(out);
        for (uint32_t i = 0; i < 3 * subset.triangleCount; ++i) {
            if (subset.indices[i] >= mesh->vertexCount) return fail(out);
        }
    }
    put_magic(out, "ZQO0");
    put_floats(out, mesh->position, 3);
    put_floats(out, mesh->rotation, 4);
    put_floats(out, mesh->scale, 3);
    put_u32(out, mesh->vertexCount);
    // A mesh without vertices is a bare transform: the file ends there.
    if (mesh->vertexCount == 0) return true;
    // Each vertex is eight floats: position, normal, then u and v.
    for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
        const ZqVertex& vertex = mesh->vertices[v];
        put_floats(out, vertex.position, 3);
        put_floats(out, vertex.normal, 3);
        put_f32(out, vertex.u);
        put_f32(out, vertex.v);
    }
    put_u32(out, mesh->frameCount);
    // framePositions holds frameCount × vertexCount × 3 floats, one position per vertex per frame.
    put_floats(out, mesh->framePositions, int(mesh->frameCount * mesh->vertexCount * 3));
    put_u32(out, mesh->subsetCount);
    for (uint32_t s = 0; s < mesh->subsetCount; ++s) {
        const ZqSubset& subset = mesh->subsets[s];
        put_string(out, subset.material);
        put_u32(out, subset.triangleCount);
        for (uint32_t i = 0; i < 3 * subset.triangleCount; ++i) {
            // Each index is stored as two little-endian bytes. The 65536 vertex limit keeps every
            // index at most 65535, so nothing is lost.
            out->push_back(uint8_t(subset.indices[i]));
            out->push_back(uint8_t(subset.indices[i] >> 8));
        }
    }
    return true;
}

bool zq_write_scene(const ZqScene* scene, std::vector<uint8_t>* out) {
    out->clear();
    // A table shorter than the object count could not hold every object; a longer one adds empty
    // entries.
    if (scene->targetCount != 0 && scene->targetCount < object_count(scene)) return fail(out);
    for (uint32_t m = 0; m < scene->meshCount; ++m) {
        if (!name_fits(scene->folder, scene->meshes[m].file, ZQ_MESH_PATH_BUFFER)) return fail(out);
    }
    for (uint32_t t = 0; t < scene->trackCount; ++t) {
        // Every track must name some table entry. Its float count is computed again when the track
        // is written.
        if (zq_track_value_floats(scene, scene->tracks[t].targetId, scene->tracks[t].channel) < 0) {
            return fail(out);
        }
    }
    put_magic(out, "ZQS0");
    // Writes the filled-in count, so a targetCount of 0 becomes the number of objects.
    put_u32(out, target_count(scene));
    put_floats(out, scene->clearColor, 3);
    put_floats(out, scene->ambientColor, 3);
    put_u32(out, scene->meshCount);
    for (uint32_t m = 0; m < scene->meshCount; ++m) {
        put_i32(out, scene->meshes[m].id);
        put_string(out, scene->meshes[m].file);
    }
    put_u32(out, scene->cameraCount);
    for (uint32_t c = 0; c < scene->cameraCount; ++c) {
        const ZqCamera& camera = scene->cameras[c];
        put_i32(out, camera.id);
        put_floats(out, camera.position, 3);
        put_floats(out, camera.rotation, 4);
        put_floats(out, camera.scale, 3);
        put_f32(out, camera.fov);
        put_f32(out, camera.zNear);
        put_f32(out, camera.zFar);
        put_u32(out, camera.fogEnable);
        put_floats(out, camera.fogColor, 3);
        put_f32(out, camera.fogStart);
        put_f32(out, camera.fogEnd);
    }
    put_u32(out, scene->lightCount);
    for (uint32_t l = 0; l < scene->lightCount; ++l) {
        const ZqLight& light = scene->lights[l];
        put_i32(out, light.id);
        put_floats(out, light.position, 3);
        put_floats(out, light.rotation, 4);
        put_floats(out, light.scale, 3);
    }
    put_f32(out, scene->loopStart);
    put_f32(out, scene->loopEnd);
    put_u32(out, scene->trackCount);
    for (uint32_t t = 0; t < scene->trackCount; ++t) {
        const ZqTrack& track = scene->tracks[t];
        const int values = zq_track_value_floats(scene, track.targetId, track.channel);
        put_i32(out, track.targetId);
        put_u32(out, track.channel);
        put_u32(out, track.keyCount);
        // Each key takes one float more than its value floats; a camera position track with 5 keys
        // writes 5 × 4 = 20 floats.
        put_floats(out, track.keys, int(track.keyCount) * (1 + values));
    }
    return true;
}

bool zq_save(const std::vector<uint8_t>& bytes, const char* path) {
    // The file at path changes only when rename succeeds after a full write and a clean close. On
    // any failure the .part file is removed instead.
    const std::string temporary = std::string(path) + ".part";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file) return false;
    // An empty vector may have no data pointer at all, which fwrite must not see.
    const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0 || !written || rename(temporary.c_str(), path) != 0) {
        remove(temporary.c_str());
        return false;
    }
    return true;
}
