// Drawing: render states, programs by key, uniforms, samplers, vertex
// attributes, draw and clear.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/gfx/gfx_gl_internal.h"

// Translates the device's Direct3D-style state into GL calls at draw time. gl_draw refreshes mip
// levels of sampled textures, binds the target's framebuffer and viewport, and builds a program
// key from the state. It then uses that key both to set render states and to fetch a program from
// a per-device map, building one on a miss. Uniforms, samplers and vertex attributes are each
// compared against a shadow of what GL was last sent, and only differences go out. gl_clear clips
// the viewport to the target before clearing through gl_clear_target.
static GLenum blend_factor(uint32_t b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    // D3DBLEND_ONE and any value not listed above land here, so an unknown factor acts as one.
    default: return GL_ONE;
    }
}

static GLenum blend_op(uint32_t op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    // D3DBLENDOP_ADD and any unlisted operation become GL_FUNC_ADD.
    default: return GL_FUNC_ADD;
    }
}

static GLenum compare_func(uint32_t f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    // D3DCMP_ALWAYS and any unlisted value pass every fragment.
    default: return GL_ALWAYS;
    }
}

// Source-alpha blending of a source whose alpha is exactly 1 writes the source
// unchanged (one times the source plus zero times the target), so the target
// need not be read.
static bool blend_is_plain_write(const GfxDevice* dev, const GlProgramKey* key) {
    const uint32_t* rs = dev->state.renderState;
    // Any other factor pair or operation may read the target, so only the exact SRCALPHA,
    // INVSRCALPHA, ADD combination can qualify.
    if (rs[D3DRS_SRCBLEND] != D3DBLEND_SRCALPHA || rs[D3DRS_DESTBLEND] != D3DBLEND_INVSRCALPHA ||
        rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD)
        return false;
    // A separate alpha blend matters only where the target keeps alpha.
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE] && gfx_format_has_alpha(dev->renderTarget->format) &&
        (rs[D3DRS_SRCBLENDALPHA] != D3DBLEND_SRCALPHA || rs[D3DRS_DESTBLENDALPHA] != D3DBLEND_INVSRCALPHA ||
         rs[D3DRS_BLENDOPALPHA] != D3DBLENDOP_ADD))
        return false;
    // Only once the factors match does the answer depend on the program; true here makes
    // sync_render_states leave GL_BLEND off even though the caller enabled blending.
    return gl_program_alpha_is_one(key, &dev->state);
}

static void sync_render_states(GlDevice* gl, GfxDevice* dev, const GlProgramKey* key) {
    const uint32_t* rs = dev->state.renderState;
    // Draws never scissor; the cached flag makes this free when the test is already off.
    gl_set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
    gl_set_enable(gl, &gl->depthTest, GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE);
    // Depth function and write mask are only touched while the test is on; with it off GL writes
    // no depth, so their cached values can be left as they are.
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
        GLenum f = compare_func(rs[D3DRS_ZFUNC]);
        if (gl->depthFunc != f) {
            gl->depthFunc = f;
            GLC(gl, glDepthFunc(f));
        }
        gl_set_depth_mask(gl, rs[D3DRS_ZWRITEENABLE] != 0);
    }
    // An opaque source blended by its own alpha is a plain write, without reading the target.
    int blend = rs[D3DRS_ALPHABLENDENABLE] != 0 && !blend_is_plain_write(dev, key);
    gl_set_enable(gl, &gl->blend, GL_BLEND, blend);
    if (blend) {
        // Without separate alpha blending the alpha channel reuses the colour factors and
        // equation, so the one glBlendFuncSeparate call below covers both cases.
        GLenum src = blend_factor(rs[D3DRS_SRCBLEND]), dst = blend_factor(rs[D3DRS_DESTBLEND]);
        GLenum eq = blend_op(rs[D3DRS_BLENDOP]), eqA = eq;
        GLenum srcA = src, dstA = dst;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcA = blend_factor(rs[D3DRS_SRCBLENDALPHA]);
            dstA = blend_factor(rs[D3DRS_DESTBLENDALPHA]);
            eqA = blend_op(rs[D3DRS_BLENDOPALPHA]);
        }
        // All four factors are compared together because GL takes them in one call; a change to
        // any one resends them all.
        if (gl->blendSrc != src || gl->blendDst != dst || gl->blendSrcAlpha != srcA || gl->blendDstAlpha != dstA) {
            gl->blendSrc = src;
            gl->blendDst = dst;
            gl->blendSrcAlpha = srcA;
            gl->blendDstAlpha = dstA;
            GLC(gl, glBlendFuncSeparate(src, dst, srcA, dstA));
        }
        if (gl->blendEq != eq || gl->blendEqAlpha != eqA) {
            gl->blendEq = eq;
            gl->blendEqAlpha = eqA;
            GLC(gl, glBlendEquationSeparate(eq, eqA));
        }
    }
    // Rows are stored top-down, which turns Direct3D's clockwise front faces
    // into GL's counter-clockwise ones.
    uint32_t cullMode = rs[D3DRS_CULLMODE];
    // D3DCULL_NONE and any other value turn culling off and leave the cached cull face alone.
    gl_set_enable(gl, &gl->cull, GL_CULL_FACE, cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW);
    if (cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW) {
        // D3DCULL_CCW removes Direct3D's counter-clockwise triangles, which after the row flip are
        // GL's back faces; D3DCULL_CW removes the front ones.
        GLenum face = cullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT;
        if (gl->cullFace != face) {
            gl->cullFace = face;
            GLC(gl, glCullFace(face));
        }
    }
