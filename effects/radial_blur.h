// The radial blur: a texture turned into a glow that streaks outwards from a
// centre, rendered four times over into two ping-pong 256x256 targets.
//
//   // screen_effects_init makes the targets after the overlay quad and state block.
//   gfx_set_render_target(device, 0, backBuffer);
//   int32_t glow = radial_blur_apply(device, 0.0f, 0.0f, strength, 0.0f, sceneTarget, true);
//   overlay_draw(device, glow, 0.0f, 0.0f, 1.0f, true);   // add the glow onto the frame
//
// Each pass draws a plain copy of its source and six zoomed, turned copies of it
// over that copy; each pass reads what the one before wrote and zooms further.
// Render target 0 is what it was before the call; alpha blending and the
// texture transforms of stages 0 and 1 are off afterwards.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"
#include "scene/math3d.h"

// Creates blur targets 0 and 1 (256x256 render targets, X8R8G8B8 or else
// A8R8G8B8) and the 128x128 A8R8G8B8 glow target, keeping their level-0
// surfaces and entering the textures into the texture table as
// "radialblur_rtt_dill0.jpg", "radialblur_rtt_dill1.jpg" and "glowtexture.jpg".
// False at the first failure; what was made before it stays until
// radial_blur_release_targets. Called by screen_effects_init.
bool radial_blur_create_targets(GfxDevice* device);

// Releases the three level-0 surfaces, each if present; the textures belong to
// the texture table. Called by screen_effects_release.
void radial_blur_release_targets(void);

// Blurs the texture behind source and returns the handle of the target holding
// the result ("radialblur_rtt_dill1.jpg"). centreU, centreV: the blur centre's
// offset from the texture centre in texture units. strength: each layer zooms
// in a further strength/32 and, when additive, is added at opacity strength.
// twist: each layer turns a further twist/32 radians. additive false blends the
// layers at opacity 0.4 instead. -1 without drawing before the targets exist.
int32_t radial_blur_apply(GfxDevice* device, float centreU, float centreV, float strength, float twist,
                          int32_t source, bool additive);

// The texture-coordinate transform of one layer: zoom by zoom and turn by turn
// radians about the centre (centreU + 0.5, centreV + 0.5), with v squeezed by
// 0.75 for the turn and stretched back after it so that the turn is circular
// on a 4:3 screen.
Matrix4* radial_blur_layer_matrix(Matrix4* out, float centreU, float centreV, float zoom, float turn);
