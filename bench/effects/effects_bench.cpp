// What the radial blur and a heart cloud cost on the offscreen device, each beside
// the floor of the same pixels drawn the plainest way the device allows, timed in
// the same loop so that the ratio holds whatever else the machine is doing.
//
//   LIBGL_ALWAYS_SOFTWARE=1 build/bin/effects_bench
//
// Each iteration is one finished frame of the effect and one of its floor; the
// reported time is the effect's, and the counters give the floor's time and the
// ratio of the two.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "effects/overlay.h"
#include "effects/particles.h"
#include "effects/radial_blur.h"
#include "platform/gfx/gfx.h"
#include "render/texture_table.h"
#include "scene/math3d.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A texture of the given size with a pattern in every channel and an alpha disc
// (a sprite-like picture when alphaDisc is set).
GfxTexture* make_texture(GfxDevice* device, uint32_t size, uint32_t format, bool alphaDisc) {
    GfxTexture* texture = NULL;
    if (gfx_failed(gfx_create_texture(device, size, size, 1, 0, format, D3DPOOL_MANAGED, &texture))) return NULL;
    GfxLockedRect locked;
    gfx_texture_lock_rect(texture, 0, &locked);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            uint8_t* p = (uint8_t*)locked.pBits + y * locked.Pitch + 4 * x;
            const float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
            p[0] = (uint8_t)(x ^ y);
            p[1] = (uint8_t)(x * 3);
            p[2] = (uint8_t)(y * 5);
            p[3] = alphaDisc ? (dx * dx + dy * dy < 0.2f ? 255 : 0) : 255;
        }
    gfx_texture_unlock_rect(texture, 0);
    return texture;
}