#if !GFX_GL_ES
    // ES fills every triangle: no point or wireframe fill.
    GLenum poly = rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                                         : GL_FILL;
    if (gl->polygonMode != poly) {
        gl->polygonMode = poly;
        GLC(gl, glPolygonMode(GL_FRONT_AND_BACK, poly));
    }
#endif
    // Bits 1, 2, 4 and 8 enable red, green, blue and alpha writes. Example: 0x7 on any target, or
    // 0xF on a target without alpha, gives the mask (1, 1, 1, 0).
    uint32_t cw = rs[D3DRS_COLORWRITEENABLE];
    // Targets without alpha keep alpha 1, so blending with destination alpha sees 1.
    int alphaWrite = (cw & 8) && gfx_format_has_alpha(dev->renderTarget->format);
    gl_set_color_mask(gl, (cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, alphaWrite);
}

static GlProgram* program_build(GlDevice* gl, const GlProgramKey* key) {
    std::string vs, fs;
    gl_program_source(key, &vs, &fs);
    // Compile status is not checked per shader; a shader that fails to compile makes the link
    // below fail, and its log is printed there.
    GLuint shaders[2] = {GLC(gl, glCreateShader(GL_VERTEX_SHADER)), GLC(gl, glCreateShader(GL_FRAGMENT_SHADER))};
    const char* text[2] = {vs.c_str(), fs.c_str()};
    GLuint prog = GLC(gl, glCreateProgram());
    for (int i = 0; i < 2; i++) {
        GLC(gl, glShaderSource(shaders[i], 1, &text[i], NULL));
        GLC(gl, glCompileShader(shaders[i]));
        GLC(gl, glAttachShader(prog, shaders[i]));
    }
#if !GFX_GL_ES
    // ES gives a program's only output location 0 by itself.
    GLC(gl, glBindFragDataLocation(prog, 0, "o_color"));
#endif
    GLC(gl, glLinkProgram(prog));
    // Shaders are flagged for deletion right after linking; GL keeps them while attached to the
    // program, so no shader names need tracking.
    for (int i = 0; i < 2; i++) GLC(gl, glDeleteShader(shaders[i]));
    GLint ok = 0;
    GLC(gl, glGetProgramiv(prog, GL_LINK_STATUS, &ok));
    if (!ok) {
        // A generated program that fails is a fault of this file: say so loudly.
        char log[2048] = "";
        GLC(gl, glGetProgramInfoLog(prog, sizeof log, NULL, log));
        fprintf(stderr, "gfx: generated program failed to link:\n%s\n%s\n%s\n", log, vs.c_str(), fs.c_str());
        GLC(gl, glDeleteProgram(prog));
        return NULL;
    }
    // calloc zeroes the struct, so any field not set below starts at zero.
    GlProgram* p = (GlProgram*)calloc(1, sizeof(GlProgram));
    if (!p) {
        GLC(gl, glDeleteProgram(prog));
        return NULL;
    }
    p->key = *key;
    p->program = prog;
    // Nothing matches NaN, so every uniform is sent the first time.
    memset(p->shadow, 0xFF, sizeof p->shadow);
    for (int u = 0; u < U_COUNT; u++) {
        std::string name = gl_uniform_info[u].name;
        // Array uniforms are looked up by their first element, whose location then serves the
        // whole array in the glUniform*v calls with a count.
        if (gl_uniform_info[u].elements > 1) name += "[0]";
        // A uniform the program does not use gets location -1, which uniform() treats as nothing
        // to send.
        p->location[u] = GLC(gl, glGetUniformLocation(prog, name.c_str()));
    }
    // The new program must be current for glUniform1i below; recording it in gl->program keeps
    // gl_draw from calling glUseProgram again.
    gl->program = prog;
    GLC(gl, glUseProgram(prog));
    for (int s = 0; s < key->stageCount; s++) {
        char name[16];
        snprintf(name, sizeof name, "u_tex%d", s);
        GLint loc = GLC(gl, glGetUniformLocation(prog, name));
        // Each u_texN sampler reads texture unit N, matching gl_bind_texture(gl, s, ...) in
        // gl_draw; a sampler the compiler dropped has location -1 and is skipped.
        if (loc >= 0) GLC(gl, glUniform1i(loc, s));
    }
    return p;
}

