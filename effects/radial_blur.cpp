#include "effects/radial_blur.h"

#include <stdio.h>

#include "effects/overlay.h"
#include "render/texture_table.h"

#define BLUR_FVF (D3DFVF_XYZ | D3DFVF_TEX1)
#define BLUR_STRIDE 20
#define BLUR_PASSES 4

// A render target entered into the texture table; the table owns the texture,
// this module only the level-0 surface reference.
struct BlurTarget {
    GfxTexture* texture;
    GfxSurface* surface;
    int32_t handle;
};

enum { kBlurTarget0, kBlurTarget1, kGlowTarget, kTargetCount };

static BlurTarget g_targets[kTargetCount] = {{NULL, NULL, -1}, {NULL, NULL, -1}, {NULL, NULL, -1}};

static bool create_target(GfxDevice* device, BlurTarget* target, uint32_t size, bool opaqueFirst, const char* name) {
    GfxTexture* texture = NULL;
    bool created = opaqueFirst && !gfx_failed(gfx_create_texture(device, size, size, 1, D3DUSAGE_RENDERTARGET,
                                                                 D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture));
    if (!created && gfx_failed(gfx_create_texture(device, size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_DEFAULT, &texture)))
        return false;
    GfxSurface* surface = NULL;
    if (gfx_failed(gfx_texture_get_surface_level(texture, 0, &surface))) {
        // Not in the table yet, so nobody else would release it.
        gfx_release(texture);
        return false;
    }
    const int32_t handle = texture_register(device, name, texture);
    if (handle == -1 || texture_get(handle) != texture) {
        // The table kept another texture under this name (or none): ours would
        // be drawn into but never shown, and never released.
        gfx_release(surface);
        gfx_release(texture);
        return false;
    }
    target->texture = texture;
    target->surface = surface;
    target->handle = handle;
    return true;
}

bool radial_blur_create_targets(GfxDevice* device) {
    char name[32];
    for (int i = kBlurTarget0; i <= kBlurTarget1; ++i) {
        snprintf(name, sizeof name, "radialblur_rtt_dill%i.jpg", i);
        if (!create_target(device, &g_targets[i], 256, true, name)) return false;
    }
    return create_target(device, &g_targets[kGlowTarget], 128, false, "glowtexture.jpg");
}

void radial_blur_release_targets(void) {
    for (BlurTarget& target : g_targets) {
        if (target.surface) gfx_release(target.surface);
        target = BlurTarget{NULL, NULL, -1};
    }
}

Matrix4* radial_blur_layer_matrix(Matrix4* out, float centreU, float centreV, float zoom, float turn) {
    const float cu = centreU + 0.5f;
    const float cv = centreV + 0.5f;
    Matrix4 factor;
    // Each factor goes on the left: the last one multiplied in acts first.
    matrix_translation_2d(out, cu, cv);
    matrix_multiply(out, out, matrix_scaling_2d(&factor, zoom, zoom * 1.3333334f));
    matrix_multiply(out, out, matrix_rotation_z(&factor, turn));
    matrix_multiply(out, out, matrix_scaling_2d(&factor, 1.0f, 0.75f));
    matrix_multiply(out, out, matrix_translation_2d(&factor, -cu, -cv));
    return out;
}

static void set_stages(GfxDevice* device, int32_t source) {
    gfx_set_texture_stage_state(device, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    texture_bind(device, 0, source);
    texture_bind(device, 1, source);
    // Stage 1 lays its sample over stage 0's by its own texture alpha; the
    // output alpha is the texture factor's, which the blending reads.
    gfx_set_texture_stage_state(device, 1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    gfx_set_texture_stage_state(device, 1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(device, 1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    gfx_set_texture_stage_state(device, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

static void set_blending(GfxDevice* device, float strength, bool additive) {
    if (additive) {
        // The alpha byte is the truncated strength, kept to a byte so that a
        // strength outside 0..1 cannot spill into the colour bits.
        float a = strength * 255.0f;
        if (a > 255.0f) a = 255.0f;
        if (!(a >= 0.0f)) a = 0.0f;
        gfx_set_render_state(device, D3DRS_TEXTUREFACTOR, (uint32_t)a << 24 | 0x00FFFFFFu);
        gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else {
        gfx_set_render_state(device, D3DRS_TEXTUREFACTOR, 0x66FFFFFFu);
        gfx_set_render_state(device, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        gfx_set_render_state(device, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
}

int32_t radial_blur_apply(GfxDevice* device, float centreU, float centreV, float strength, float twist,
                          int32_t source, bool additive) {
    GfxVertexBuffer* quad = overlay_quad();
    GfxStateBlock* overlayState = overlay_state_block();
    if (!quad || !overlayState || !g_targets[kBlurTarget0].surface || !g_targets[kBlurTarget1].surface) return -1;

    gfx_state_block_apply(overlayState);
    set_stages(device, source);
    set_blending(device, strength, additive);
    gfx_set_stream_source(device, 0, quad, 0, BLUR_STRIDE);
    gfx_set_fvf(device, BLUR_FVF);

    GfxSurface* previousTarget = NULL;
    gfx_get_render_target(device, 0, &previousTarget);

    float s = strength * 0.03125f;
    float r = twist * 0.03125f;
    Matrix4 layer;
    for (int pass = 0; pass < BLUR_PASSES; ++pass) {
        const BlurTarget* target = &g_targets[pass % 2];
        gfx_set_render_target(device, 0, target->surface);

        // The base copy covers the whole target, so nothing needs clearing.
        gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, FALSE);
        gfx_set_transform(device, D3DTS_TEXTURE1, radial_blur_layer_matrix(&layer, centreU, centreV, 1.0f, 0.0f)->m);
        gfx_draw_primitive(device, D3DPT_TRIANGLEFAN, 0, 2);

        gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, TRUE);
        float zoom = 1.0f - s;
        float turn = r;
        for (int draw = 0; draw < 3; ++draw) {
            gfx_set_transform(device, D3DTS_TEXTURE0, radial_blur_layer_matrix(&layer, centreU, centreV, zoom, turn)->m);
            zoom -= s;
            turn += r;
            gfx_set_transform(device, D3DTS_TEXTURE1, radial_blur_layer_matrix(&layer, centreU, centreV, zoom, turn)->m);
            zoom -= s;
            turn += r;
            gfx_draw_primitive(device, D3DPT_TRIANGLEFAN, 0, 2);
        }
        s *= 1.7f;
        r *= 1.7f;

        // What this pass wrote is what the next one reads.
        gfx_set_texture(device, 0, target->texture);
        gfx_set_texture(device, 1, target->texture);
    }

    gfx_set_texture_stage_state(device, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    gfx_set_texture_stage_state(device, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    gfx_set_render_target(device, 0, previousTarget);
    gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, FALSE);
    if (previousTarget) gfx_release(previousTarget);
    return g_targets[kBlurTarget1].handle;
}
