// Materials: how the triangles of a mesh subset are lit, textured and blended.
// A material file ("ZQM0") is read once, its textures are loaded through the
// texture table, and all the device state it needs is recorded into one state
// block; applying it is then one Apply and one SetMaterial.
//
//   Material* m = material_get(device, "heartcube/heart.zqm");  // cached by path
//   if (m) material_apply(device, m);
//   ...
//   material_release_all();   // at shutdown, before texture_release_all
//
// The cache owns every material; meshes only point at them. A path whose load
// failed is remembered as null and not tried again.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"

struct Material {
    int32_t twoSided;  // non-zero: no back-face culling; 1 whenever additive
    int32_t reserved;
    int32_t additive;  // non-zero: ONE/ONE without depth writes; also the pass it is drawn in
    float specularColor[3];  // r, g, b before specularLevel
    float specularLevel;
    float glossiness;
    int32_t diffuseTexture;       // texture-table handles, -1 for none
    int32_t reflectionTexture;
    int32_t illuminationTexture;
    // Bit 0 diffuse, 1 reflection, 2 illumination: the stored name was too long
    // for the 256-byte path and, like a name not found, gave that slot -1.
    uint32_t textureNamesTooLong;
    // Diffuse and Ambient from the file; Specular and Power are filled by every
    // material_apply, so a caller may change this between applies.
    GfxMaterial deviceMaterial;
    GfxStateBlock* stateBlock;  // owned
};

struct MaterialCacheEntry {
    Material* material;  // may be null: a failed load
    char* path;          // the cache's own copy
};

struct MaterialCache {
    MaterialCacheEntry* entries;  // null until first use, then room for 64, doubled when full
    uint32_t count;
    uint32_t capacity;
};

// The material of a material file's full path, loading it on first request.
// Null for an empty name and for a file that did not load.
Material* material_get(GfxDevice* device, const char* name);

// Reads the file and records its state block; prints "*** LOADING MATERIAL: %s\n"
// whether or not the file is found. Null on any failure. Called by material_get.
Material* material_load(GfxDevice* device, const char* path);

// Applies the state block, then hands deviceMaterial to the device with
// Specular = specularColor * specularLevel and Power = glossiness.
void material_apply(GfxDevice* device, Material* material);

// Releases the state block and frees the record; null is ignored.
void material_free(Material* material);

// Frees every cached material and path; the cache is empty afterwards.
void material_release_all(void);

// The cache as it stands, for inspection and tests.
const MaterialCache* material_cache_state(void);
