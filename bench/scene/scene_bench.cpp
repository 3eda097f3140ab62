// Loading and drawing a scene of the show's size on the offscreen device at
// 640x480: 10 meshes of 2048 triangles (20480 in all), 3 lights, fog, 20
// tracks, textured solid and additive materials. A frame is scene_update,
// scene_render and a present, which on the offscreen device waits for the GL
// work to finish. The floor is the same frame's pixels drawn the plainest
// way: one full-screen textured quad. Run with LIBGL_ALWAYS_SOFTWARE=1 where
// there is no GPU.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/material.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "scene/scene_render.h"
#include "scene/scene_update.h"
#include "tools/zq/zq_writer.h"

namespace {

// 32 rings of 32 segments give 33 x 33 = 1089 vertices, which fits the 16-bit indices.
const int kMeshes = 10, kRings = 32, kSegments = 32;  // 2 * 32 * 32 = 2048 triangles a mesh
const char* const kTextures[] = {"bench/skin.png", "bench/glow.png", "bench/chrome.png"};

// nftw callback that removes each entry; with FTW_DEPTH a folder is visited after its contents, so
// remove finds it empty.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A scratch folder with data/bench/ holding the scene, its meshes and materials.
struct BenchData {
    std::string folder, previous;
    bool ok = false;

