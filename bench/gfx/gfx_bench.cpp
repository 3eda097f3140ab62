// Draw throughput of the graphics device on the offscreen context, and the
// GL calls it sends per draw. Run with LIBGL_ALWAYS_SOFTWARE=1 on machines
// without a GPU. Every iteration is one presented (finished) frame.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "platform/gfx/gfx.h"

namespace {

// Field order matches D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 (position, normal, one UV pair),
// and sizeof(MeshVertex) is the stride given to the stream source in lit_setup.
struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Owns the offscreen device and every resource the three benchmarks share. open() must return true
// before lit_setup, draw_mesh or close are called, and close() releases everything, the device
// last.
struct Scene {
    GfxDevice* dev = NULL;
    GfxVertexBuffer* meshVb = NULL;
    GfxIndexBuffer* meshIb = NULL;
    uint32_t meshVertices = 0, meshTriangles = 0;
    GfxVertexBuffer* quad = NULL;
    GfxTexture* tex[2] = {NULL, NULL};
    GfxStateBlock* material[2] = {NULL, NULL};

    // Returns false only when the device cannot be made; the results of the later buffer, texture
    // and state-block calls are not checked.
    bool open() {
        if (gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &dev))) return false;
        // A sphere of 32 x 64 quads, the size of the show's larger meshes.
        const int rings = 32, segments = 64;
        std::vector<MeshVertex> verts;
        std::vector<uint16_t> idx;
        // (32+1) x (64+1) = 2145 vertices, with the seam column repeated so u runs from 0 to 1.
        // That stays well under 65536, so 16-bit indices reach every vertex. On a unit sphere the
        // normal is the position itself.
        for (int r = 0; r <= rings; r++)
            for (int s = 0; s <= segments; s++) {
                float th = 3.14159265f * r / rings, ph = 2 * 3.14159265f * s / segments;
                float x = sinf(th) * cosf(ph), y = cosf(th), z = sinf(th) * sinf(ph);
                verts.push_back({x, y, z, x, y, z, (float)s / segments, (float)r / rings});
            }
        // Each ring/segment cell becomes two triangles: 32 x 64 x 2 = 4096 triangles, or 12288
        // indices.
        for (int r = 0; r < rings; r++)
            for (int s = 0; s < segments; s++) {
                // A ring holds segments+1 vertices, so b is the vertex in the same column on the
                // next ring down from a.
                uint16_t a = (uint16_t)(r * (segments + 1) + s), b = (uint16_t)(a + segments + 1);
                uint16_t t[6] = {a, (uint16_t)(a + 1), b, b, (uint16_t)(a + 1), (uint16_t)(b + 1)};
                idx.insert(idx.end(), t, t + 6);
            }
        meshVertices = (uint32_t)verts.size();
        meshTriangles = (uint32_t)idx.size() / 3;
        void* p;
        gfx_create_vertex_buffer(dev, (uint32_t)(verts.size() * sizeof(MeshVertex)), 0,
                                 D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_MANAGED, &meshVb);
        gfx_vertex_buffer_lock(meshVb, 0, 0, &p, 0);
        memcpy(p, verts.data(), verts.size() * sizeof(MeshVertex));
        gfx_vertex_buffer_unlock(meshVb);
        // Byte size is idx.size() * 2 because every D3DFMT_INDEX16 index is two bytes.
        gfx_create_index_buffer(dev, (uint32_t)(idx.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &meshIb);
        gfx_index_buffer_lock(meshIb, 0, 0, &p, 0);
        memcpy(p, idx.data(), idx.size() * 2);
        gfx_index_buffer_unlock(meshIb);

        // Four vertices of five floats each (x, y, z, u, v), 20 bytes apiece, which is the stride
        // BM_FullScreenQuads passes. They span -0.5 to 639.5 by -0.5 to 479.5, the whole 640x480
        // target in pixel units.
        const float q[20] = {-0.5f, -0.5f, 0, 0, 0, 639.5f, -0.5f, 0, 1, 0, 639.5f, 479.5f, 0, 1, 1, -0.5f, 479.5f, 0, 0, 1};
        gfx_create_vertex_buffer(dev, sizeof q, 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &quad);
        gfx_vertex_buffer_lock(quad, 0, 0, &p, 0);
        memcpy(p, q, sizeof q);
        gfx_vertex_buffer_unlock(quad);

        for (int i = 0; i < 2; i++) {
            gfx_create_texture(dev, 256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[i]);
            GfxLockedRect lr;
            // Rows are stepped by lr.Pitch, not by 256 * 4, because a locked row may be longer
            // than its texels.
            gfx_texture_lock_rect(tex[i], 0, &lr);
            for (int y = 0; y < 256; y++)
                for (int x = 0; x < 256; x++) {
                    uint8_t* t = (uint8_t*)lr.pBits + y * lr.Pitch + 4 * x;
                    t[0] = (uint8_t)(x ^ y);
                    t[1] = (uint8_t)(x * (i + 1));
                    t[2] = (uint8_t)y;
                    // In A8R8G8B8's little-endian byte order t[3] is alpha, so every texel of both
                    // textures has alpha 200. The two textures differ only in the second byte, x
                    // times 1 or 2.
                    t[3] = 200;
                }
            gfx_texture_unlock_rect(tex[i], 0);
        }
        // Two materials recorded as state blocks, like the show's.
        for (int i = 0; i < 2; i++) {
            // Material 0 is opaque: counter-clockwise culling, depth writes on, no blending.
            // Material 1 is additive (ONE, ONE) with no culling and no depth writes. Each block
            // also binds its own texture, so applying a block switches texture as well.
            gfx_begin_state_block(dev);
            gfx_set_render_state(dev, D3DRS_CULLMODE, i ? D3DCULL_NONE : D3DCULL_CCW);
            gfx_set_render_state(dev, D3DRS_ZWRITEENABLE, i ? FALSE : TRUE);
            gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, i ? TRUE : FALSE);
            gfx_set_render_state(dev, D3DRS_SRCBLEND, D3DBLEND_ONE);
            gfx_set_render_state(dev, D3DRS_DESTBLEND, D3DBLEND_ONE);
            gfx_set_texture(dev, 0, tex[i]);
            gfx_set_texture_stage_state(dev, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            gfx_set_texture_stage_state(dev, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            GfxMaterial m = {{0.8f, 0.7f, 0.6f, 1}, {0.2f, 0.2f, 0.2f, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 20};
            gfx_set_material(dev, &m);
            gfx_end_state_block(dev, &material[i]);
        }
        return true;
    }

    void lit_setup() {
        float m[16] = {0};
        // Perspective projection with c = cot(pi/8), about 2.414, giving a 45-degree vertical
        // field of view. Dividing by 1.3333334 gives a 4:3 aspect, so m[0] is about 1.811. With
        // near 1 and far 1000, m[10] = 1000/999 and m[14] = -near * m[10] = -q.
        float c = 1.0f / tanf(3.14159265f / 8), q = 1000.0f / 999.0f;
        m[0] = c / 1.3333334f;
        m[5] = c;
        m[10] = q;
        m[11] = 1;
        m[14] = -q;
        gfx_set_transform(dev, D3DTS_PROJECTION, m);
        float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        gfx_set_transform(dev, D3DTS_VIEW, id);
        gfx_set_render_state(dev, D3DRS_LIGHTING, TRUE);
        gfx_set_render_state(dev, D3DRS_SPECULARENABLE, TRUE);
        gfx_set_render_state(dev, D3DRS_NORMALIZENORMALS, TRUE);
        gfx_set_render_state(dev, D3DRS_AMBIENT, 0x00202020);
        // Two point lights at x = -30 and x = +30, both at y 10 and z -10. The meshes sit at z 40
        // in front of the identity-view camera, so the lights are on the camera's side of them.
        for (uint32_t i = 0; i < 2; i++) {
            GfxLight l = {};
            l.Type = D3DLIGHT_POINT;
            l.Diffuse = {400, 400, 400, 0};
            l.Specular = {1, 1, 1, 0};
            l.Ambient = {1, 1, 1, 0};
            l.Position = {i ? 30.0f : -30.0f, 10, -10};
            l.Range = 1.8446743e19f;
            l.Attenuation1 = 1.7f;
            gfx_set_light(dev, i, &l);
            gfx_light_enable(dev, i, TRUE);
        }
        gfx_set_sampler_state(dev, 0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(dev, 0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        // The vertex format, stream and index buffer are set once here, so draw_mesh only has to
        // change the world transform.
        gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        gfx_set_stream_source(dev, 0, meshVb, 0, sizeof(MeshVertex));
        gfx_set_indices(dev, meshIb);
    }

    // Each draw is scaled by 1.5 and moved to z 40 on an 8-column by 6-row grid with 4-unit
    // spacing. For example, i = 9 gives column 1 and row 1, so x = -10 and y = -6. For i = 47, x =
    // 14 and y = 10. Beyond 47 the rows wrap through % 6.
    void draw_mesh(int i) {
        // A grid of small spheres in front of the camera.
        float w[16] = {1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1};
        w[12] = (float)(i % 8) * 4.0f - 14.0f;
        w[13] = (float)((i / 8) % 6) * 4.0f - 10.0f;
        w[14] = 40.0f;
        gfx_set_transform(dev, D3DTS_WORLD, w);
        gfx_draw_indexed_primitive(dev, D3DPT_TRIANGLELIST, 0, 0, meshVertices, 0, meshTriangles);
    }

    void close() {
        // Texture, stream and indices are unbound before the objects behind them are released.
        gfx_set_texture(dev, 0, NULL);
        gfx_set_stream_source(dev, 0, NULL, 0, 0);
        gfx_set_indices(dev, NULL);
        for (int i = 0; i < 2; i++) {
            gfx_release(material[i]);
            gfx_release(tex[i]);
        }
        gfx_release(quad);
        gfx_release(meshVb);
        gfx_release(meshIb);
        gfx_release(dev);
    }
};

// Reads the device's running GL call total; callers subtract two readings to get the calls made
// between them.
uint64_t gl_calls(GfxDevice* dev) {
    GfxStats s;
    gfx_device_get_stats(dev, &s);
    return s.glCalls;
}

// Lit, textured sphere meshes (4096 triangles each), 48 per frame.
void BM_LitTexturedMesh(benchmark::State& state) {
    Scene sc;
    if (!sc.open()) {
        state.SkipWithError("no offscreen GL device");
        return;
    }
    sc.lit_setup();
    // Only material 0 is applied, once before the loop, so the timed frames contain no state-block
    // switches.
    gfx_state_block_apply(sc.material[0]);
    const int perFrame = 48;
    int64_t draws = 0;
    for (auto _ : state) {
        gfx_clear(sc.dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        for (int i = 0; i < perFrame; i++) sc.draw_mesh(i);
        gfx_present(sc.dev);
        draws += perFrame;
    }
    // Items are mesh draws, 48 per frame, so items per second is draws per second at 4096
    // triangles each.
    state.SetItemsProcessed(draws);
    state.counters["triangles_per_draw"] = sc.meshTriangles;
    sc.close();
}
BENCHMARK(BM_LitTexturedMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

// Full-screen textured quads blended over each other, 16 per frame.
void BM_FullScreenQuads(benchmark::State& state) {
    Scene sc;
    if (!sc.open()) {
        state.SkipWithError("no offscreen GL device");
        return;
    }
    float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Maps pixel x 0..640 to -1..1 and y 0..480 to 1..-1, with y pointing down. For example, x =
    // 640 gives 2 * 640/640 - 1 = 1, and y = 480 gives -2 * 480/480 + 1 = -1.
    float ortho[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    gfx_set_transform(sc.dev, D3DTS_WORLD, id);
    gfx_set_transform(sc.dev, D3DTS_VIEW, id);
    gfx_set_transform(sc.dev, D3DTS_PROJECTION, ortho);
    gfx_set_render_state(sc.dev, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(sc.dev, D3DRS_ZENABLE, FALSE);
    gfx_set_render_state(sc.dev, D3DRS_CULLMODE, D3DCULL_NONE);
    // Source-alpha blending makes every quad read as well as write the whole target.
    gfx_set_render_state(sc.dev, D3DRS_ALPHABLENDENABLE, TRUE);
    gfx_set_render_state(sc.dev, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    gfx_set_render_state(sc.dev, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    gfx_set_sampler_state(sc.dev, 0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    gfx_set_sampler_state(sc.dev, 0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    gfx_set_texture(sc.dev, 0, sc.tex[0]);
    gfx_set_fvf(sc.dev, D3DFVF_XYZ | D3DFVF_TEX1);
    gfx_set_stream_source(sc.dev, 0, sc.quad, 0, 20);
    const int perFrame = 16;
    int64_t draws = 0;
    // There is no clear in the loop, so each frame's quads blend over whatever the previous frame
    // left.
    for (auto _ : state) {
        for (int i = 0; i < perFrame; i++) gfx_draw_primitive(sc.dev, D3DPT_TRIANGLEFAN, 0, 2);
        gfx_present(sc.dev);
        draws += perFrame;
    }
    state.SetItemsProcessed(draws);
    sc.close();
}
BENCHMARK(BM_FullScreenQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

// GL calls per mesh draw: arg 0 sets the same material and transform before
// every draw (all filtered), arg 1 switches between two materials each draw.
void BM_GlCallsPerDraw(benchmark::State& state) {
    Scene sc;
    if (!sc.open()) {
        state.SkipWithError("no offscreen GL device");
        return;
    }
    sc.lit_setup();
    // Arg 1 alternates both the material and the grid position on every draw; arg 0 keeps material
    // 0 at position 0 throughout.
    bool alternate = state.range(0) != 0;
    // One frame first, so that program building and first uploads are not counted.
    for (int i = 0; i < 2; i++) {
        gfx_state_block_apply(sc.material[i]);
        sc.draw_mesh(i);
    }
    gfx_present(sc.dev);
    uint64_t calls = 0, draws = 0;
    for (auto _ : state) {
        // Only the calls between these two readings are counted, so the present's own calls are
        // left out of the per-draw figure.
        uint64_t before = gl_calls(sc.dev);
        for (int i = 0; i < 48; i++) {
            // With alternate, i % 2 flips the state block on every draw and draw_mesh(i) gives
            // each draw its own world transform. With arg 0, the same block and transform repeat
            // every time.
            gfx_state_block_apply(sc.material[alternate ? i % 2 : 0]);
            sc.draw_mesh(alternate ? i : 0);
        }
        calls += gl_calls(sc.dev) - before;
        draws += 48;
        gfx_present(sc.dev);
    }
    // Averaged over every iteration's 48 draws, not only the last frame's.
    state.counters["gl_calls_per_draw"] = (double)calls / (double)draws;
    state.SetItemsProcessed((int64_t)draws);
    sc.close();
}
BENCHMARK(BM_GlCallsPerDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which parses the benchmark flags and runs all three registered benchmarks.
BENCHMARK_MAIN();
