// The device state as plain data, and the state-block bookkeeping on it.
// Needs no GL: the device writes here, the backends read from here.
#pragma once

#include "platform/gfx/gfx.h"

// Transform slots: world, view, projection, texture 0..7.
enum { GFX_XF_WORLD = 0, GFX_XF_VIEW = 1, GFX_XF_PROJECTION = 2, GFX_XF_TEXTURE0 = 3, GFX_XF_COUNT = 11 };

struct GfxState {
    uint32_t renderState[GFX_RENDER_STATE_COUNT];
    uint32_t stageState[GFX_STAGE_COUNT][GFX_STAGE_STATE_COUNT];
    uint32_t samplerState[GFX_STAGE_COUNT][GFX_SAMPLER_STATE_COUNT];
    float transform[GFX_XF_COUNT][16];
    GfxLight light[GFX_LIGHT_COUNT];
    uint8_t lightEnabled[GFX_LIGHT_COUNT];
    GfxMaterial material;
    GfxTexture* texture[GFX_STAGE_COUNT];
    uint32_t fvf;
    GfxVertexBuffer* streamBuffer;
    uint32_t streamOffset;
    uint32_t streamStride;
    GfxIndexBuffer* indices;
    GfxViewport viewport;
};

// Which items a state block holds (1 = held).
struct GfxStateMask {
    uint8_t renderState[GFX_RENDER_STATE_COUNT];
    uint8_t stageState[GFX_STAGE_COUNT][GFX_STAGE_STATE_COUNT];
    uint8_t samplerState[GFX_STAGE_COUNT][GFX_SAMPLER_STATE_COUNT];
    uint8_t transform[GFX_XF_COUNT];
    uint8_t light[GFX_LIGHT_COUNT];
    uint8_t lightEnable[GFX_LIGHT_COUNT];
    uint8_t material;
    uint8_t texture[GFX_STAGE_COUNT];
    uint8_t fvf;
    uint8_t stream;
    uint8_t indices;
    uint8_t viewport;
};

// Direct3D 9's own defaults for a device with an automatic depth buffer.
void gfx_state_set_defaults(GfxState* state, uint32_t width, uint32_t height);
void gfx_state_mask_all(GfxStateMask* mask);
// Maps a transform type (D3DTS_*) to its slot, or -1.
int gfx_state_transform_slot(uint32_t transformType);
// True when the stage state type is one the device keeps.
bool gfx_state_stage_type_valid(uint32_t type);
bool gfx_state_sampler_type_valid(uint32_t type);
bool gfx_state_render_state_valid(uint32_t state);
// Size in bytes of one vertex of the format, 0 when the format has no position.
uint32_t gfx_fvf_stride(uint32_t fvf);

// Where a width x height picture goes inside a window, keeping its aspect:
// rect = x, y, w, h, centred, with bars on the sides or above and below.
void gfx_fit_rect(int windowW, int windowH, int width, int height, int rect[4]);

void gfx_matrix_identity(float m[16]);
// out = a · b for row vectors; out may alias neither input.
void gfx_matrix_multiply(float out[16], const float a[16], const float b[16]);
