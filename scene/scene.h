// Scenes: one animated 3D set read from a scene file ("ZQS0"): meshes,
// cameras and point lights, an ambient and a clear colour, a loop range of
// animation time and the keyframe tracks that drive the objects.
//
//   Scene* scene = scene_load(device, "heartcube/heartcube.zqs");  // meshes, materials, textures too
//   if (!scene) ...                                  // any refused or missing file
//   scene_update(scene, musicTime * 0.005f);         // scene_update.h
//   scene_render(device, scene, 0, 1, 0);            // scene_render.h
//   scene_free(scene);
//
// The scene owns its meshes, cameras, lights, target table and tracks; the
// material cache and the texture table keep what the meshes point at.
// Cameras and lights are held by value in arrays that never grow, so target
// entries and tracks point into them for the scene's whole life.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"
#include "render/mesh.h"
#include "scene/math3d.h"
#include "scene/track.h"

enum SceneTargetKind : uint32_t {
    TARGET_NONE = 0,
    TARGET_MESH = 1,
    TARGET_CAMERA = 2,
    TARGET_LIGHT = 3,
};

// What a track entry animates; its meaning depends on the target's kind.
enum SceneChannel : uint32_t {
    CHANNEL_POSITION = 0,
    CHANNEL_ROTATION = 1,
    CHANNEL_POSITION_ROTATION = 4,
    CHANNEL_FOV = 5,
    CHANNEL_FOG_START = 6,
    CHANNEL_FOG_END = 7,
};

// Colours are stored blue, green, red, as in the file.
struct SceneCamera {
    Vector3 position;
    Quaternion rotation;  // the camera looks along its own -y axis, +z up
    Vector3 scale;
    float fov;  // vertical, degrees
    float zNear;
    float zFar;
    uint32_t fogEnable;  // non-zero: linear fog while this camera is applied
    float fogColor[3];
    float fogStart;
    float fogEnd;
};

// Only the position lights anything; rotation and scale are carried along.
struct SceneLight {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
};

struct SceneTarget {
    int32_t id;
    uint32_t kind;  // a SceneTargetKind
    void* object;   // Mesh*, SceneCamera* or SceneLight*; null for an unfilled entry
};

// Where a track on a target and channel writes, and how its keys are stored.
struct SceneBinding {
    uint32_t type;        // a TrackType, or 0 when the channel binds nothing
    float* fields;        // first float written; null when nothing is bound
    uint32_t valueBytes;  // value bytes after each key's time in the file: 4, 12, 16, 40 or 0
};

// Which file entry each track came from, for inspection.
struct SceneTrackSource {
    int32_t targetId;
    uint32_t channel;
};

struct Scene {
    float ambientColor[3];  // b, g, r
    float clearColor[3];    // b, g, r
    uint32_t meshCount;
    Mesh** meshes;  // drawn in this order
    uint32_t cameraCount;
    SceneCamera* cameras;
    uint32_t lightCount;
    SceneLight* lights;  // light i becomes device light i
    uint32_t targetCount;  // as stored in the file: at least the objects, any number more
    // One entry per mesh, then camera, then light. The targetCount - objects
    // entries after them (id 0, bound to nothing) are not stored:
    // scene_find_target answers for them.
    SceneTarget* targets;
    float loopStart;
    float loopEnd;
    uint32_t trackCount;
    Track** tracks;  // evaluated in this order
    SceneTrackSource* trackSources;  // one per track
};

// Null when the file is missing or refused: a wrong magic, a count or name the
// file's bytes cannot back (a truncated file), a target table smaller than the
// objects, a mesh path longer than the
// 240-byte path buffer, a mesh that does not load, a track whose target id
// names no entry (after printing "no target! (%i)\n (only %i targets)"). A
// refused load releases everything it had built.
Scene* scene_load(GfxDevice* device, const char* path);

// Frees the meshes, tracks, arrays and the record; null is ignored. Also takes
// a partly built scene.
void scene_free(Scene* scene);

// The binding of a channel on a target entry (null: an entry that matches
// nothing, which binds nothing either).
SceneBinding scene_bind(const SceneTarget* target, uint32_t channel);

// The entry a target id resolves to: the last one carrying it (for id 0 an
// unfilled entry when the table has any), or null.
const SceneTarget* scene_find_target(const Scene* scene, int32_t id);
