/*
 * Sets stage 0 to modulate its texture by the incoming colour, with alpha passed through, after
 * resetting stages 1 to 7, so a state block recorded around the call holds all eight stages.
 */
#include "effects/single_texture_stages.h"

#include "render/texture_table.h"

void effects_record_single_texture_stages(GfxDevice* device) {
    for (uint32_t stage = 1; stage < 8; ++stage) {
        gfx_set_texture_stage_state(device, stage, D3DTSS_TEXCOORDINDEX, 0);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        texture_bind(device, stage, -1);
    }
    gfx_set_texture_stage_state(device, 0, D3DTSS_TEXCOORDINDEX, 0);
    gfx_set_texture_stage_state(device, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    gfx_set_texture_stage_state(device, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    gfx_set_texture_stage_state(device, 0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // At stage 0, D3DTA_CURRENT is the vertex diffuse colour, so alpha comes from the vertex alone
    // and the texture's alpha is ignored.
    gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    gfx_set_texture_stage_state(device, 0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
}