    BenchData() {
        char cwd[4096];
        char pattern[] = "/tmp/plenivar-scene-bench-XXXXXX";
        if (!getcwd(cwd, sizeof cwd) || !mkdtemp(pattern)) return;
        previous = cwd;
        folder = pattern;
        // The short-circuit order matters: the folders are made inside the scratch folder, and
        // write runs only once they exist.
        ok = chdir(pattern) == 0 && mkdir("data", 0755) == 0 && mkdir("data/bench", 0755) == 0 && write();
    }
    ~BenchData() {
        if (!previous.empty() && chdir(previous.c_str()) != 0) perror("chdir");
        if (!folder.empty()) nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Paths are relative to the working directory, so this works only while the scratch folder is
    // current.
    static bool save(const std::string& name, const std::vector<uint8_t>& bytes) {
        return zq_save(bytes, ("data/bench/" + name).c_str());
    }

    bool write() {
        std::vector<uint8_t> bytes;
        ZqMaterial solid = {};
        solid.ambient[0] = solid.ambient[1] = solid.ambient[2] = 0.2f;
        solid.diffuse[0] = 0.9f, solid.diffuse[1] = 0.3f, solid.diffuse[2] = 0.4f;
        solid.specular[0] = solid.specular[1] = solid.specular[2] = 1;
        solid.specularLevel = 0.5f, solid.glossiness = 20;
        solid.diffuseTexture = "skin.png";
        solid.reflectionTexture = "chrome.png";
        // glow starts as a copy of solid, then becomes additive, takes the glow texture and drops
        // the reflection texture.
        ZqMaterial glow = solid;
        glow.additive = 1;
        glow.diffuseTexture = "glow.png";
        glow.reflectionTexture = nullptr;
        if (!zq_write_material(&solid, &bytes) || !save("solid.zqm", bytes)) return false;
        if (!zq_write_material(&glow, &bytes) || !save("glow.zqm", bytes)) return false;

        // A sphere; three quarters of its rings solid, the rest additive.
        std::vector<ZqVertex> vertices;
        // The seam column is duplicated so u runs from 0 to 1. On a unit sphere the position also
        // serves as the normal.
        for (int r = 0; r <= kRings; r++)
            for (int s = 0; s <= kSegments; s++) {
                const float th = 3.14159265f * float(r) / kRings, ph = 2 * 3.14159265f * float(s) / kSegments;
                const float x = sinf(th) * cosf(ph), y = cosf(th), z = sinf(th) * sinf(ph);
                vertices.push_back(ZqVertex{{x, y, z}, {x, y, z}, float(s) / kSegments, float(r) / kRings});
            }
        std::vector<uint16_t> solidIndices, glowIndices;
        for (int r = 0; r < kRings; r++)
            for (int s = 0; s < kSegments; s++) {
                // a is row r, column s, and b is the same column one row down. For r = 0 and s = 0
                // this gives a = 0 and b = 33, which form the triangles (0,33,1) and (33,34,1).
                const uint16_t a = uint16_t(r * (kSegments + 1) + s), b = uint16_t(a + kSegments + 1);
                // Rows 0 to 23 are solid (1536 triangles) and rows 24 to 31 glow (512), giving
                // 2048 per mesh.
                std::vector<uint16_t>& out = r < kRings * 3 / 4 ? solidIndices : glowIndices;
                out.insert(out.end(), {a, b, uint16_t(a + 1), b, uint16_t(b + 1), uint16_t(a + 1)});
            }
        const ZqSubset subsets[2] = {{"solid.zqm", uint32_t(solidIndices.size() / 3), solidIndices.data()},
                                     {"glow.zqm", uint32_t(glowIndices.size() / 3), glowIndices.data()}};
        std::vector<std::string> names;
        for (int m = 0; m < kMeshes; m++) {
            ZqMesh mesh = {};
            // A 5 x 2 grid: x takes -5, -2.5, 0, 2.5 and 5, and z takes -1.25 and 1.25. For
            // example, m = 7 sits at x 0, z 1.25.
            mesh.position[0] = float(m % 5) * 2.5f - 5, mesh.position[2] = float(m / 5) * 2.5f - 1.25f;
            // Identity rotation, with w as the fourth component.
            mesh.rotation[3] = 1;
            mesh.scale[0] = mesh.scale[1] = mesh.scale[2] = 1.2f;
            mesh.vertexCount = uint32_t(vertices.size());
            mesh.vertices = vertices.data();
            mesh.subsetCount = 2;
            mesh.subsets = subsets;
            names.push_back("mesh" + std::to_string(m) + ".zqo");
            if (!zq_write_mesh(&mesh, &bytes) || !save(names.back(), bytes)) return false;
        }

        std::vector<ZqSceneMesh> meshes;
        // Mesh ids are 1 to 10, which the tracks below name. The c_str pointers require names to
        // stay unchanged until the scene is written.
        for (int m = 0; m < kMeshes; m++) meshes.push_back(ZqSceneMesh{m + 1, names[size_t(m)].c_str()});
        ZqCamera camera = {100, {0, 8, 0}, {0, 0, 0, 1}, {1, 1, 1}, 60, 1, 100, 1, {0.3f, 0.2f, 0.1f}, 4, 20};
        // Light ids 200 to 202; the last track moves light 200.
        const ZqLight lights[3] = {{200, {-8, 6, 4}, {0, 0, 0, 1}, {1, 1, 1}},
                                   {201, {8, 6, 4}, {0, 0, 0, 1}, {1, 1, 1}},
                                   {202, {0, 10, -4}, {0, 0, 0, 1}, {1, 1, 1}}};
        // 20 tracks: every mesh turns, seven also move, the camera moves and zooms, a light moves.
        std::vector<std::vector<float>> keys;
        std::vector<ZqTrack> tracks;
        for (int m = 0; m < kMeshes; m++) {
            std::vector<float> k;
            // Each key is a time followed by a quaternion whose angle is half of i x 45 degrees,
            // so key 8 at time 8 completes a full turn.
            for (int i = 0; i <= 8; i++) {
                const float angle = float(i) * 0.785398f * 0.5f;
                k.insert(k.end(), {float(i), 0, 0, sinf(angle), cosf(angle)});
            }
            keys.push_back(k);
        }
        // Three keys at times 0, 4 and 8: the mesh rises by 1 at its own x and z, then returns.
        for (int m = 0; m < 7; m++)
            keys.push_back({0, float(m % 5) * 2.5f - 5, 0, -1.25f, 4, float(m % 5) * 2.5f - 5, 1, -1.25f, 8, float(m % 5) * 2.5f - 5, 0, -1.25f});
        // keys[17] is the camera's position, keys[18] its field of view (60 to 45) and keys[19]
        // light 200's position, matching the indices used below.
        keys.push_back({0, 0, 8, 0, 8, 0, 7, 0.5f});
        keys.push_back({0, 60, 8, 45});
        keys.push_back({0, -8, 6, 4, 8, -4, 6, 6});
        // Each key count must match its array: 9 rotation keys, 3 position keys, and 2 keys for
        // each of the last three tracks.
        for (int m = 0; m < kMeshes; m++)
            tracks.push_back(ZqTrack{m + 1, ZQ_CHANNEL_ROTATION, 9, keys[size_t(m)].data()});
        for (int m = 0; m < 7; m++) tracks.push_back(ZqTrack{m + 1, ZQ_CHANNEL_POSITION, 3, keys[size_t(kMeshes + m)].data()});
        tracks.push_back(ZqTrack{100, ZQ_CHANNEL_POSITION, 2, keys[17].data()});
        tracks.push_back(ZqTrack{100, ZQ_CHANNEL_FOV, 2, keys[18].data()});
        tracks.push_back(ZqTrack{200, ZQ_CHANNEL_POSITION, 2, keys[19].data()});

        ZqScene scene = {};
        scene.clearColor[0] = 0.3f, scene.clearColor[1] = 0.2f, scene.clearColor[2] = 0.1f;
        scene.ambientColor[0] = scene.ambientColor[1] = scene.ambientColor[2] = 0.2f;
        scene.meshCount = kMeshes, scene.meshes = meshes.data();
        scene.cameraCount = 1, scene.cameras = &camera;
        scene.lightCount = 3, scene.lights = lights;
        // The loop end of 8 matches the last key time of every track.
        scene.loopStart = 0, scene.loopEnd = 8;
        scene.trackCount = uint32_t(tracks.size()), scene.tracks = tracks.data();
        // The scene names the mesh files, and the meshes name the materials, so the scene is
        // written last.
        return zq_write_scene(&scene, &bytes) && save("bench.zqs", bytes);
    }
};

// The materials' textures, entered under the names they ask for, so loading
// finds them in the table instead of decoding pictures.
bool register_textures(GfxDevice* device) {
    for (int i = 0; i < 3; i++) {
        GfxTexture* texture = nullptr;
        if (gfx_failed(gfx_create_texture(device, 256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
            return false;
        GfxLockedRect locked;
        gfx_texture_lock_rect(texture, 0, &locked);
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                // Pitch is the row stride and may exceed 4 x 256. In A8R8G8B8 the bytes run blue,
                // green, red, alpha, so the three textures differ only in green.
                uint8_t* t = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x;
                t[0] = uint8_t(x ^ y), t[1] = uint8_t(x * (i + 1)), t[2] = uint8_t(y), t[3] = 255;
            }
        gfx_texture_unlock_rect(texture, 0);
        // A negative result means the table refused the texture.
        if (texture_register(device, kTextures[i], texture) < 0) return false;
    }
    return true;
}

// Members are destroyed in reverse order, after the destructor body. The global material and
// texture tables are emptied and the device released first, and the scratch folder is removed
// last.
struct Bench {
    BenchData data;
    GfxDevice* device = nullptr;

    bool open() {
        if (!data.ok || gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device))) return false;
        if (!register_textures(device)) return false;
        // The frame's fixed states, as the show's default state block sets them.
        gfx_set_render_state(device, D3DRS_NORMALIZENORMALS, TRUE);
        gfx_set_render_state(device, D3DRS_SPECULARENABLE, TRUE);
        for (uint32_t s = 0; s < 3; s++) {
            gfx_set_sampler_state(device, s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            gfx_set_sampler_state(device, s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        }
        return true;
    }
    ~Bench() {
        material_release_all();
        texture_release_all();
        if (device) gfx_release(device);
    }
};

// The stats are running totals; callers subtract a before value from an after value to get one
// frame's share.
uint64_t gl_calls(GfxDevice* device) {
    GfxStats stats;
    gfx_device_get_stats(device, &stats);
    return stats.glCalls;
}

uint64_t draws(GfxDevice* device) {
    GfxStats stats;
    gfx_device_get_stats(device, &stats);
    return stats.draws;
}

// Share of the frame not left at the clear colour: the scene is in view.
double covered_percent(GfxDevice* device, uint32_t clear) {
    GfxSurface* target = nullptr;
    if (gfx_failed(gfx_get_render_target(device, 0, &target))) return -1;
    std::vector<uint8_t> bgra(640 * 480 * 4);
    int covered = 0;
    if (!gfx_failed(gfx_surface_read_pixels(target, bgra.data())))
        for (size_t i = 0; i < bgra.size(); i += 4)
            covered += (uint32_t(bgra[i]) | uint32_t(bgra[i + 1]) << 8 | uint32_t(bgra[i + 2]) << 16) != clear;
    gfx_release(target);
    return 100.0 * covered / (640 * 480);
}

// scene_load and scene_free: files, meshes, buffers and materials each time.
void BM_SceneLoad(benchmark::State& state) {
    // Each benchmark builds its own Bench, so every run gets a new scratch folder and device.
    Bench bench;
    if (!bench.open()) {
        state.SkipWithError("no offscreen GL device or no data");
        return;
    }
    for (auto _ : state) {
        Scene* scene = scene_load(bench.device, "bench/bench.zqs");
        if (!scene) {
            state.SkipWithError("scene did not load");
            break;
        }
        scene_free(scene);
        // Emptying the material table leaves nothing from this load for the next one to find.
        material_release_all();
    }
}
BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame: update at a moving time, render camera 0 cleared and lit, present.
void BM_SceneFrame(benchmark::State& state) {
    Bench bench;
    if (!bench.open()) {
        state.SkipWithError("no offscreen GL device or no data");
        return;
    }
    Scene* scene = scene_load(bench.device, "bench/bench.zqs");
    if (!scene) {
        state.SkipWithError("scene did not load");
        return;
    }
    uint32_t triangles = 0;
    // The count comes from the loaded scene: 10 meshes x (1536 + 512) = 20480.
    for (uint32_t m = 0; m < scene->meshCount; m++)
        for (uint32_t s = 0; s < scene->meshes[m]->subsetCount; s++) triangles += scene->meshes[m]->subsets[s].triangleCount;
    // Time advances 0.02 per frame, so the animation runs through different poses instead of
    // redrawing one.
    float time = 0;
    auto frame = [&]() {
        scene_update(scene, time);
        gfx_begin_scene(bench.device);
        scene_render(bench.device, scene, 0, 1, 0);
        gfx_end_scene(bench.device);
        gfx_present(bench.device);
        time += 0.02f;
    };
    // The first frame, outside timing, pays for program builds and buffer uploads.
    frame();  // programs built and buffers uploaded before timing
    uint64_t calls = 0, drawCalls = 0, frames = 0;
    for (auto _ : state) {
        const uint64_t callsBefore = gl_calls(bench.device), drawsBefore = draws(bench.device);
        frame();
        calls += gl_calls(bench.device) - callsBefore;
        drawCalls += draws(bench.device) - drawsBefore;
        frames++;
    }
    // A run with no iterations divides by 1 instead of 0.
    state.counters["gl_calls_per_frame"] = double(calls) / double(frames ? frames : 1);
    state.counters["draws_per_frame"] = double(drawCalls) / double(frames ? frames : 1);
    state.counters["triangles"] = triangles;
    // The clear colour 0.3, 0.2, 0.1 as bytes is 0x4C, 0x33, 0x19. This reads the last frame
    // presented by the loop.
    state.counters["covered_percent"] = covered_percent(bench.device, 0x0019334Cu);
    scene_free(scene);
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the frame's 640x480 pixels as one textured quad, cleared and presented.
void BM_FloorFullScreenQuad(benchmark::State& state) {
    Bench bench;
    if (!bench.open()) {
        state.SkipWithError("no offscreen GL device or no data");
        return;
    }
    GfxDevice* dev = bench.device;
    GfxVertexBuffer* quad = nullptr;
    // Four vertices of x, y, z, u, v (20 bytes each). Corners at -0.5 and 639.5 line texel centres
    // up with pixel centres.
    const float q[20] = {-0.5f, -0.5f, 0, 0, 0, 639.5f, -0.5f, 0, 1, 0, 639.5f, 479.5f, 0, 1, 1, -0.5f, 479.5f, 0, 0, 1};
    gfx_create_vertex_buffer(dev, sizeof q, 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &quad);
    void* p = nullptr;
    gfx_vertex_buffer_lock(quad, 0, 0, &p, 0);
    memcpy(p, q, sizeof q);
    gfx_vertex_buffer_unlock(quad);
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Row-major with translation in the last row: x from 0 to 640 maps to -1 to 1, and y from 0 to
    // 480 maps to 1 to -1, so y runs downward.
    const float ortho[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    gfx_set_transform(dev, D3DTS_WORLD, id);
    gfx_set_transform(dev, D3DTS_VIEW, id);
    gfx_set_transform(dev, D3DTS_PROJECTION, ortho);
    // Lighting is off because the quad has no normals, and culling is off so its winding does not
    // matter.
    gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(dev, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_texture(dev, 0, texture_get(0));
    gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(dev, 0, quad, 0, 20);
    for (auto _ : state) {
        gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        gfx_begin_scene(dev);
        // The fan draws 2 triangles over the 4 vertices.
        gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2);
        gfx_end_scene(dev);
        gfx_present(dev);
    }
    // The texture and stream are unbound before the buffer is released.
    gfx_set_texture(dev, 0, nullptr);
    gfx_set_stream_source(dev, 0, nullptr, 0, 0);
    gfx_release(quad);
}
BENCHMARK(BM_FloorFullScreenQuad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