static GlProgram* program_for(GlDevice* gl, const GlProgramKey* key) {
    // A repeat of the previous draw's key skips building the string and the map lookup.
    if (gl->lastProgram && memcmp(&gl->lastProgram->key, key, sizeof *key) == 0) return gl->lastProgram;
    // The key's raw bytes form the map key, so two keys match only when all their bytes are equal,
    // the same test the memcmp above makes.
    std::string k((const char*)key, sizeof *key);
    auto it = gl->programs->find(k);
    GlProgram* p = NULL;
    if (it != gl->programs->end()) {
        p = it->second;
    } else {
        p = program_build(gl, key);
        // A program that fails to build is not stored, so the same key is built again, and its log
        // printed again, on each later draw with that key.
        if (!p) return NULL;
        (*gl->programs)[k] = p;
        // programCount follows the map's size after each insertion.
        gl->dev->stats.programCount = (uint32_t)gl->programs->size();
    }
    gl->lastProgram = p;
    return p;
}

static void uniform(GlDevice* gl, GlProgram* p, int u, const float* v) {
    GLint loc = p->location[u];
    // Uniforms the program lacks are neither sent nor shadowed.
    if (loc < 0) return;
    const GlUniformInfo* info = &gl_uniform_info[u];
    // n is the total float count: components 4 and elements 8, for example, give 32 floats.
    int n = info->components * info->elements;
    // Each uniform owns a slice of its program's own shadow, so switching programs does not resend
    // values that program already holds.
    float* shadow = p->shadow + gl_uniform_offset(u);
    if (memcmp(shadow, v, (size_t)n * sizeof(float)) == 0) return;
    memcpy(shadow, v, (size_t)n * sizeof(float));
    // Row-major row-vector matrices read as column-major are the transposes
    // that column-vector GLSL wants.
    switch (info->components) {
    case 16: GLC(gl, glUniformMatrix4fv(loc, info->elements, GL_FALSE, v)); break;
    case 9: GLC(gl, glUniformMatrix3fv(loc, info->elements, GL_FALSE, v)); break;
    case 4: GLC(gl, glUniform4fv(loc, info->elements, v)); break;
    case 3: GLC(gl, glUniform3fv(loc, info->elements, v)); break;
    case 2: GLC(gl, glUniform2fv(loc, info->elements, v)); break;
    // One-component uniforms, and any other component count, go as plain floats.
    default: GLC(gl, glUniform1fv(loc, info->elements, v)); break;
    }
}