void linear_filtering(GfxDevice* device) {
    for (uint32_t stage = 0; stage < 8; ++stage) {
        gfx_set_sampler_state(device, stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(device, stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
}

// Screen-space drawing with one plain textured stage, no blending, no depth.
void plain_state(GfxDevice* device, GfxTexture* texture) {
    Matrix4 m;
    gfx_set_transform(device, D3DTS_WORLD, matrix_identity(&m)->m);
    gfx_set_transform(device, D3DTS_VIEW, m.m);
    gfx_set_render_state(device, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_render_state(device, D3DRS_ZENABLE, FALSE);
    gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, FALSE);
    gfx_set_texture(device, 0, texture);
    gfx_set_texture_stage_state(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(device, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    for (uint32_t stage = 1; stage < 8; ++stage) {
        gfx_set_texture(device, stage, NULL);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// One radial_blur_apply at the show's largest strength, against sixteen plain
// 256x256 textured quads into a 256x256 target.
void BM_RadialBlur(benchmark::State& state) {
    GfxDevice* device = NULL;
    if (gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)) || !screen_effects_init(device)) {
        state.SkipWithError("no offscreen GL device");
        return;
    }
    linear_filtering(device);
    GfxTexture* sourceTexture = make_texture(device, 256, D3DFMT_X8R8G8B8, false);
    const int32_t source = texture_register(device, "source.png", sourceTexture);
    GfxTexture* floorTarget = NULL;
    GfxSurface* floorSurface = NULL;
    GfxSurface* backBuffer = NULL;
    gfx_create_texture(device, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &floorTarget);
    gfx_texture_get_surface_level(floorTarget, 0, &floorSurface);
    gfx_get_render_target(device, 0, &backBuffer);

    auto blur_frame = [&] {
        radial_blur_apply(device, 0.0f, 0.0f, 0.4f, 0.0f, source, true);
        gfx_present(device);
    };
    auto floor_frame = [&] {
        gfx_state_block_apply(overlay_state_block());
        plain_state(device, sourceTexture);
        gfx_set_render_target(device, 0, floorSurface);
        gfx_set_fvf(device, D3DFVF_XYZ | D3DFVF_TEX1);
        gfx_set_stream_source(device, 0, overlay_quad(), 0, 20);
        for (int i = 0; i < 16; ++i) gfx_draw_primitive(device, D3DPT_TRIANGLEFAN, 0, 2);
        gfx_set_render_target(device, 0, backBuffer);
        gfx_present(device);
    };
    // Programs built and uploads made before timing starts.
    blur_frame();
    floor_frame();

    double effect = 0.0, plain = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        blur_frame();
        const double e = seconds_since(start);
        start = Clock::now();
        floor_frame();
        plain += seconds_since(start);
        effect += e;
        state.SetIterationTime(e);
    }
    state.counters["floor_ms"] = benchmark::Counter(1e3 * plain / (double)state.iterations());
    state.counters["over_floor"] = benchmark::Counter(effect / plain);

    gfx_set_texture(device, 0, NULL);
    gfx_set_texture(device, 1, NULL);
    gfx_set_stream_source(device, 0, NULL, 0, 0);
    gfx_release(backBuffer);
    gfx_release(floorSurface);
    gfx_release(floorTarget);
    screen_effects_release();
    texture_release_all();
    gfx_release(device);
}
BENCHMARK(BM_RadialBlur)->Unit(benchmark::kMillisecond)->UseManualTime();

struct SpriteVertex {
    float x, y, z;
    float u, v;
};

// particles_draw of the show's dense cloud of 1000 sprites, seen from 160 units
// away, against the same 1000 quads prebuilt in a static buffer and drawn in one
// call with one plain stage, no blending and no depth test.
void BM_Particles(benchmark::State& state) {
    GfxDevice* device = NULL;
    if (gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)) ||
        !particle_renderer_create(device)) {
        state.SkipWithError("no offscreen GL device");
        return;
    }
    linear_filtering(device);
    GfxTexture* spriteTexture = make_texture(device, 64, D3DFMT_A8R8G8B8, true);
    const int32_t sprite = texture_register(device, "sprite.png", spriteTexture);
    // The show's dense cloud: the sequence's first 3000 numbers, in every repetition.
    particles_reset_random_for_tests();
    static ParticleSystem cloud;
    cloud.count = 1000;
    particles_init(cloud.particles, cloud.count, Vector3{0.0f, 0.0f, 0.0f}, 100.0f);

    Matrix4 view, projection;
    matrix_rotation_quaternion(&view, 0.0f, sinf(0.3f), 0.0f, cosf(0.3f));
    matrix_set_row(&view, 3, 0.0f, 0.0f, 160.0f);
    matrix_perspective_fov(&projection, 45.0f, 640.0f / 480.0f, 1.0f, 1000.0f);
    gfx_set_transform(device, D3DTS_VIEW, view.m);
    gfx_set_transform(device, D3DTS_PROJECTION, projection.m);

    // The floor's quads: the sprites' own corners, built once.
    const float R[3] = {view.m[0], view.m[4], view.m[8]}, U[3] = {view.m[1], view.m[5], view.m[9]};
    std::vector<SpriteVertex> quads;
    std::vector<uint16_t> indices;
    int onScreen = 0;
    for (int i = 0; i < cloud.count; ++i) {
        const Particle& p = cloud.particles[i];
        const float h = 0.5f * p.size;
        const float sr[4] = {-1, 1, 1, -1}, su[4] = {-1, -1, 1, 1}, us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        const uint16_t b = (uint16_t)quads.size();
        for (int c = 0; c < 4; ++c) {
            const float* pos = &p.position.x;
            SpriteVertex v;
            float* out = &v.x;
            for (int k = 0; k < 3; ++k) out[k] = pos[k] + h * (sr[c] * R[k] + su[c] * U[k]);
            v.u = us[c];
            v.v = vs[c];
            quads.push_back(v);
        }
        const uint16_t tri[6] = {b, (uint16_t)(b + 1), (uint16_t)(b + 3), (uint16_t)(b + 1), (uint16_t)(b + 2),
                                 (uint16_t)(b + 3)};
        indices.insert(indices.end(), tri, tri + 6);
        // Whether the sprite's centre is in view.
        float c[4];
        for (int k = 0; k < 4; ++k) {
            const float camera = p.position.x * view.m[k] + p.position.y * view.m[4 + k] + p.position.z * view.m[8 + k] +
                                 view.m[12 + k];
            c[k] = camera;
        }
        const float x = c[0] * projection.m[0] / c[2], y = c[1] * projection.m[5] / c[2];
        if (c[2] > 1.0f && fabsf(x) < 1.0f && fabsf(y) < 1.0f) ++onScreen;
    }
    GfxVertexBuffer* floorVertices = NULL;
    GfxIndexBuffer* floorIndices = NULL;
    void* data = NULL;
    gfx_create_vertex_buffer(device, (uint32_t)(quads.size() * sizeof(SpriteVertex)), 0, D3DFVF_XYZ | D3DFVF_TEX1,
                             D3DPOOL_MANAGED, &floorVertices);
    gfx_vertex_buffer_lock(floorVertices, 0, 0, &data, 0);
    memcpy(data, quads.data(), quads.size() * sizeof(SpriteVertex));
    gfx_vertex_buffer_unlock(floorVertices);
    gfx_create_index_buffer(device, (uint32_t)(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &floorIndices);
    gfx_index_buffer_lock(floorIndices, 0, 0, &data, 0);
    memcpy(data, indices.data(), indices.size() * 2);
    gfx_index_buffer_unlock(floorIndices);

    auto cloud_frame = [&] {
        gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        particles_draw(device, cloud.particles, cloud.count, sprite);
        gfx_present(device);
    };
    auto floor_frame = [&] {
        gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        plain_state(device, spriteTexture);
        gfx_set_fvf(device, D3DFVF_XYZ | D3DFVF_TEX1);
        gfx_set_stream_source(device, 0, floorVertices, 0, sizeof(SpriteVertex));
        gfx_set_indices(device, floorIndices);
        gfx_draw_indexed_primitive(device, D3DPT_TRIANGLELIST, 0, 0, (uint32_t)quads.size(), 0,
                                   (uint32_t)indices.size() / 3);
        gfx_present(device);
    };
    cloud_frame();
    floor_frame();

    double effect = 0.0, plain = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        cloud_frame();
        const double e = seconds_since(start);
        start = Clock::now();
        floor_frame();
        plain += seconds_since(start);
        effect += e;
        state.SetIterationTime(e);
    }
    state.counters["floor_ms"] = benchmark::Counter(1e3 * plain / (double)state.iterations());
    state.counters["over_floor"] = benchmark::Counter(effect / plain);
    state.counters["sprites_in_view"] = onScreen;

    gfx_set_texture(device, 0, NULL);
    gfx_set_stream_source(device, 0, NULL, 0, 0);
    gfx_set_indices(device, NULL);
    gfx_release(floorVertices);
    gfx_release(floorIndices);
    particle_renderer_release();
    texture_release_all();
    gfx_release(device);
}
BENCHMARK(BM_Particles)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
