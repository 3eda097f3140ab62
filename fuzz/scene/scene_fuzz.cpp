// Arbitrary bytes as a scene file. The input is handed to the asset layer as
// the in-memory file fz/s.zqs, in a scratch data folder that holds two
// writer-made meshes (one with a material) for the scene to name, so a
// well-formed mesh table gets past the loader and the tracks, update and
// drawing see fuzzed values too. Drawing goes to the null device: no GL.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "assets/asset_file.h"
#include "fuzz/scene/scene_fuzz_files.h"
#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_update.h"

static GfxDevice* device = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/plenivar-scene-fuzz-XXXXXX";
    if (!mkdtemp(folder) || !asset_set_root(folder) ||
        !scene_fuzz_write_meshes(std::string(folder) + "/data/fz/")) {
        fprintf(stderr, "scene_fuzz: cannot set up a scratch data folder\n");
        abort();
    }
    // A tiny target: clears fill its memory pixel by pixel.
    if (gfx_failed(gfx_device_create_null(8, 6, D3DFMT_X8R8G8B8, &device)))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    asset_set_memory_file("fz/s.zqs", data, (uint32_t)size);
    Scene* scene = scene_load(device, "fz/s.zqs");
    if (scene) {
        for (float time : {0.0f, 0.37f, 5.0f, -2.5f}) {
            scene_update(scene, time);
            scene_render(device, scene, 0, 1, 0);
        }
        scene_render(device, scene, -1, 0, 1);
        scene_free(scene);
    }
    asset_set_memory_file(nullptr, nullptr, 0);
    material_release_all();
    texture_release_all();
    // The device's bindings keep the last buffers alive; with them let go,
    // nothing the load made may outlive the scene.
    gfx_set_stream_source(device, 0, nullptr, 0, 0);
    gfx_set_indices(device, nullptr);
    for (uint32_t stage = 0; stage < 8; stage++)
        gfx_set_texture(device, stage, nullptr);
    if (gfx_live_object_count() != 1)  // the device alone
        abort();
    return 0;
}
