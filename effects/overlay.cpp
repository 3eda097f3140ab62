/*
 * Draws full-screen overlays with one quad and one recorded state block, both held in a file-level
 * struct that init fills and release empties. screen_effects_init fills the quad, records the
 * block, then makes the radial blur's targets. overlay_draw replays the block, binds the texture,
 * chooses a blend mode and shifts the texture coordinates before drawing the fan. The radial blur
 * reads the quad and block through the two accessors, so both must exist before it draws.
 */
#include "effects/overlay.h"

#include <string.h>

#include "effects/radial_blur.h"
#include "effects/single_texture_stages.h"
#include "render/texture_table.h"
#include "scene/math3d.h"

// Position plus one 2D texture coordinate; OVERLAY_STRIDE is that vertex's size, five floats.
#define OVERLAY_FVF (D3DFVF_XYZ | D3DFVF_TEX1)
#define OVERLAY_STRIDE 20

struct OverlayVertex {
    float x, y, z;
    float u, v;
};

// Both are null until init creates them and again after release, which is what overlay_draw
// checks.
struct Overlay {
    GfxVertexBuffer* quad;
    GfxStateBlock* stateBlock;
};

static Overlay g_overlay;

// A 640x480 pixel space, y down; the half-pixel shift puts texel centres on
// pixel centres.
static const OverlayVertex kQuad[4] = {
    {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f},
    {639.5f, -0.5f, 0.0f, 1.0f, 0.0f},
    {639.5f, 479.5f, 0.0f, 1.0f, 1.0f},
    {-0.5f, 479.5f, 0.0f, 0.0f, 1.0f},
};

static bool create_quad(GfxDevice* device) {
    if (gfx_failed(gfx_create_vertex_buffer(device, sizeof(kQuad), 0, OVERLAY_FVF, D3DPOOL_MANAGED,
                                            &g_overlay.quad)))
        return false;
    void* data = NULL;
    // On a failed lock the buffer stays in g_overlay and is freed by screen_effects_release.
    if (gfx_failed(gfx_vertex_buffer_lock(g_overlay.quad, 0, 0, &data, 0))) return false;
    memcpy(data, kQuad, sizeof(kQuad));
    gfx_vertex_buffer_unlock(g_overlay.quad);
    return true;
}

static bool record_state_block(GfxDevice* device) {
    Matrix4 identity;
    Matrix4 projection;
    matrix_identity(&identity);
    // With bottom 480 and top 0, y grows downwards, matching kQuad's pixel space.
    matrix_ortho_off_center(&projection, 0.0f, 640.0f, 480.0f, 0.0f, 0.0f, 1.0f);

    // States set between begin and end go into the block, so a draw restores all of them with one
    // apply.
    gfx_begin_state_block(device);
    gfx_set_transform(device, D3DTS_WORLD, identity.m);
    gfx_set_transform(device, D3DTS_VIEW, identity.m);
    gfx_set_transform(device, D3DTS_TEXTURE0, identity.m);
    gfx_set_transform(device, D3DTS_PROJECTION, projection.m);
    gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_NONE);
    gfx_set_render_state(device, D3DRS_LIGHTING, FALSE);
    gfx_set_render_state(device, D3DRS_ZENABLE, FALSE);
    effects_record_single_texture_stages(device);
    return !gfx_failed(gfx_end_state_block(device, &g_overlay.stateBlock));
}

bool screen_effects_init(GfxDevice* device) {
    if (!create_quad(device)) return false;
    if (!record_state_block(device)) return false;
    return radial_blur_create_targets(device);
}

static void set_blending(GfxDevice* device, float alpha, bool additive) {
    // Truncated: alpha 0.5 gives 127, so the non-additive texture factor is 0x7FFFFFFF and the
    // texture's alpha is scaled by about half.
    const uint32_t a = (uint32_t)(alpha * 255.0f);
    if (!additive) {
        gfx_set_render_state(device, D3DRS_TEXTUREFACTOR, a << 24 | 0x00FFFFFFu);
        gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    } else if (alpha < 1.0f) {
        gfx_set_render_state(device, D3DRS_TEXTUREFACTOR, a << 24);
        gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else {
        gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_ONE);
        gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
}

void overlay_draw(GfxDevice* device, int32_t handle, float offsetU, float offsetV, float alpha,
                  bool additive) {
    // Tested before clamping, so only exact zero skips; a negative alpha becomes 0 and still
    // draws.
    if (alpha == 0.0f) return;
    if (alpha > 1.0f) alpha = 1.0f;
    // Written so that NaN also ends at 0 rather than reaching the integer conversion.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (!g_overlay.quad || !g_overlay.stateBlock) return;

    // Applied first because the block resets the stage-0 texture transform to identity, which
    // would undo the offset set below.
    gfx_state_block_apply(g_overlay.stateBlock);
    texture_bind(device, 0, handle);
    set_blending(device, alpha, additive);
    gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, TRUE);

    Matrix4 offset;
    matrix_translation_2d(&offset, offsetU, offsetV);
    // COUNT2 applies the transform to the two texture coordinates, so offsetU 0.25 shifts u by a
    // quarter of the texture.
    gfx_set_texture_stage_state(device, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    gfx_set_transform(device, D3DTS_TEXTURE0, offset.m);

    gfx_set_fvf(device, OVERLAY_FVF);
    gfx_set_stream_source(device, 0, g_overlay.quad, 0, OVERLAY_STRIDE);
    gfx_draw_primitive(device, D3DPT_TRIANGLEFAN, 0, 2);
}

void screen_effects_release(void) {
    if (g_overlay.stateBlock) gfx_release(g_overlay.stateBlock);
    g_overlay.stateBlock = NULL;
    if (g_overlay.quad) gfx_release(g_overlay.quad);
    g_overlay.quad = NULL;
    radial_blur_release_targets();
}

GfxVertexBuffer* overlay_quad(void) { return g_overlay.quad; }
GfxStateBlock* overlay_state_block(void) { return g_overlay.stateBlock; }
