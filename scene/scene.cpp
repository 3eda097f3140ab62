#include "scene/scene.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "assets/asset_file.h"

// The file's camera and light records follow their ids byte for byte.
static_assert(sizeof(SceneCamera) == 76, "a camera entry is an id and 76 bytes of fields");
static_assert(sizeof(SceneLight) == 40, "a light entry is an id and 40 bytes of fields");
// Position and rotation tracks write seven floats from the position on.
static_assert(offsetof(SceneCamera, rotation) == offsetof(SceneCamera, position) + 12, "rotation follows position");
static_assert(offsetof(SceneLight, rotation) == offsetof(SceneLight, position) + 12, "rotation follows position");
static_assert(offsetof(Mesh, rotation) == offsetof(Mesh, position) + 12, "rotation follows position");

enum {
    SCENE_MESH_PATH_BUFFER = 240,
    SCENE_MESH_ENTRY_MIN = 5,  // an id and an empty name
    SCENE_CAMERA_ENTRY = 80,
    SCENE_LIGHT_ENTRY = 44,
    SCENE_TRACK_HEADER = 12,
    SCENE_KEY_TIME = 4,
};

static uint32_t scene_bytes_left(const AssetFile* file)
{
    return file->readPosition < file->size ? file->size - file->readPosition : 0;
}

// Reads one whole field; false when the file ends before it.
static bool scene_read(void* dest, uint32_t bytes, AssetFile* file)
{
    return asset_read(dest, bytes, 1, file) == 1;
}

// A count of entries of at least minBytes each, refused when the bytes left
// cannot hold that many: a damaged count never reaches an allocation.
static bool scene_read_count(uint32_t* count, uint32_t minBytes, AssetFile* file)
{
    if (!scene_read(count, 4, file))
        return false;
    return *count <= scene_bytes_left(file) / minBytes;
}

// A zero-terminated name that ends inside the file; null otherwise.
static char* scene_read_name(AssetFile* file)
{
    uint32_t left = scene_bytes_left(file);
    if (left == 0 || !memchr(file->data + file->readPosition, 0, left))
        return nullptr;
    return asset_read_string(file);
}

SceneBinding scene_bind(const SceneTarget* target, uint32_t channel)
{
    SceneBinding none = {0, nullptr, 0};
    if (!target || !target->object)
        return none;
    float* position = nullptr;
    float* rotation = nullptr;
    SceneCamera* camera = nullptr;
    switch (target->kind) {
    case TARGET_MESH: {
        Mesh* mesh = (Mesh*)target->object;
        position = &mesh->position.x;
        rotation = &mesh->rotation.x;
        break;
    }
    case TARGET_CAMERA:
        camera = (SceneCamera*)target->object;
        position = &camera->position.x;
        rotation = &camera->rotation.x;
        break;
    case TARGET_LIGHT: {
        // A light has no rotation-only channel.
        SceneLight* light = (SceneLight*)target->object;
        position = &light->position.x;
        break;
    }
    default:
        return none;
    }
    switch (channel) {
    case CHANNEL_POSITION:
        return SceneBinding{TRACK_VECTOR, position, 12};
    case CHANNEL_ROTATION:
        if (rotation)
            return SceneBinding{TRACK_ROTATION, rotation, 16};
        return none;
    case CHANNEL_POSITION_ROTATION:
        return SceneBinding{TRACK_POSITION_ROTATION, position, 40};
    case CHANNEL_FOV:
        if (camera)
            return SceneBinding{TRACK_SCALAR, &camera->fov, 4};
        return none;
    case CHANNEL_FOG_START:
        if (camera)
            return SceneBinding{TRACK_SCALAR, &camera->fogStart, 4};
        return none;
    case CHANNEL_FOG_END:
        if (camera)
            return SceneBinding{TRACK_SCALAR, &camera->fogEnd, 4};
        return none;
    default:
        return none;
    }
}

// Every entry past the objects reads the same: id 0, bound to nothing.
static const SceneTarget kUnfilledTarget = {0, TARGET_NONE, nullptr};

