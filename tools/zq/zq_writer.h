// Writer of the show's own 3D formats: material files ("ZQM0"), mesh files
// ("ZQO0") and scene files ("ZQS0"), described in plain records.
//
// Usage:
//   ZqMaterial red = {};
//   red.diffuse[0] = 1.0f; red.diffuseTexture = "paint.png";
//   std::vector<uint8_t> bytes;
//   if (!zq_write_material(&red, &bytes) || !zq_save(bytes, "out/heart.zqm")) ...
//
//   ZqSubset subset = {"heart.zqm", triangleCount, indices};
//   ZqMesh heart = {};  heart.scale[0] = heart.scale[1] = heart.scale[2] = 1.0f;
//   heart.rotation[3] = 1.0f; heart.vertexCount = n; heart.vertices = vertices;
//   heart.subsetCount = 1; heart.subsets = &subset;
//   zq_write_mesh(&heart, &bytes);
//
//   float keys[2 * 4] = {0.0f, 1, 2, 3,   1.0f, 4, 5, 6};  // time, then the values
//   ZqTrack move = {meshId, ZQ_CHANNEL_POSITION, 2, keys};
//   ... scene.tracks = &move; scene.trackCount = 1; zq_write_scene(&scene, &bytes);
//
// The writer only reads the records; the caller owns every array. Names are
// stored as given (relative to the referring file's folder); null means "".
// What the loaders would refuse is refused here too, so every file written
// loads: indices at or past the vertex count, a track whose target id names no
// entry, fewer target entries than objects, a name that joined to the file's
// folder is too long for the loaders' path buffers (each record's `folder`
// says where the file will be saved). A failed write returns false and leaves
// out empty.
#pragma once

#include <stdint.h>

#include <vector>

// Track channels of scene files. What a channel writes depends on the kind of
// object its target id names; a channel that binds nothing keeps bare times.
enum ZqChannel : uint32_t {
    ZQ_CHANNEL_POSITION = 0,
    ZQ_CHANNEL_ROTATION = 1,
    ZQ_CHANNEL_POSITION_ROTATION = 4,
    ZQ_CHANNEL_FOV = 5,
    ZQ_CHANNEL_FOG_START = 6,
    ZQ_CHANNEL_FOG_END = 7,
};

// Colours red, green, blue.
struct ZqMaterial {
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float specularLevel;
    float glossiness;
    int32_t twoSided;
    int32_t reserved;
    int32_t additive;  // non-zero: added without depth writes, drawn in that pass
    const char* diffuseTexture;       // null or "": none
    const char* reflectionTexture;    // read with the camera-space reflection vector
    const char* illuminationTexture;  // added before the diffuse texture multiplies
    const char* folder;  // where the file goes, as the loader names it ("heartcube/"); null: the data root
};

// 32 bytes, as in the file.
struct ZqVertex {
    float position[3];
    float normal[3];
    float u, v;
};

struct ZqSubset {
    const char* material;      // material file, relative to the mesh file's folder
    uint32_t triangleCount;
    const uint16_t* indices;   // 3 per triangle
};

struct ZqMesh {
    float position[3];
    float rotation[4];  // quaternion x, y, z, w
    float scale[3];
    uint32_t vertexCount;
    const ZqVertex* vertices;
    uint32_t frameCount;          // frames of positions; non-zero gives a dynamic buffer
    const float* framePositions;  // frameCount * vertexCount * 3
    uint32_t subsetCount;
    const ZqSubset* subsets;
    const char* folder;  // where the file goes, as the loader names it ("heartcube/"); null: the data root
};

struct ZqSceneMesh {
    int32_t id;
    const char* file;  // mesh file, relative to the scene file's folder
};

// Scene colours are stored blue, green, red.
struct ZqCamera {
    int32_t id;
    float position[3];
    float rotation[4];  // the camera looks along its own -y axis, +z up
    float scale[3];
    float fov;  // vertical, degrees
    float zNear;
    float zFar;
    uint32_t fogEnable;
    float fogColor[3];  // b, g, r
    float fogStart;
    float fogEnd;
};

struct ZqLight {
    int32_t id;
    float position[3];
    float rotation[4];
    float scale[3];
};

// keys holds keyCount records of one time followed by the values the binding
// takes (zq_track_value_floats): 1 for a scalar, 3 for a position, 4 for a
// rotation, 10 for position + rotation (3 + 4 + 3 unused), 0 when the channel
// binds nothing.
struct ZqTrack {
    int32_t targetId;
    uint32_t channel;
    uint32_t keyCount;
    const float* keys;
};

struct ZqScene {
    uint32_t targetCount;  // 0: exactly one entry per mesh, camera and light
    float clearColor[3];   // b, g, r
    float ambientColor[3];  // b, g, r
    uint32_t meshCount;
    const ZqSceneMesh* meshes;
    uint32_t cameraCount;
    const ZqCamera* cameras;
    uint32_t lightCount;
    const ZqLight* lights;
    float loopStart;
    float loopEnd;
    uint32_t trackCount;
    const ZqTrack* tracks;
    const char* folder;  // where the file goes, as the loader names it ("heartcube/"); null: the data root
};

// The loaders join a stored name to the referring file's folder (the record's
// `folder`) in a buffer of this many bytes, terminator included: a scene's mesh
// paths, a mesh's material and a material's texture paths. A scene whose mesh
// path does not fit is refused; a material or texture path that does not fit
// counts as not found, and the writer refuses it too, as a name nothing could
// ever be found under. (Read from the "data/" folder rather than the archive,
// a file's whole path must also fit 250 characters.)
enum { ZQ_MESH_PATH_BUFFER = 240, ZQ_NAME_PATH_BUFFER = 256 };

// Value floats per key of a track on targetId/channel in this scene, as the
// loader binds it (the last target entry carrying the id wins); -1 when the id
// names no entry, which the loader refuses.
int zq_track_value_floats(const ZqScene* scene, int32_t targetId, uint32_t channel);

bool zq_write_material(const ZqMaterial* material, std::vector<uint8_t>* out);
bool zq_write_mesh(const ZqMesh* mesh, std::vector<uint8_t>* out);
bool zq_write_scene(const ZqScene* scene, std::vector<uint8_t>* out);

// Writes bytes to path (through a temporary file and a rename); false on any error.
bool zq_save(const std::vector<uint8_t>& bytes, const char* path);
