/*
 * Loads material files into a process-wide cache keyed by path and turns each into a recorded
 * device state block plus a device material. On a cache miss material_get calls material_load,
 * which checks the magic, reads the lighting fields and three texture names, loads those textures
 * through the texture table, and records render states and texture stages into a state block.
 * material_apply replays that block and sets the device material with a freshly scaled specular.
 */
#include "render/material.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "assets/asset_file.h"
#include "render/texture_table.h"

enum { MATERIAL_PATH_CAPACITY = 256, MATERIAL_CACHE_FIRST_CAPACITY = 64, MATERIAL_LAST_STAGE = 7 };

static const char MATERIAL_MAGIC[4] = {'Z', 'Q', 'M', '0'};

static MaterialCache g_materials;

// How one texture slot is placed on a stage: the colour goes through the
// stage's operation, the alpha stays the lit vertex alpha.
struct MaterialStage {
    int32_t handle;
    // Zero takes the vertex's own u, v; the reflection stage instead generates coordinates from
    // the camera-space reflection vector, so its texture needs none in the mesh.
    uint32_t texCoordIndex;
    uint32_t colorOp;
};

// Grows the cache when full: 64 entries at first, then double, so the 65th distinct path moves it
// to 128. A failed realloc keeps the old block, so false leaves the cache as it was.
static bool make_room(void) {
    if (g_materials.entries && g_materials.count < g_materials.capacity) return true;
    const uint32_t capacity = g_materials.entries ? g_materials.capacity * 2 : (uint32_t)MATERIAL_CACHE_FIRST_CAPACITY;
    MaterialCacheEntry* grown =
        (MaterialCacheEntry*)realloc(g_materials.entries, (size_t)capacity * sizeof(MaterialCacheEntry));
    if (!grown) return false;
    g_materials.entries = grown;
    g_materials.capacity = capacity;
    return true;
}

Material* material_get(GfxDevice* device, const char* name) {
    if (!name || name[0] == '\0') return NULL;
    for (uint32_t i = 0; i < g_materials.count; ++i)
        if (strcmp(g_materials.entries[i].path, name) == 0) return g_materials.entries[i].material;
    // Room and the path copy are secured before loading, so once material_load has made a material
    // it can always be stored; a failure here returns null with nothing loaded or cached.
    if (!make_room()) return NULL;
    char* copy = strdup(name);
    if (!copy) return NULL;
    Material* material = material_load(device, name);
    g_materials.entries[g_materials.count].material = material;
    g_materials.entries[g_materials.count].path = copy;
    g_materials.count++;
    return material;
}

// The three texture paths, each the material's folder followed by the stored
// name. A path that would not fit the buffer is left empty, so its slot loads
// nothing, as for a name that is not found (a cut name would load a different
// file than the one the material names); its bit in *tooLong is set. False
// only when memory runs out.
static bool read_texture_paths(AssetFile* file, const char* path, char paths[3][MATERIAL_PATH_CAPACITY],
                               uint32_t* tooLong) {
    char* directory = path_directory(path);
    if (!directory) return false;
    *tooLong = 0;
    bool read = true;
    for (int i = 0; i < 3 && read; ++i) {
        char* name = asset_read_string(file);
        if (!name) {
            read = false;
            break;
        }
        const int length = snprintf(paths[i], MATERIAL_PATH_CAPACITY, "%s%s", directory, name);
        // snprintf returns the length it wanted: a total of 256 characters gives 256, which does
        // not fit the 256-byte buffer with its terminator, while 255 does.
        if (length < 0 || length >= MATERIAL_PATH_CAPACITY) {
            paths[i][0] = '\0';
            *tooLong |= 1u << i;
        }
        free(name);
    }
    free(directory);
    return read;
}

static void record_render_states(GfxDevice* device, const Material* material) {
    gfx_set_render_state(device, D3DRS_CULLMODE, material->twoSided ? D3DCULL_NONE : D3DCULL_CCW);
    gfx_set_render_state(device, D3DRS_LIGHTING, TRUE);
    gfx_set_render_state(device, D3DRS_ZENABLE, D3DZB_TRUE);
    gfx_set_render_state(device, D3DRS_ZWRITEENABLE, TRUE);
    // The additive branch turns depth writes back off after the default above, so the surface is
    // depth-tested but leaves the depth buffer for what is drawn after it.
    if (material->additive) {
        gfx_set_render_state(device, D3DRS_ZWRITEENABLE, FALSE);
        gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_ONE);
        gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_ONE);
        gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, TRUE);
    } else {
        gfx_set_render_state(device, D3DRS_ZWRITEENABLE, TRUE);
        gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, FALSE);
    }
}