static void color_to_float(GfxColor c, float* out) {
    // GfxColor packs A in bits 24 to 31, then R, G, B. Example: 0x80FF0000 gives (1, 0, 0,
    // 128/255, about 0.502).
    out[0] = (float)((c >> 16) & 255) / 255.0f;
    out[1] = (float)((c >> 8) & 255) / 255.0f;
    out[2] = (float)(c & 255) / 255.0f;
    out[3] = (float)(c >> 24) / 255.0f;
}

static float bits_float(uint32_t u) {
    float f;
    // Render states hold floats as their bit patterns; memcpy reinterprets the four bytes without
    // type-punning through a pointer.
    memcpy(&f, &u, 4);
    return f;
}

// Normals go through the inverse transpose of the world-view matrix.
static void normal_matrix(const float wv[16], float out[9]) {
    // Only the upper-left 3x3 of the row-major matrix is used; its translation row has no effect
    // on normals.
    float a = wv[0], b = wv[1], c = wv[2], d = wv[4], e = wv[5], f = wv[6], g = wv[8], h = wv[9], i = wv[10];
    // co holds the cofactor matrix, row-major: element (r, c) is the signed minor of row r, column
    // c.
    float co[9] = {e * i - f * h, -(d * i - f * g), d * h - e * g, -(b * i - c * h), a * i - c * g,
                   -(a * h - b * g), b * f - c * e, -(a * f - c * d), a * e - b * d};
    // Expansion along the first row gives the determinant.
    float det = a * co[0] + b * co[1] + c * co[2];
    // A singular matrix yields an all-zero normal matrix rather than a division by zero.
    float inv = det != 0.0f ? 1.0f / det : 0.0f;
    // (M^-1)^T = cofactor matrix / det; stored row-major it reads in GLSL as
    // M^-1, which applied to a column normal gives n · (M^-1)^T.
    for (int k = 0; k < 9; k++) out[k] = co[k] * inv;
}

static void transform_point(const float p[3], const float m[16], float w, float out[3]) {
    // Row vector times row-major matrix, with w as the fourth component: w = 1 adds the
    // translation row, w = 0 leaves a direction unmoved. Example: p = (1, 2, 3), w = 0 uses rows 0
    // to 2 only.
    for (int c = 0; c < 3; c++) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + w * m[12 + c];
}

