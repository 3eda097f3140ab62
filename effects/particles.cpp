#include "effects/particles.h"

#include "effects/single_texture_stages.h"
#include "render/texture_table.h"

#define PARTICLE_FVF (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)
#define PARTICLE_STRIDE 24
#define PARTICLE_BATCH_VERTICES (PARTICLE_BATCH_QUADS * 4)
#define PARTICLE_BATCH_INDICES (PARTICLE_BATCH_QUADS * 6)

struct ParticleVertex {
    float x, y, z;
    GfxColor color;
    float u, v;
};

static_assert(sizeof(Particle) == 20, "a particle is five floats");
static_assert(sizeof(ParticleVertex) == PARTICLE_STRIDE, "the vertex layout the format names");

struct ParticleRenderer {
    GfxVertexBuffer* vertexBuffer;
    GfxIndexBuffer* indexBuffer;
    GfxStateBlock* stateBlock;
};

static ParticleRenderer g_particles;

// The clouds must come out the same on every run, so the sequence is a fixed
// linear congruential generator with its own state, seeded once.
static uint32_t g_randomState = 1;

static int32_t particle_random(void) {
    g_randomState = g_randomState * 214013u + 2531011u;
    return (int32_t)((g_randomState >> 16) & 0x7FFF);
}

void particles_reset_random_for_tests(void) { g_randomState = 1; }

static bool fill_indices(void) {
    void* data = NULL;
    if (gfx_failed(gfx_index_buffer_lock(g_particles.indexBuffer, 0, 0, &data, 0))) return false;
    uint16_t* index = (uint16_t*)data;
    for (uint32_t quad = 0; quad < PARTICLE_BATCH_QUADS; ++quad) {
        const uint16_t b = (uint16_t)(4 * quad);
        // Triangles (b, b+1, b+3) and (b+1, b+2, b+3).
        index[0] = b;
        index[1] = (uint16_t)(b + 1);
        index[2] = (uint16_t)(b + 3);
        index[3] = (uint16_t)(b + 1);
        index[4] = (uint16_t)(b + 2);
        index[5] = (uint16_t)(b + 3);
        index += 6;
    }
    gfx_index_buffer_unlock(g_particles.indexBuffer);
    return true;
}

