// libFuzzer target: any bytes as a material file. The input is written as a
// data file in a scratch directory and loaded through the material cache on
// the null device, applied when it loads, and released.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLENIVAR_FUZZ=ON -DPLENIVAR_BENCH=OFF
//   cmake --build build-fuzz --target material_fuzz material_fuzz_seeds
//   build-fuzz/bin/material_fuzz_seeds SEED_DIR
//   build-fuzz/bin/material_fuzz CORPUS_DIR SEED_DIR -close_fd_mask=1 -max_len=2048
//
// close_fd_mask=1 silences the loader's log line. The name "t.png" in the
// material's folder is a registered texture, so stages with a real texture
// are recorded too; every other name loads nothing.
#include <stdint.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/texture_table.h"

static GfxDevice* device;

static char folder[] = "/tmp/material_fuzz_XXXXXX";

// libFuzzer reads its corpus by relative paths while it runs, so the data
// folder is entered only for the duration of one input.
static int enter_folder(void)
{
    int previous = open(".", O_RDONLY | O_DIRECTORY);
    if (previous < 0 || chdir(folder) != 0)
        abort();
    return previous;
}

static void leave_folder(int previous)
{
    if (fchdir(previous) != 0)
        abort();
    close(previous);
}

static bool setup(void)
{
    if (!mkdtemp(folder) || chdir(folder) != 0)
        return false;
    if (mkdir("data", 0700) != 0 || mkdir("data/fuzz", 0700) != 0)
        return false;
    if (gfx_failed(gfx_device_create_null(64, 64, D3DFMT_X8R8G8B8, &device)))
        return false;
    GfxTexture* texture = NULL;
    if (gfx_failed(gfx_create_texture(device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        return false;
    return texture_register(device, "fuzz/t.png", texture) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length)
{
    static bool ready = false;
    if (!ready) {
        int previous = open(".", O_RDONLY | O_DIRECTORY);
        ready = setup();
        if (!ready || previous < 0 || fchdir(previous) != 0)
            abort();
        close(previous);
    }
    const int previous = enter_folder();
    FILE* f = fopen("data/fuzz/m.zqm", "wb");
    if (!f)
        abort();
    fwrite(bytes, 1, length, f);
    fclose(f);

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
    leave_folder(previous);
    return 0;
}