static void sync_uniforms(GlDevice* gl, GfxDevice* dev, GlProgram* p) {
    const GfxState* s = &dev->state;
    float wv[16];
    gfx_matrix_multiply(wv, s->transform[GFX_XF_WORLD], s->transform[GFX_XF_VIEW]);
    uniform(gl, p, U_WORLD_VIEW, wv);
    uniform(gl, p, U_PROJECTION, s->transform[GFX_XF_PROJECTION]);
    // The normal matrix costs an inverse, so it is only built for programs that use it.
    if (p->location[U_NORMAL_MATRIX] >= 0) {
        float nm[9];
        normal_matrix(wv, nm);
        uniform(gl, p, U_NORMAL_MATRIX, nm);
    }
    // Taken from the caller's viewport, not the scaled one gl_draw gives GL, as gl_draw's comment
    // on u_pixel explains.
    float pixel[2] = {1.0f / (float)s->viewport.Width, 1.0f / (float)s->viewport.Height};
    uniform(gl, p, U_PIXEL, pixel);
    const GlProgramKey* k = &p->key;
    if (k->lighting) {
        uniform(gl, p, U_MAT_DIFFUSE, &s->material.Diffuse.r);
        uniform(gl, p, U_MAT_AMBIENT, &s->material.Ambient.r);
        uniform(gl, p, U_MAT_SPECULAR, &s->material.Specular.r);
        uniform(gl, p, U_MAT_EMISSIVE, &s->material.Emissive.r);
        uniform(gl, p, U_MAT_POWER, &s->material.Power);
        float amb[4];
        color_to_float(s->renderState[D3DRS_AMBIENT], amb);
        uniform(gl, p, U_AMBIENT, amb);
        // Arrays are zeroed and filled only for lights in lightMask, so other slots send zeros;
        // their sizes hold eight lights at three floats per position or direction and four per
        // colour or parameter set.
        float pos[24] = {0}, dir[24] = {0}, dif[32] = {0}, spe[32] = {0}, am[32] = {0}, att[32] = {0}, spot[32] = {0};
        const float* view = s->transform[GFX_XF_VIEW];
        for (int i = 0; i < GFX_LIGHT_COUNT; i++) {
            if (!(k->lightMask & (1u << i))) continue;
            const GfxLight* l = &s->light[i];
            // Positions and directions go to view space, where the world-view matrix puts the
            // vertices.
            transform_point(&l->Position.x, view, 1.0f, pos + 3 * i);
            transform_point(&l->Direction.x, view, 0.0f, dir + 3 * i);
            // Directions are normalised after the transform; a zero direction stays zero.
            float len = sqrtf(dir[3 * i] * dir[3 * i] + dir[3 * i + 1] * dir[3 * i + 1] + dir[3 * i + 2] * dir[3 * i + 2]);
            if (len > 0.0f)
                for (int c = 0; c < 3; c++) dir[3 * i + c] /= len;
            memcpy(dif + 4 * i, &l->Diffuse, 16);
            memcpy(spe + 4 * i, &l->Specular, 16);
            memcpy(am + 4 * i, &l->Ambient, 16);
            att[4 * i] = l->Attenuation0;
            att[4 * i + 1] = l->Attenuation1;
            att[4 * i + 2] = l->Attenuation2;
            // Range rides in the fourth slot of each attenuation vector.
            att[4 * i + 3] = l->Range;
            // Theta and Phi are full cone angles, so the cosine of half of each is sent. Example:
            // Theta = π/2 gives cos(π/4), about 0.707.
            spot[4 * i] = cosf(l->Theta * 0.5f);
            spot[4 * i + 1] = cosf(l->Phi * 0.5f);
            spot[4 * i + 2] = l->Falloff;
        }
        uniform(gl, p, U_LIGHT_POSITION, pos);
        uniform(gl, p, U_LIGHT_DIRECTION, dir);
        uniform(gl, p, U_LIGHT_DIFFUSE, dif);
        uniform(gl, p, U_LIGHT_SPECULAR, spe);
        uniform(gl, p, U_LIGHT_AMBIENT, am);
        uniform(gl, p, U_LIGHT_ATTENUATION, att);
        uniform(gl, p, U_LIGHT_SPOT, spot);
    }
    if (k->fogMode) {
        const float* pr = s->transform[GFX_XF_PROJECTION];
        float ortho = gl_projection_is_ortho(pr) ? 1.0f : 0.0f;
        // Fog goes as one vec4: start, end and density from their float bit patterns, then 1 when
        // the projection is orthographic, else 0.
        float fog[4] = {bits_float(s->renderState[D3DRS_FOGSTART]), bits_float(s->renderState[D3DRS_FOGEND]),
                        bits_float(s->renderState[D3DRS_FOGDENSITY]), ortho};
        uniform(gl, p, U_FOG, fog);
        float fc[4];
        color_to_float(s->renderState[D3DRS_FOGCOLOR], fc);
        uniform(gl, p, U_FOG_COLOR, fc);
    }
    float tf[4];
    color_to_float(s->renderState[D3DRS_TEXTUREFACTOR], tf);
    uniform(gl, p, U_TFACTOR, tf);
    // Stage constants are only gathered when the program uses them.
    if (p->location[U_STAGE_CONSTANT] >= 0) {
        float c[32];
        for (int i = 0; i < GFX_STAGE_COUNT; i++) color_to_float(s->stageState[i][D3DTSS_CONSTANT], c + 4 * i);
        uniform(gl, p, U_STAGE_CONSTANT, c);
    }
    if (p->location[U_TEX_MATRIX] >= 0) uniform(gl, p, U_TEX_MATRIX, s->transform[GFX_XF_TEXTURE0]);
    if (k->alphaFunc) {
        // ALPHAREF's low byte is sent as a value from 0 to 255, not scaled to 0 to 1.
        float ref = (float)(s->renderState[D3DRS_ALPHAREF] & 0xFF);
        uniform(gl, p, U_ALPHA_REF, &ref);
    }
}