const SceneTarget* scene_find_target(const Scene* scene, int32_t id)
{
    const uint32_t filled = scene->meshCount + scene->cameraCount + scene->lightCount;
    // The unfilled entries come last, so for id 0 they win over any object.
    if (id == 0 && scene->targetCount > filled)
        return &kUnfilledTarget;
    const SceneTarget* found = nullptr;
    for (uint32_t n = 0; n < filled && n < scene->targetCount; n++)
        if (scene->targets[n].id == id)
            found = &scene->targets[n];
    return found;
}

// Makes room for count more filled entries after the n already there; the
// count was checked against the bytes left, so the file backs the allocation.
static bool scene_grow_targets(Scene* scene, uint32_t n, uint32_t count)
{
    if (count == 0)
        return true;
    SceneTarget* grown = (SceneTarget*)realloc(scene->targets, ((size_t)n + count) * sizeof(SceneTarget));
    if (!grown)
        return false;
    memset(grown + n, 0, (size_t)count * sizeof(SceneTarget));
    scene->targets = grown;
    return true;
}

// Reads the mesh entries and loads every mesh; n is the running target index.
static bool scene_load_meshes(Scene* scene, GfxDevice* device, const char* path, AssetFile* file, uint32_t* n)
{
    uint32_t count;
    if (!scene_read_count(&count, SCENE_MESH_ENTRY_MIN, file) || count > scene->targetCount - *n ||
        !scene_grow_targets(scene, *n, count))
        return false;
    scene->meshes = (Mesh**)calloc(count ? count : 1, sizeof(Mesh*));
    if (!scene->meshes)
        return false;
    scene->meshCount = count;
    char* directory = path_directory(path);
    if (!directory)
        return false;
    bool ok = true;
    for (uint32_t m = 0; m < count && ok; m++) {
        int32_t id;
        char* name = nullptr;
        ok = scene_read(&id, 4, file) && (name = scene_read_name(file)) != nullptr;
        char meshPath[SCENE_MESH_PATH_BUFFER];
        if (ok) {
            int length = snprintf(meshPath, sizeof meshPath, "%s%s", directory, name);
            ok = length >= 0 && length < (int)sizeof meshPath;
        }
        free(name);
        if (ok)
            scene->meshes[m] = mesh_load(device, meshPath);
        ok = ok && scene->meshes[m];
        if (ok) {
            scene->targets[*n] = SceneTarget{id, TARGET_MESH, scene->meshes[m]};
            ++*n;
        }
    }
    free(directory);
    return ok;
}

static bool scene_load_cameras(Scene* scene, AssetFile* file, uint32_t* n)
{
    uint32_t count;
    if (!scene_read_count(&count, SCENE_CAMERA_ENTRY, file) || count > scene->targetCount - *n ||
        !scene_grow_targets(scene, *n, count))
        return false;
    scene->cameras = (SceneCamera*)calloc(count ? count : 1, sizeof(SceneCamera));
    if (!scene->cameras)
        return false;
    scene->cameraCount = count;
    for (uint32_t c = 0; c < count; c++) {
        int32_t id;
        if (!scene_read(&id, 4, file) || !scene_read(&scene->cameras[c], sizeof(SceneCamera), file))
            return false;
        scene->targets[(*n)++] = SceneTarget{id, TARGET_CAMERA, &scene->cameras[c]};
    }
    return true;
}

static bool scene_load_lights(Scene* scene, AssetFile* file, uint32_t* n)
{
    uint32_t count;
    if (!scene_read_count(&count, SCENE_LIGHT_ENTRY, file) || count > scene->targetCount - *n ||
        !scene_grow_targets(scene, *n, count))
        return false;
    scene->lights = (SceneLight*)calloc(count ? count : 1, sizeof(SceneLight));
    if (!scene->lights)
        return false;
    scene->lightCount = count;
    for (uint32_t l = 0; l < count; l++) {
        int32_t id;
        if (!scene_read(&id, 4, file) || !scene_read(&scene->lights[l], sizeof(SceneLight), file))
            return false;
        scene->targets[(*n)++] = SceneTarget{id, TARGET_LIGHT, &scene->lights[l]};
    }
    return true;
}

