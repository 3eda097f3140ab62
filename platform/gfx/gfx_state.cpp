/*
 * Plain-data helpers for the device state, all working only on the structs and arrays passed in.
 * gfx_state_set_defaults fills a GfxState with defaults, and gfx_state_mask_all marks as held
 * every item that the validity checks accept. Alongside them are transform-slot mapping, vertex
 * stride from an FVF code, 4x4 row-major matrix math and an aspect-fitting rectangle.
 */
#include "platform/gfx/gfx_state.h"

#include <string.h>

// Float render states are stored as their bit patterns in uint32_t slots. memcpy copies the bits
// without breaking aliasing rules.
static uint32_t float_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

void gfx_matrix_identity(float m[16]) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Row-major: out[r][c] is the sum over k of a[r][k] * b[k][c].
void gfx_matrix_multiply(float out[16], const float a[16], const float b[16]) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
}

// Tries full window width first and falls back to full height. 640x400 in 800x600 gives h = 500,
// so the rect is 0,50,800,500. 400x400 gives h = 800 > 600, so the rect is 100,0,600,600. int64_t
// keeps the products from overflowing.
void gfx_fit_rect(int windowW, int windowH, int width, int height, int rect[4]) {
    int w = windowW, h = (int)((int64_t)windowW * height / width);
    if (h > windowH) {
        h = windowH;
        w = (int)((int64_t)windowH * width / height);
    }
    rect[0] = (windowW - w) / 2;
    rect[1] = (windowH - h) / 2;
    rect[2] = w;
    rect[3] = h;
}

void gfx_state_set_defaults(GfxState* s, uint32_t width, uint32_t height) {
    // Everything not set below starts at zero or null: textures, stream, indices, material and
    // lightEnabled.
    memset(s, 0, sizeof(*s));
    uint32_t* rs = s->renderState;
    // The device always has its depth buffer, so depth testing starts on.
    rs[D3DRS_ZENABLE] = D3DZB_TRUE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_ALPHATESTENABLE] = FALSE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAREF] = 0;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGCOLOR] = 0;
    rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
    rs[D3DRS_FOGSTART] = float_bits(0.0f);
    rs[D3DRS_FOGEND] = float_bits(1.0f);
    rs[D3DRS_FOGDENSITY] = float_bits(1.0f);
    rs[D3DRS_STENCILFAIL] = 1;  // KEEP
    rs[D3DRS_STENCILZFAIL] = 1;
    rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_AMBIENT] = 0;
    rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_NORMALIZENORMALS] = FALSE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = float_bits(1.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

    for (uint32_t st = 0; st < GFX_STAGE_COUNT; st++) {
        uint32_t* t = s->stageState[st];
        // Only stage 0 modulates the texture with the current colour. Every later stage starts
        // disabled.
        t[D3DTSS_COLOROP] = st == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAOP] = st == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = st;
        t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        uint32_t* sm = s->samplerState[st];
        sm[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (int i = 0; i < GFX_XF_COUNT; i++) gfx_matrix_identity(s->transform[i]);
    // Lights that were never set are white directional lights along +z.
    for (int i = 0; i < GFX_LIGHT_COUNT; i++) {
        s->light[i].Type = D3DLIGHT_DIRECTIONAL;
        s->light[i].Diffuse = {1, 1, 1, 0};
        s->light[i].Direction = {0, 0, 1};
    }
    s->viewport = {0, 0, width, height, 0.0f, 1.0f};
}

void gfx_state_mask_all(GfxStateMask* mask) {
    // Sets every byte to 1, then replaces the three state arrays with the validity checks.
    memset(mask, 1, sizeof(*mask));
    // Only the states the device keeps count as held.
    for (uint32_t i = 0; i < GFX_RENDER_STATE_COUNT; i++) mask->renderState[i] = gfx_state_render_state_valid(i);
    for (uint32_t st = 0; st < GFX_STAGE_COUNT; st++) {
        for (uint32_t t = 0; t < GFX_STAGE_STATE_COUNT; t++) mask->stageState[st][t] = gfx_state_stage_type_valid(t);
        for (uint32_t t = 0; t < GFX_SAMPLER_STATE_COUNT; t++)
            mask->samplerState[st][t] = gfx_state_sampler_type_valid(t);
    }
}

// Texture transforms go to slots 3 to 10, so D3DTS_TEXTURE2 maps to 5.
int gfx_state_transform_slot(uint32_t type) {
    if (type == D3DTS_WORLD) return GFX_XF_WORLD;
    if (type == D3DTS_VIEW) return GFX_XF_VIEW;
    if (type == D3DTS_PROJECTION) return GFX_XF_PROJECTION;
    if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) return GFX_XF_TEXTURE0 + (int)(type - D3DTS_TEXTURE0);
    return -1;
}

bool gfx_state_stage_type_valid(uint32_t type) {
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) || type == D3DTSS_BUMPENVLSCALE ||
           type == D3DTSS_BUMPENVLOFFSET || type == D3DTSS_TEXTURETRANSFORMFLAGS ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG) || type == D3DTSS_CONSTANT;
}

bool gfx_state_sampler_type_valid(uint32_t type) { return type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET; }

bool gfx_state_render_state_valid(uint32_t state) { return state >= D3DRS_ZENABLE && state < GFX_RENDER_STATE_COUNT; }

// Position first, then optional parts. Each texture set's two bits at 16 + 2i pick 2, 3, 4 or 1
// floats, and at most 8 sets count. XYZ | DIFFUSE with one 2D set gives 12 + 4 + 8 = 24.
uint32_t gfx_fvf_stride(uint32_t fvf) {
    uint32_t size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    default: return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < sets && i < 8; i++) {
        static const uint32_t floats[4] = {2, 3, 4, 1};
        size += 4 * floats[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}
