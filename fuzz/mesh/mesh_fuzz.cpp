// libFuzzer target: any bytes as a mesh file. The input is handed to the
// asset layer as an in-memory file, loaded on the null device, drawn in both
// passes (and once more dirty, so the normals are recomputed from its
// indices), and freed; the device must then hold no buffer of it.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLENIVAR_FUZZ=ON -DPLENIVAR_BENCH=OFF
//   cmake --build build-fuzz --target mesh_fuzz mesh_fuzz_seeds
//   build-fuzz/bin/mesh_fuzz_seeds SEED_DIR
//   build-fuzz/bin/mesh_fuzz CORPUS_DIR SEED_DIR -close_fd_mask=1 -max_len=4096
//
// The mesh's folder in a scratch data folder holds "a.zqm" (solid) and
// "b.zqm" (additive), both made with the format writer, so subsets that name
// them draw with a material.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "assets/asset_file.h"
#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tools/zq/zq_writer.h"

static GfxDevice* device;
static int liveWithDevice;

static bool write_material(const std::string& path, int32_t additive)
{
    ZqMaterial m = {};
    m.diffuse[0] = 1.0f;
    m.additive = additive;
    std::vector<uint8_t> bytes;
    return zq_write_material(&m, &bytes) && zq_save(bytes, path.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/mesh_fuzz_XXXXXX";
    if (!mkdtemp(folder) || !asset_set_root(folder))
        abort();
    const std::string data = std::string(folder) + "/data";
    if (mkdir(data.c_str(), 0700) != 0 || mkdir((data + "/fuzz").c_str(), 0700) != 0)
        abort();
    if (!write_material(data + "/fuzz/a.zqm", 0) || !write_material(data + "/fuzz/b.zqm", 1))
        abort();
    if (gfx_failed(gfx_device_create_null(64, 64, D3DFMT_X8R8G8B8, &device)))
        abort();
    liveWithDevice = gfx_live_object_count();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length)
{
    if (length > 0xFFFFFFFFu)
        return 0;
    asset_set_memory_file("fuzz/o.zqo", bytes, (uint32_t)length);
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
    asset_set_memory_file(NULL, NULL, 0);
    // Every buffer of a loaded or refused mesh is gone again.
    if (gfx_live_object_count() != liveWithDevice)
        abort();
    return 0;
}
