// Full-screen overlays: a texture from the texture table laid over the whole
// render target as one quad, alpha-blended or added.
//
//   if (!screen_effects_init(device)) ...fatal...
//   overlay_draw(device, titleHandle, 0.0f, 0.0f, rowPosition * 0.0078125f, false);
//   overlay_draw(device, glowHandle, 0.0f, 0.0f, 1.0f, true);
//   screen_effects_release();
//
// The quad spans a 640x480 pixel space (y down) that the projection maps onto
// the viewport, so it covers any render target whatever its size. States the
// draw sets stay set; the next overlay or frame start sets what it needs.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"

// Creates the overlay quad (filled), then the overlay state block, then the
// radial blur's targets, whose textures go into the texture table (released by
// texture_release_all). False at the first failure; whatever was made before
// it stays until screen_effects_release.
bool screen_effects_init(GfxDevice* device);

// alpha 0.0 exactly draws nothing; other values are clamped to 0..1.
// additive false: picture over the target with its own alpha times alpha.
// additive true: picture colour times alpha added (alpha 1: added as it is).
// offsetU/offsetV shift the texture coordinates. No-op before init.
void overlay_draw(GfxDevice* device, int32_t handle, float offsetU, float offsetV, float alpha,
                  bool additive);

// Releases the overlay state block, the quad and the blur targets' surfaces,
// each if present. Safe to call more than once.
void screen_effects_release(void);

// The quad (4 vertices of x, y, z, u, v; a triangle fan) and the state block
// that puts the device into screen-space drawing, for the radial blur. Null
// while absent. No reference is added.
GfxVertexBuffer* overlay_quad(void);
GfxStateBlock* overlay_state_block(void);