static GLint wrap_mode(uint32_t a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    // MIRRORONCE maps to plain clamping.
    case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;
#if GFX_GL_ES
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_EDGE;  // ES has no border colour
#else
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
#endif
    // D3DTADDRESS_WRAP and any unlisted mode repeat.
    default: return GL_REPEAT;
    }
}

static void sync_sampler(GlDevice* gl, GfxDevice* dev, int unit) {
    const uint32_t* ss = dev->state.samplerState[unit];
    GlSampler want;
    // Any filter at or above LINEAR, ANISOTROPIC included, filters linearly; lower values sample
    // the nearest texel.
    want.magFilter = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    int minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    // The mip filter picks the second half of GL's min filter. Example: MINFILTER LINEAR with
    // MIPFILTER POINT gives GL_LINEAR_MIPMAP_NEAREST.
    switch (ss[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_POINT: want.minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    case D3DTEXF_LINEAR:
    case D3DTEXF_ANISOTROPIC: want.minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    default: want.minFilter = minLinear ? GL_LINEAR : GL_NEAREST; break;  // level 0 only
    }
    want.wrapS = wrap_mode(ss[D3DSAMP_ADDRESSU]);
    want.wrapT = wrap_mode(ss[D3DSAMP_ADDRESSV]);
    color_to_float(ss[D3DSAMP_BORDERCOLOR], want.border);
    want.lodBias = bits_float(ss[D3DSAMP_MIPMAPLODBIAS]);
    // MAXMIPLEVEL names the largest level to use, the smallest index, which GL expresses as the
    // minimum LOD.
    want.minLod = (float)ss[D3DSAMP_MAXMIPLEVEL];
    // samplerSent holds what this unit's sampler object was last given, so only changed parameters
    // are set.
    GlSampler* have = &gl->samplerSent[unit];
    GLuint sm = gl->samplers[unit];
    if (have->minFilter != want.minFilter) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, want.minFilter));
    if (have->magFilter != want.magFilter) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, want.magFilter));
    if (have->wrapS != want.wrapS) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, want.wrapS));
    if (have->wrapT != want.wrapT) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, want.wrapT));
#if !GFX_GL_ES
    if (memcmp(have->border, want.border, sizeof want.border) != 0)
        GLC(gl, glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, want.border));
    if (have->lodBias != want.lodBias) GLC(gl, glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, want.lodBias));
#endif
    if (have->minLod != want.minLod) GLC(gl, glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, want.minLod));
    *have = want;
}

static void set_attrib(GlDevice* gl, GLuint index, GLuint buffer, GLint size, GLenum type, GLboolean norm,
                       GLsizei stride, uintptr_t offset) {
    GlAttrib* a = &gl->attrib[index];
    // Enabling is tracked apart from the pointer, so a re-enabled attribute with an unchanged
    // layout costs only the enable call.
    if (!a->enabled) {
        a->enabled = 1;
        GLC(gl, glEnableVertexAttribArray(index));
    }
    if (a->buffer == buffer && a->size == size && a->type == type && a->normalized == norm && a->stride == stride &&
        a->offset == offset)
        return;
    // glVertexAttribPointer reads from whatever is bound to GL_ARRAY_BUFFER at the time of the
    // call, so that binding must come first.
    gl_bind_array_buffer(gl, buffer);
    *a = {1, buffer, size, type, norm, stride, offset};
    // offset is a byte offset into buffer, passed as a pointer as GL requires.
    GLC(gl, glVertexAttribPointer(index, size, type, norm, stride, (const void*)offset));
}

