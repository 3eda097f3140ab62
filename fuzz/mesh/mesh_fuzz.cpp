// libFuzzer target: any bytes as a mesh file. The input is written as a data
// file in a scratch directory, loaded on the null device, drawn in both
// passes (and once more dirty, so the normals are recomputed from its
// indices), and freed; the device must then hold no buffer of it.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLENIVAR_FUZZ=ON -DPLENIVAR_BENCH=OFF
//   cmake --build build-fuzz --target mesh_fuzz mesh_fuzz_seeds
//   build-fuzz/bin/mesh_fuzz_seeds SEED_DIR
//   build-fuzz/bin/mesh_fuzz CORPUS_DIR SEED_DIR -close_fd_mask=1 -max_len=4096
//
// The mesh's folder holds "a.zqm" (solid) and "b.zqm" (additive), both made
// with the format writer, so subsets that name them draw with a material.
#include <stdint.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tools/zq/zq_writer.h"

static GfxDevice* device;
static int liveWithDevice;

static bool write_material(const char* path, int32_t additive)
{
    ZqMaterial m = {};
    m.diffuse[0] = 1.0f;
    m.additive = additive;
    std::vector<uint8_t> bytes;
    return zq_write_material(&m, &bytes) && zq_save(bytes, path);
}

static char folder[] = "/tmp/mesh_fuzz_XXXXXX";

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
    if (!write_material("data/fuzz/a.zqm", 0) || !write_material("data/fuzz/b.zqm", 1))
        return false;
    if (gfx_failed(gfx_device_create_null(64, 64, D3DFMT_X8R8G8B8, &device)))
        return false;
    liveWithDevice = gfx_live_object_count();
    return true;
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
    FILE* f = fopen("data/fuzz/o.zqo", "wb");
    if (!f)
        abort();
    fwrite(bytes, 1, length, f);
    fclose(f);

    Mesh* mesh = mesh_load(device, "fuzz/o.zqo");
    if (mesh) {
        mesh_draw(device, mesh, 0);
        mesh_draw(device, mesh, 1);
        mesh->dirty = 1;
        mesh_draw(device, mesh, 0);
        mesh_free(mesh);
        gfx_set_stream_source(device, 0, NULL, 0, 0);
        gfx_set_indices(device, NULL);
    }
    material_release_all();
    // Every buffer of a loaded or refused mesh is gone again.
    if (gfx_live_object_count() != liveWithDevice)
        abort();
    leave_folder(previous);
    return 0;
}