static bool record_state_block(GfxDevice* device) {
    gfx_begin_state_block(device);
    gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_render_state(device, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(device, D3DRS_ZENABLE, TRUE);
    // Sprites are tested against the scene but never hide each other.
    gfx_set_render_state(device, D3DRS_ZWRITEENABLE, FALSE);
    effects_record_single_texture_stages(device);
    return !gfx_failed(gfx_end_state_block(device, &g_particles.stateBlock));
}

int32_t particle_renderer_create(GfxDevice* device) {
    if (gfx_failed(gfx_create_vertex_buffer(device, PARTICLE_BATCH_VERTICES * PARTICLE_STRIDE, D3DUSAGE_DYNAMIC,
                                            PARTICLE_FVF, D3DPOOL_DEFAULT, &g_particles.vertexBuffer)))
        return 0;
    if (gfx_failed(gfx_create_index_buffer(device, PARTICLE_BATCH_INDICES * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           &g_particles.indexBuffer)))
        return 0;
    if (!fill_indices()) return 0;
    return record_state_block(device) ? 1 : 0;
}

void particle_renderer_release(void) {
    if (g_particles.vertexBuffer) gfx_release(g_particles.vertexBuffer);
    g_particles.vertexBuffer = NULL;
    if (g_particles.indexBuffer) gfx_release(g_particles.indexBuffer);
    g_particles.indexBuffer = NULL;
    if (g_particles.stateBlock) gfx_release(g_particles.stateBlock);
    g_particles.stateBlock = NULL;
}

// An offset in -16383..16383 steps of spread / 32767 about the centre.
static float place(float centre, float spread) {
    const int32_t d = particle_random() % 32767 - 16383;
    const float k = 1.0f / 32767.0f;
    return (float)((double)centre + (double)d * (double)spread * (double)k);
}

void particles_init(Particle* particles, int32_t count, Vector3 center, float spread) {
    for (int32_t i = 0; i < count; ++i) {
        Particle* p = &particles[i];
        // Three separate statements keep the draw order x, y, z.
        p->position.x = place(center.x, spread);
        p->position.y = place(center.y, spread);
        p->position.z = place(center.z, spread);
        p->size = 15.0f;
        p->opacity = 1.0f;
    }
}

static GfxColor particle_color(float opacity) {
    if (opacity > 1.0f) opacity = 1.0f;
    // Written so that NaN also ends at 0 rather than reaching the integer conversion.
    if (!(opacity >= 0.0f)) opacity = 0.0f;
    const uint32_t a = (uint32_t)(opacity * 255.0f);
    return a << 24 | 0x00FFFFFFu;
}

static void write_quads(ParticleVertex* v, const Particle* particles, int32_t count, const Vector3* right,
                        const Vector3* up) {
    for (int32_t i = 0; i < count; ++i) {
        const Particle* p = &particles[i];
        const float h = 0.5f * p->size;
        const GfxColor color = particle_color(p->opacity);
        // Corners: bottom left, bottom right, top right, top left.
        static const float kRight[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
        static const float kUp[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
        static const float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        static const float kV[4] = {1.0f, 1.0f, 0.0f, 0.0f};
        for (int c = 0; c < 4; ++c) {
            v->x = p->position.x + h * (kRight[c] * right->x + kUp[c] * up->x);
            v->y = p->position.y + h * (kRight[c] * right->y + kUp[c] * up->y);
            v->z = p->position.z + h * (kRight[c] * right->z + kUp[c] * up->z);
            v->color = color;
            v->u = kU[c];
            v->v = kV[c];
            ++v;
        }
    }
}

void particles_draw(GfxDevice* device, const Particle* particles, int32_t count, int32_t texture) {
    if (!g_particles.vertexBuffer || !g_particles.indexBuffer || !g_particles.stateBlock) return;

    Matrix4 identity;
    gfx_set_transform(device, D3DTS_WORLD, matrix_identity(&identity)->m);
    Matrix4 view;
    gfx_get_transform(device, D3DTS_VIEW, view.m);
    // The camera's right and up axes in world space: the view matrix's first two columns.
    const Vector3 right = {view.m[0], view.m[4], view.m[8]};
    const Vector3 up = {view.m[1], view.m[5], view.m[9]};

    gfx_state_block_apply(g_particles.stateBlock);
    texture_bind(device, 0, texture);
    gfx_set_render_state(device, D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, TRUE);

    int32_t first = 0;
    int32_t remaining = count;
    while (remaining > 0) {
        const int32_t batch = remaining < PARTICLE_BATCH_QUADS ? remaining : PARTICLE_BATCH_QUADS;
        void* data = NULL;
        // Only the batch's own quads are written and sent. DISCARD gives the buffer
        // fresh storage, so the draw before keeps its vertices and nothing waits for it.
        // A failed lock still draws, with what the buffer held before.
        if (!gfx_failed(gfx_vertex_buffer_lock(g_particles.vertexBuffer, 0, (uint32_t)batch * 4 * PARTICLE_STRIDE,
                                               &data, D3DLOCK_DISCARD))) {
            write_quads((ParticleVertex*)data, particles + first, batch, &right, &up);
            gfx_vertex_buffer_unlock(g_particles.vertexBuffer);
        }
        gfx_set_fvf(device, PARTICLE_FVF);
        gfx_set_stream_source(device, 0, g_particles.vertexBuffer, 0, PARTICLE_STRIDE);
        gfx_set_indices(device, g_particles.indexBuffer);
        gfx_draw_indexed_primitive(device, D3DPT_TRIANGLELIST, 0, 0, (uint32_t)(4 * batch), 0, (uint32_t)(2 * batch));
        remaining -= batch;
        first += batch;
    }
}
