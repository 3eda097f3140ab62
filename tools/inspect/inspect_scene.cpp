// The scene, mesh and material commands of plenivar-inspect. Files are looked
// up as the show looks them up (the archive "data.dat" in the working
// directory, then "data/") and loaded by the show's loaders on a device that
// needs no GL, so what is printed is what the show would get.
#include "tools/inspect/inspect_scene.h"

#include <stdio.h>
#include <string.h>

#include "assets/asset_file.h"
#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/texture_table.h"
#include "scene/scene.h"

// Maps a track's key type to a label; any value outside the four known types prints as binding
// nothing.
static const char* track_type_name(uint32_t type)
{
    switch (type) {
    case TRACK_SCALAR: return "scalar";
    case TRACK_VECTOR: return "vector";
    case TRACK_ROTATION: return "rotation";
    case TRACK_POSITION_ROTATION: return "position+rotation";
    default: return "none (binds nothing)";
    }
}

static const char* channel_name(uint32_t channel)
{
    switch (channel) {
    case CHANNEL_POSITION: return "position";
    case CHANNEL_ROTATION: return "rotation";
    case CHANNEL_POSITION_ROTATION: return "position+rotation";
    case CHANNEL_FOV: return "fov";
    case CHANNEL_FOG_START: return "fog start";
    case CHANNEL_FOG_END: return "fog end";
    default: return "unknown";
    }
}

static const char* kind_name(uint32_t kind)
{
    switch (kind) {
    case TARGET_MESH: return "mesh";
    case TARGET_CAMERA: return "camera";
    case TARGET_LIGHT: return "light";
    default: return "unfilled entry";
    }
}

// Shared by print_texture and print_mesh for slots whose name was too long to be looked up.
static const char kNameTooLong[] = "none (its name is too long for a path, so it is not looked for)";

// The too-long flag is checked first, so the handle is not read in that case. A negative handle
// means no texture, and a handle past the table's count prints ? rather than reading outside the
// table.
static void print_texture(const char* slot, int32_t handle, bool nameTooLong)
{
    if (nameTooLong) {
        printf("    %s texture: %s\n", slot, kNameTooLong);
        return;
    }
    if (handle < 0) {
        printf("    %s texture: none\n", slot);
        return;
    }
    const TextureTable* table = texture_table_state();
    const char* name = handle < table->count ? table->entries[handle].name : "?";
    printf("    %s texture: %s (handle %d)\n", slot, name, handle);
}

static void print_material(const char* path, const Material* m)
{
    if (!m) {
        printf("  material %s: did not load\n", path);
        return;
    }
    // Ambient and diffuse come from the device material, specular from the material's own fields.
    const GfxMaterial& d = m->deviceMaterial;
    printf("  material %s\n", path);
    printf("    ambient (r, g, b) %g %g %g\n", d.Ambient.r, d.Ambient.g, d.Ambient.b);
    printf("    diffuse (r, g, b) %g %g %g\n", d.Diffuse.r, d.Diffuse.g, d.Diffuse.b);
    printf("    specular (r, g, b) %g %g %g, level %g, glossiness %g\n", m->specularColor[0], m->specularColor[1],
           m->specularColor[2], m->specularLevel, m->glossiness);
    // The show draws pass 0 and pass 1 only: any other additive value is blended
    // additively but never drawn.
    const char* pass = m->additive == 0 ? "drawn in pass 0" : m->additive == 1 ? "drawn in pass 1" : "drawn in no pass";
    printf("    two-sided %d, additive %d (%s), reserved %d\n", m->twoSided, m->additive, pass, m->reserved);
    // textureNamesTooLong holds one bit per slot: 1 for diffuse, 2 for reflection, 4 for
    // illumination.
    print_texture("diffuse", m->diffuseTexture, m->textureNamesTooLong & 1u);
    print_texture("reflection", m->reflectionTexture, m->textureNamesTooLong & 2u);
    print_texture("illumination", m->illuminationTexture, m->textureNamesTooLong & 4u);
}

// Finds a material's path by a linear search of the cache for the same pointer, and gives ? when
// the material is not cached.
static const char* material_path(const Material* m)
{
    const MaterialCache* cache = material_cache_state();
    for (uint32_t i = 0; i < cache->count; i++)
        if (cache->entries[i].material == m)
            return cache->entries[i].path;
    return "?";
}

