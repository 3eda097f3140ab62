// The show's two 3D scenes: "heartcube/heartcube.zqs" (a rounded cube with
// hearts on a ring, seen in parts 1 to 3) and "scaliheart/scaliheart.zqs" (a
// heart of scales that glows through the radial blur in parts 4 and 5). Each
// scene's folder holds its mesh files, material files and textures; every
// name a file stores is relative to that folder.
#pragma once

#include "tools/content/content_scene_paint.h"
#include "tools/content/content_shapes.h"
#include "tools/zq/zq_writer.h"

#include <stdint.h>

#include <string>
#include <vector>

// Target ids the scenes' tracks use.
enum {
    CONTENT_CAMERA_ID = 100,
    CONTENT_FIRST_LIGHT_ID = 200,
};

struct ContentMaterialFile {
    std::string name;
    ZqMaterial material;  // colours and flags; the texture names are the strings below
    std::string diffuseTexture;
    std::string reflectionTexture;
    std::string illuminationTexture;
};

struct ContentMeshFile {
    std::string name;
    std::string material;  // one subset, all triangles
    ContentShape shape;
};

struct ContentTrack {
    int32_t targetId;
    uint32_t channel;
    int valueFloats;          // per key, after the time
    std::vector<float> keys;  // time, then the values, key after key
};

struct ContentSceneSet {
    std::string folder;  // under the data directory
    std::string file;    // the scene file in that folder
    std::vector<ContentTexture> textures;
    std::vector<ContentMaterialFile> materials;
    std::vector<ContentMeshFile> meshes;
    std::vector<int32_t> meshIds;  // one per mesh entry
    std::vector<std::string> meshEntries;  // mesh file of each entry (a file may serve several)
    std::vector<ZqCamera> cameras;
    std::vector<ZqLight> lights;
    std::vector<ContentTrack> tracks;
    float clearColor[3];    // b, g, r
    float ambientColor[3];  // b, g, r
    float loopStart;
    float loopEnd;
};

// Build the scenes from the module's part marks. 0 when the marks do not
// give the parts the scenes are timed to.
int content_heartcube_build(ContentSceneSet* out);
int content_scaliheart_build(ContentSceneSet* out);

// Serialises a set's files with the writer; names and bytes in the order
// they are written (textures are not included: they are painted on write).
struct ContentFileBytes {
    std::string name;  // relative to the set's folder
    std::vector<uint8_t> bytes;
};
int content_scene_set_encode(const ContentSceneSet* set, std::vector<ContentFileBytes>* out);

// Writes both scenes under dir (which must exist), each in its folder.
// 1 on success; 0 with a message on standard error.
int content_scenes_write(const char* dir);