// Lit colour + illumination, times diffuse, + reflection: the order of the
// stages is the order of the terms.
static void record_stages(GfxDevice* device, const Material* material) {
    const MaterialStage order[3] = {
        {material->illuminationTexture, 0, D3DTOP_ADD},
        {material->diffuseTexture, 0, D3DTOP_MODULATE},
        {material->reflectionTexture, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTOP_ADD},
    };
    uint32_t stage = 0;
    // Missing textures are skipped and the rest move down, so stages stay packed: with no
    // illumination texture, diffuse lands on stage 0 and modulates the lit colour directly, and
    // reflection goes to stage 1.
    for (const MaterialStage& placed : order) {
        if (placed.handle < 0) continue;
        // texture_bind sets its own COLOROP and ALPHAOP, so the stage's operations are set after
        // it to override them.
        texture_bind(device, stage, placed.handle);
        gfx_set_texture_stage_state(device, stage, D3DTSS_TEXCOORDINDEX, placed.texCoordIndex);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLOROP, placed.colorOp);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        stage++;
    }
    // Each remaining stage up to MATERIAL_LAST_STAGE is unbound with handle -1, which disables its
    // colour and alpha, so the cascade ends after the last used stage.
    for (; stage <= MATERIAL_LAST_STAGE; ++stage) {
        texture_bind(device, stage, -1);
        gfx_set_texture_stage_state(device, stage, D3DTSS_TEXCOORDINDEX, 0);
    }
}

Material* material_load(GfxDevice* device, const char* path) {
    AssetFile* file = asset_load(path);
    printf("*** LOADING MATERIAL: %s\n", path);
    if (!file) return NULL;

    char magic[4] = {0, 0, 0, 0};
    asset_read(magic, 1, 4, file);
    if (memcmp(magic, MATERIAL_MAGIC, 4) != 0) {
        asset_free(file);
        return NULL;
    }
    // Fields a short file leaves unread keep these zeros.
    Material* material = (Material*)calloc(1, sizeof(Material));
    if (!material) {
        asset_free(file);
        return NULL;
    }
    asset_read(&material->deviceMaterial.Ambient, 1, 12, file);
    asset_read(&material->deviceMaterial.Diffuse, 1, 12, file);
    asset_read(material->specularColor, 1, 12, file);
    asset_read(&material->specularLevel, 1, 4, file);
    asset_read(&material->glossiness, 1, 4, file);
    asset_read(&material->twoSided, 4, 1, file);
    asset_read(&material->reserved, 4, 1, file);
    asset_read(&material->additive, 4, 1, file);

    char paths[3][MATERIAL_PATH_CAPACITY];
    const bool named = read_texture_paths(file, path, paths, &material->textureNamesTooLong);
    asset_free(file);
    if (!named) {
        free(material);
        return NULL;
    }
    // An empty path from read_texture_paths makes texture_load return -1, leaving that slot
    // without a texture.
    material->diffuseTexture = texture_load(device, paths[0], 0);
    material->reflectionTexture = texture_load(device, paths[1], 0);
    material->illuminationTexture = texture_load(device, paths[2], 0);
    // Additive surfaces show from both sides.
    if (material->additive) material->twoSided = 1;

    // Between begin and end the calls below are recorded into the block rather than applied, so
    // twoSided must already be forced above for the recorded cull mode to match.
    if (gfx_failed(gfx_begin_state_block(device))) {
        free(material);
        return NULL;
    }
    record_render_states(device, material);
    record_stages(device, material);
    if (gfx_failed(gfx_end_state_block(device, &material->stateBlock)) || !material->stateBlock) {
        free(material);
        return NULL;
    }
    return material;
}

void material_apply(GfxDevice* device, Material* material) {
    gfx_state_block_apply(material->stateBlock);
    GfxMaterial* d3d = &material->deviceMaterial;
    // Recomputed on every apply from the stored colour and level: colour (1, 0.5, 0) at level 0.4
    // gives (0.4, 0.2, 0), with alpha 0.
    d3d->Specular.r = material->specularColor[0] * material->specularLevel;
    d3d->Specular.g = material->specularColor[1] * material->specularLevel;
    d3d->Specular.b = material->specularColor[2] * material->specularLevel;
    d3d->Specular.a = 0.0f;
    d3d->Power = material->glossiness;
    gfx_set_material(device, d3d);
}

void material_free(Material* material) {
    if (!material) return;
    if (material->stateBlock) gfx_release(material->stateBlock);
    free(material);
}

void material_release_all(void) {
    for (uint32_t i = 0; i < g_materials.count; ++i) {
        material_free(g_materials.entries[i].material);
        free(g_materials.entries[i].path);
    }
    free(g_materials.entries);
    g_materials.entries = NULL;
    g_materials.count = 0;
    g_materials.capacity = 0;
}

const MaterialCache* material_cache_state(void) { return &g_materials; }