static void print_mesh(const Mesh* mesh)
{
    // The triangle total is the sum of the subsets' counts.
    uint32_t triangles = 0;
    for (uint32_t s = 0; s < mesh->subsetCount; s++)
        triangles += mesh->subsets[s].triangleCount;
    printf("    position %g %g %g, rotation (x, y, z, w) %g %g %g %g, scale %g %g %g\n", mesh->position.x,
           mesh->position.y, mesh->position.z, mesh->rotation.x, mesh->rotation.y, mesh->rotation.z,
           mesh->rotation.w, mesh->scale.x, mesh->scale.y, mesh->scale.z);
    // A mesh with no vertex buffer prints no; otherwise a mesh with frames is called dynamic and
    // one without frames static.
    printf("    %u vertices, %u triangles, %u subsets, %u frames (%s vertex buffer)\n", mesh->vertexCount, triangles,
           mesh->subsetCount, mesh->frameCount,
           !mesh->vertexBuffer ? "no" : mesh->frameCount ? "dynamic" : "static");
    for (uint32_t s = 0; s < mesh->subsetCount; s++) {
        const MeshSubset& subset = mesh->subsets[s];
        // A subset without a material is told apart by whether its name was too long to look up or
        // there was no material at all.
        printf("    subset %u: %u triangles, material %s\n", s, subset.triangleCount,
               subset.material              ? material_path(subset.material)
               : subset.materialNameTooLong ? kNameTooLong
                                            : "none");
    }
}

// Lists every material in the cache with its path. The heading is skipped when the cache is empty,
// while each entry, loaded or not, gets a line.
static void print_materials(void)
{
    const MaterialCache* cache = material_cache_state();
    if (cache->count)
        printf("materials: %u\n", cache->count);
    for (uint32_t i = 0; i < cache->count; i++)
        print_material(cache->entries[i].path, cache->entries[i].material);
}

// Targets are laid out meshes first, then cameras, then lights, so a camera's id is at meshCount +
// c and a light's comes after all cameras. Colours are printed in their stored b, g, r order.
static void print_scene(const Scene* s)
{
    printf("clear colour (b, g, r) %g %g %g\n", s->clearColor[0], s->clearColor[1], s->clearColor[2]);
    printf("ambient colour (b, g, r) %g %g %g\n", s->ambientColor[0], s->ambientColor[1], s->ambientColor[2]);
    printf("loop %g .. %g\n", s->loopStart, s->loopEnd);
    printf("target table: %u entries, %u objects\n", s->targetCount, s->meshCount + s->cameraCount + s->lightCount);
    printf("meshes: %u\n", s->meshCount);
    for (uint32_t m = 0; m < s->meshCount; m++) {
        printf("  mesh %u: id %d\n", m, s->targets[m].id);
        print_mesh(s->meshes[m]);
    }
    printf("cameras: %u\n", s->cameraCount);
    for (uint32_t c = 0; c < s->cameraCount; c++) {
        const SceneCamera& k = s->cameras[c];
        printf("  camera %u: id %d\n", c, s->targets[s->meshCount + c].id);
        printf("    position %g %g %g, rotation (x, y, z, w) %g %g %g %g, scale %g %g %g\n", k.position.x,
               k.position.y, k.position.z, k.rotation.x, k.rotation.y, k.rotation.z, k.rotation.w, k.scale.x,
               k.scale.y, k.scale.z);
        printf("    lens: fov %g degrees, near %g, far %g\n", k.fov, k.zNear, k.zFar);
        if (k.fogEnable)
            printf("    fog: linear %g .. %g, colour (b, g, r) %g %g %g\n", k.fogStart, k.fogEnd, k.fogColor[0],
                   k.fogColor[1], k.fogColor[2]);
        else
            printf("    fog: off\n");
    }
    // The note appears only above 8 lights; the lights are listed either way.
    printf("lights: %u%s\n", s->lightCount, s->lightCount > 8 ? " (more than 8: the show sets none of them)" : "");
    for (uint32_t l = 0; l < s->lightCount; l++) {
        const SceneLight& k = s->lights[l];
        printf("  light %u: id %d, position %g %g %g\n", l, s->targets[s->meshCount + s->cameraCount + l].id,
               k.position.x, k.position.y, k.position.z);
    }
    printf("tracks: %u\n", s->trackCount);
    for (uint32_t j = 0; j < s->trackCount; j++) {
        const Track* t = s->tracks[j];
        // A track may name an id that no target has; scene_find_target then gives null and the
        // kind prints as none.
        const SceneTarget* target = scene_find_target(s, s->trackSources[j].targetId);
        printf("  track %u: target %d (%s), channel %u %s, type %s, %d keys", j, s->trackSources[j].targetId,
               target ? kind_name(target->kind) : "none", s->trackSources[j].channel,
               channel_name(s->trackSources[j].channel), track_type_name(t->type), t->keyCount);
        // Key times are read only when keys exist, and only the first and last key's times are
        // shown.
        if (t->keyCount > 0)
            printf(", time %g .. %g", t->keys[0].time, t->keys[t->keyCount - 1].time);
        printf("\n");
    }
    print_materials();
}

