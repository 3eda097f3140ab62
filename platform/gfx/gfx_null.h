// The null backend's record of draws, for tests of call sequences.
#pragma once

#include "platform/gfx/gfx_internal.h"

struct GfxNullDraw {
    GfxDraw draw;
    GfxState state;  // the device state the draw saw
    GfxSurface* renderTarget;  // where it would have drawn (no reference kept)
};

// Draws recorded so far on a device made by gfx_device_create_null (the
// first GFX_NULL_MAX_DRAWS of them); NULL and 0 for other devices.
#define GFX_NULL_MAX_DRAWS 1024
const GfxNullDraw* gfx_null_draws(GfxDevice* dev, int* count);
