// The texture stages the screen overlays and the particle sprites record: one
// texture on stage 0 modulating the vertex colour, alpha from the vertex, and
// stages 1 to 7 switched off with their arguments reset. Called between
// BeginStateBlock and EndStateBlock, where the calls are recorded.
#pragma once

#include "platform/gfx/gfx.h"

void effects_record_single_texture_stages(GfxDevice* device);