static void disable_attrib(GlDevice* gl, GLuint index) {
    if (!gl->attrib[index].enabled) return;
    gl->attrib[index].enabled = 0;
    GLC(gl, glDisableVertexAttribArray(index));
}

// firstVertex moves the stream's start (base-vertex draws where GL has none).
static void sync_vertices(GlDevice* gl, GfxDevice* dev, int32_t firstVertex) {
    const GfxState* s = &dev->state;
    uint32_t fvf = s->fvf;
    GLuint buf = s->streamBuffer->buffer.glBuffer;
    GLsizei stride = (GLsizei)s->streamStride;
    // Example: firstVertex 10 with a 32-byte stride starts every attribute 320 bytes later.
    uintptr_t off = s->streamOffset + (uintptr_t)((intptr_t)firstVertex * stride);
    // Attributes sit in FVF order: position (three floats) at the start, then normal, point size,
    // diffuse, specular and texture sets, each advancing off by its size.
    set_attrib(gl, 0, buf, 3, GL_FLOAT, GL_FALSE, stride, off);
    off += 12;
    if (fvf & D3DFVF_NORMAL) {
        set_attrib(gl, 1, buf, 3, GL_FLOAT, GL_FALSE, stride, off);
        off += 12;
    } else {
        disable_attrib(gl, 1);
    }
    // Point size is stepped over but fed to no attribute.
    if (fvf & D3DFVF_PSIZE) off += 4;
    // Vertex colours are B,G,R,A bytes in memory; ES reads them in that order
    // and the programs swap them (gl_program_source).
#if GFX_GL_ES
    const GLint colorSize = 4;
#else
    // With GL_BGRA as the size, desktop GL reads the bytes as B, G, R, A and hands them to the
    // shader as R, G, B, A.
    const GLint colorSize = GL_BGRA;
#endif
    if (fvf & D3DFVF_DIFFUSE) {
        set_attrib(gl, 2, buf, colorSize, GL_UNSIGNED_BYTE, GL_TRUE, stride, off);
        off += 4;
    } else {
        disable_attrib(gl, 2);
    }
    if (fvf & D3DFVF_SPECULAR) {
        set_attrib(gl, 3, buf, colorSize, GL_UNSIGNED_BYTE, GL_TRUE, stride, off);
        off += 4;
    } else {
        disable_attrib(gl, 3);
    }
    // Texture sets beyond this count, up to eight, have their attributes disabled.
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < 8; i++) {
        if (i >= sets) {
            disable_attrib(gl, 4 + i);
            continue;
        }
        static const GLint floats[4] = {2, 3, 4, 1};
        // Two bits per set, from bit 16, give its float count: 0 gives 2, 1 gives 3, 2 gives 4, 3
        // gives 1. Example: code 1 advances off by 12 bytes.
        GLint n = floats[(fvf >> (16 + 2 * i)) & 3];
        set_attrib(gl, 4 + i, buf, n, GL_FLOAT, GL_FALSE, stride, off);
        off += 4 * (uintptr_t)n;
    }
}

static GLenum primitive_mode(uint32_t type) {
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    // TRIANGLELIST and any unlisted type draw separate triangles.
    default: return GL_TRIANGLES;
    }
}