// InspectKind indexes kind_magic and kind_command, so the enum and both arrays must stay in the
// same order.
enum InspectKind { INSPECT_SCENE, INSPECT_MESH, INSPECT_MATERIAL };

static const char* const kind_magic[] = {"ZQS0", "ZQO0", "ZQM0"};
static const char* const kind_command[] = {"scene", "mesh", "material"};

// Finds the file as the show would and checks its magic; a message and false
// when it is not there or not of this kind.
static bool inspect_probe(const char* path, InspectKind kind)
{
    // The file goes through the same asset lookup the loaders use, so a file in data.dat or only
    // under data/ is found the same way.
    AssetFile* file = asset_load(path);
    if (!file) {
        fprintf(stderr, "plenivar-inspect: %s not found (looked in data.dat, then data/)\n", path);
        return false;
    }
    char magic[4] = {0, 0, 0, 0};
    // A file shorter than four bytes fails the whole check, and the zeroed buffer keeps memcmp off
    // unset bytes.
    const bool whole = asset_read(magic, 1, 4, file) == 4;
    asset_free(file);
    if (!whole || memcmp(magic, kind_magic[kind], 4) != 0) {
        fprintf(stderr, "plenivar-inspect: %s is not a %s file\n", path, kind_magic[kind]);
        return false;
    }
    return true;
}

// Shared by the three commands: checks the arguments, probes the magic, loads the file with the
// show's loader on a null device, prints it, then releases everything loaded. Exit 0 on success, 1
// when the file is not found or is refused, 2 on bad arguments.
static int inspect_run(int argc, char** argv, InspectKind kind)
{
    // Help is recognised only as the sole argument.
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: plenivar-inspect %s FILE\n", kind_command[kind]);
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: plenivar-inspect %s FILE\n", kind_command[kind]);
        return 2;
    }
    const char* path = argv[1];
    if (!inspect_probe(path, kind))
        return 1;
    GfxDevice* device = nullptr;
    if (gfx_failed(gfx_device_create_null(640, 480, D3DFMT_X8R8G8B8, &device))) {
        fprintf(stderr, "plenivar-inspect: no device\n");
        return 1;
    }
    int status = 0;
    printf("%s %s\n", kind_command[kind], path);
    if (kind == INSPECT_SCENE) {
        Scene* scene = scene_load(device, path);
        if (scene)
            print_scene(scene);
        scene_free(scene);
        // The status follows the loader alone; printing cannot fail the command.
        status = scene ? 0 : 1;
    } else if (kind == INSPECT_MESH) {
        Mesh* mesh = mesh_load(device, path);
        if (mesh) {
            print_mesh(mesh);
            // The cache listing follows the mesh so that the material paths its subsets name can
            // be read in full.
            print_materials();
            mesh_free(mesh);
        }
        status = mesh ? 0 : 1;
    } else {
        // The material is not freed here; the releases below cover it.
        Material* material = material_get(device, path);
        if (material)
            print_material(path, material);
        status = material ? 0 : 1;
    }
    // One message covers every loader refusal, since the loader gives only null and no reason.
    if (status)
        fprintf(stderr,
                "plenivar-inspect: %s was refused by the %s loader (damaged or truncated, or a file it names "
                "did not load)\n",
                path, kind_command[kind]);
    // Materials and textures are released before the device they were created on, and this runs on
    // success and failure alike.
    material_release_all();
    texture_release_all();
    gfx_release(device);
    return status;
}

// Each command is inspect_run with its own kind.
int inspect_scene(int argc, char** argv) { return inspect_run(argc, argv, INSPECT_SCENE); }
int inspect_mesh(int argc, char** argv) { return inspect_run(argc, argv, INSPECT_MESH); }
int inspect_material(int argc, char** argv) { return inspect_run(argc, argv, INSPECT_MATERIAL); }