// One track entry into tracks[j]; false refuses the scene.
static bool scene_load_track(Scene* scene, AssetFile* file, uint32_t j)
{
    int32_t targetId;
    uint32_t channel, keyCount;
    if (!scene_read(&targetId, 4, file) || !scene_read(&channel, 4, file) || !scene_read(&keyCount, 4, file))
        return false;
    const SceneTarget* target = scene_find_target(scene, targetId);
    if (!target) {
        printf("no target! (%i)\n (only %i targets)", targetId, (int)scene->targetCount);
        return false;
    }
    const SceneBinding binding = scene_bind(target, channel);
    if (keyCount > scene_bytes_left(file) / (SCENE_KEY_TIME + binding.valueBytes))
        return false;
    Track* track = track_create(binding.type, (int32_t)keyCount, binding.fields);
    if (!track)
        return false;
    scene->tracks[j] = track;
    scene->trackSources[j] = SceneTrackSource{targetId, channel};
    scene->trackCount = j + 1;
    for (uint32_t k = 0; k < keyCount; k++) {
        TrackKey key;
        memset(&key, 0, sizeof key);
        if (!scene_read(&key.time, SCENE_KEY_TIME, file))
            return false;
        if (binding.valueBytes && !scene_read(key.values, binding.valueBytes, file))
            return false;
        // A track that binds nothing keeps its bare times; it writes nothing
        // whatever its keys hold.
        track_set_key(track, (int32_t)k, &key);
    }
    return true;
}

static bool scene_load_tracks(Scene* scene, AssetFile* file)
{
    uint32_t count;
    if (!scene_read(&scene->loopStart, 4, file) || !scene_read(&scene->loopEnd, 4, file) ||
        !scene_read_count(&count, SCENE_TRACK_HEADER, file))
        return false;
    if (count == 0)
        return true;
    scene->tracks = (Track**)calloc(count, sizeof(Track*));
    scene->trackSources = (SceneTrackSource*)calloc(count, sizeof(SceneTrackSource));
    if (!scene->tracks || !scene->trackSources)
        return false;
    for (uint32_t j = 0; j < count; j++)
        if (!scene_load_track(scene, file, j))
            return false;
    return true;
}

static bool scene_load_body(Scene* scene, GfxDevice* device, const char* path, AssetFile* file)
{
    uint32_t targetCount;
    if (!scene_read(&targetCount, 4, file) || !scene_read(scene->clearColor, 12, file) ||
        !scene_read(scene->ambientColor, 12, file))
        return false;
    // Entries past the objects carry no bytes in the file and bind nothing, so
    // any count will do; only the objects' entries are stored, each section
    // adding its own once its count has been checked against the file.
    scene->targetCount = targetCount;
    uint32_t n = 0;
    return scene_load_meshes(scene, device, path, file, &n) && scene_load_cameras(scene, file, &n) &&
           scene_load_lights(scene, file, &n) && scene_load_tracks(scene, file);
}

Scene* scene_load(GfxDevice* device, const char* path)
{
    AssetFile* file = asset_load(path);
    if (!file)
        return nullptr;
    char magic[4];
    if (asset_read(magic, 1, 4, file) != 4 || memcmp(magic, "ZQS0", 4) != 0) {
        asset_free(file);
        return nullptr;
    }
    Scene* scene = (Scene*)calloc(1, sizeof(Scene));
    if (scene && !scene_load_body(scene, device, path, file)) {
        scene_free(scene);
        scene = nullptr;
    }
    asset_free(file);
    return scene;
}

void scene_free(Scene* scene)
{
    if (!scene)
        return;
    if (scene->meshes)
        for (uint32_t m = 0; m < scene->meshCount; m++)
            if (scene->meshes[m])
                mesh_free(scene->meshes[m]);
    if (scene->tracks)
        for (uint32_t j = 0; j < scene->trackCount; j++)
            track_free(scene->tracks[j]);
    free(scene->tracks);
    free(scene->trackSources);
    free(scene->cameras);
    free(scene->lights);
    free(scene->targets);
    free(scene->meshes);
    free(scene);
}
