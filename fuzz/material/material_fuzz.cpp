// libFuzzer target: any bytes as a material file. The input is handed to the
// asset layer as an in-memory file and loaded through the material cache on
// the null device, applied when it loads, and released.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLENIVAR_FUZZ=ON -DPLENIVAR_BENCH=OFF
//   cmake --build build-fuzz --target material_fuzz material_fuzz_seeds
//   build-fuzz/bin/material_fuzz_seeds SEED_DIR
//   build-fuzz/bin/material_fuzz CORPUS_DIR SEED_DIR -close_fd_mask=1 -max_len=2048
//
// close_fd_mask=1 silences the loader's log line. The name "t.png" in the
// material's folder is a registered texture, so stages with a real texture
// are recorded too; every other name is looked for in an empty data folder
// and loads nothing.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "assets/asset_file.h"
#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/texture_table.h"

static GfxDevice* device;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/material_fuzz_XXXXXX";
    if (!mkdtemp(folder) || !asset_set_root(folder))
        abort();
    if (gfx_failed(gfx_device_create_null(64, 64, D3DFMT_X8R8G8B8, &device)))
        abort();
    GfxTexture* texture = NULL;
    if (gfx_failed(gfx_create_texture(device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        abort();
    if (texture_register(device, "fuzz/t.png", texture) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length)
{
    if (length > 0xFFFFFFFFu)
        return 0;
    asset_set_memory_file("fuzz/m.zqm", bytes, (uint32_t)length);
    Material* material = material_get(device, "fuzz/m.zqm");
    if (material) {
        if (material->stateBlock == NULL)
            abort();
        material_apply(device, material);
    }
    // Asked again, the cache answers without loading.
    if (material_get(device, "fuzz/m.zqm") != material)
        abort();
    material_release_all();
    asset_set_memory_file(NULL, NULL, 0);
    return 0;
}