void gl_draw(GfxDevice* dev, const GfxDraw* d) {
    GlDevice* gl = gl_of(dev);
    // Levels are rebuilt before anything of this draw is set: rebuilding draws too.
    // The stages the program reads: up to the first disabled one, as its key has them.
    for (int s = 0; s < GFX_STAGE_COUNT && dev->state.stageState[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; s++) {
        // Later stages are never sampled by the program, so their textures are left as they are.
        if (dev->state.texture[s]) gl_refresh_levels(gl, s, dev->state.texture[s]);
    }
    gl_bind_draw_fbo(gl, gl_surface_fbo(gl, dev->renderTarget));
    // The half-pixel shift (u_pixel) stays in the caller's pixels: at any scale a
    // picture's texel centres land where they do at scale 1.
    const GfxViewport drawn = gl_target_viewport(dev, dev->renderTarget, &dev->state.viewport);
    gl_set_viewport(gl, &drawn);
    GlProgramKey key;
    // The key decides both blending, through blend_is_plain_write, and the program, so it is built
    // before either is set.
    gl_program_key_build(dev, &key);
    sync_render_states(gl, dev, &key);
    GlProgram* p = program_for(gl, &key);
    // A program that cannot be built drops the draw; the render states set above stay set.
    if (!p) return;
    if (gl->program != p->program) {
        gl->program = p->program;
        GLC(gl, glUseProgram(p->program));
    }
    sync_uniforms(gl, dev, p);
    for (int s = 0; s < key.stageCount; s++) {
        // Stages without a texture bind nothing; their unit keeps whatever was bound last.
        if (!key.stage[s].hasTexture) continue;
        gl_bind_texture(gl, s, dev->state.texture[s]->glTexture);
        sync_sampler(gl, dev, s);
    }
#if GFX_GL_ES
    // No base-vertex draws on ES: the attributes start that many vertices later.
    // Nor sample counting: ES only answers whether any sample passed.
    sync_vertices(gl, dev, d->indexed ? d->baseVertex : 0);
#else
    sync_vertices(gl, dev, 0);
    if (dev->countSamples) {
        // The query object is made once and reused; reading GL_QUERY_RESULT after the draw waits
        // for that draw to finish.
        if (!gl->sampleQuery) GLC(gl, glGenQueries(1, &gl->sampleQuery));
        GLC(gl, glBeginQuery(GL_SAMPLES_PASSED, gl->sampleQuery));
    }
#endif
    GLenum mode = primitive_mode(d->primitiveType);
    if (d->indexed) {
        // Indices are 16-bit, so first is scaled by 2 into a byte offset. Example: first 300
        // starts at byte 600.
        GLuint ib = dev->state.indices->buffer.glBuffer;
        // GL keeps the element buffer binding in the bound vertex array object, so this cached
        // value holds only while the same one stays bound.
        if (gl->elementBuffer != ib) {
            gl->elementBuffer = ib;
            GLC(gl, glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib));
        }
#if GFX_GL_ES
        GLC(gl, glDrawElements(mode, (GLsizei)d->elementCount, GL_UNSIGNED_SHORT,
                               (const void*)((uintptr_t)d->first * 2)));
#else
        GLC(gl, glDrawElementsBaseVertex(mode, (GLsizei)d->elementCount, GL_UNSIGNED_SHORT,
                                         (const void*)((uintptr_t)d->first * 2), d->baseVertex));
#endif
    } else {
        GLC(gl, glDrawArrays(mode, (GLint)d->first, (GLsizei)d->elementCount));
    }
#if !GFX_GL_ES
    if (dev->countSamples) {
        GLuint64 samples = 0;
        GLC(gl, glEndQuery(GL_SAMPLES_PASSED));
        GLC(gl, glGetQueryObjectui64v(gl->sampleQuery, GL_QUERY_RESULT, &samples));
        dev->stats.samplesPassed += samples;
    }
#endif
    gl_mark_levels_stale(dev->renderTarget);
    gl_note_drawn(gl, dev->renderTarget);
}

void gl_clear(GfxDevice* dev, uint32_t flags, GfxColor color, float z, uint32_t stencil) {
    GlDevice* gl = gl_of(dev);
    GfxSurface* s = dev->renderTarget;
    GfxViewport vp = dev->state.viewport;
    // A viewport starting at or past the target's edge clears nothing.
    if (vp.X >= s->width || vp.Y >= s->height) return;
    // The viewport is clipped to the target. Example: X 600 and Width 300 on an 800-wide target
    // leave Width 200.
    if (vp.X + vp.Width > s->width) vp.Width = s->width - vp.X;
    if (vp.Y + vp.Height > s->height) vp.Height = s->height - vp.Y;
    // The clipped rectangle is then mapped onto the target the same way as a draw's viewport.
    const GfxViewport drawn = gl_target_viewport(dev, s, &vp);
    gl_clear_target(gl, s, flags, color, z, stencil, &drawn);
}
