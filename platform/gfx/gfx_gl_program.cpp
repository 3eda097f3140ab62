/*
 * Turns the device's fixed-function state into a program key, and the key alone into GLSL vertex
 * and fragment source. gl_program_key_build reads the FVF, render states, enabled lights and
 * texture stage states into a zeroed GlProgramKey, dropping settings that cannot change a pixel.
 * gl_program_source then writes both programs from that key: vertex_lighting and vertex_coords
 * fill in the vertex program, and fragment_stage writes one block for each stage. gl_uniform_info
 * and gl_uniform_offset give each uniform's name, size and position in one packed float array.
 * gl_program_alpha_is_one walks the same stage chain to tell whether the output alpha is known to
 * be exactly 1.
 */
#include "platform/gfx/gfx_gl_program.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Name, floats per element and element count for each uniform, in U_* index order;
// gl_uniform_offset sums the entries in this order, so inserting a row moves every later offset.
const GlUniformInfo gl_uniform_info[U_COUNT] = {
    {"u_worldView", 16, 1},   {"u_projection", 16, 1}, {"u_normalMatrix", 9, 1},  {"u_pixel", 2, 1},
    {"u_matDiffuse", 4, 1},   {"u_matAmbient", 4, 1},  {"u_matSpecular", 4, 1},   {"u_matEmissive", 4, 1},
    {"u_matPower", 1, 1},     {"u_ambient", 4, 1},     {"u_lightPosition", 3, 8}, {"u_lightDirection", 3, 8},
    {"u_lightDiffuse", 4, 8}, {"u_lightSpecular", 4, 8}, {"u_lightAmbient", 4, 8}, {"u_lightAttenuation", 4, 8},
    {"u_lightSpot", 4, 8},
    {"u_fog", 4, 1},          {"u_fogColor", 3, 1},    {"u_tfactor", 4, 1},       {"u_stageConstant", 4, 8},
    {"u_texMatrix", 16, 8},   {"u_alphaRef", 1, 1},
};

// Returns the number of floats taken by every earlier entry. For u_matDiffuse (index 4) that is 16
// + 16 + 9 + 2 = 43, and u_lightPosition starts at 64 and spans 3 * 8 = 24 floats.
int gl_uniform_offset(int uniform) {
    int off = 0;
    for (int i = 0; i < uniform; i++) off += gl_uniform_info[i].components * gl_uniform_info[i].elements;
    return off;
}

// Each texture set has two FVF bits, starting at bit 16. Their value indexes sizes, so 0 gives 2
// components, 1 gives 3, 2 gives 4 and 3 gives 1; set 1 with bits 18..19 equal to 1 gets 3.
static uint8_t fvf_coord_size(uint32_t fvf, int set) {
    static const uint8_t sizes[4] = {2, 3, 4, 1};
    return sizes[(fvf >> (16 + 2 * set)) & 3];
}

// Fog start and end are floats stored as the bits of a uint32 render state; memcpy reads them back
// without breaking aliasing rules.
static float bits_float(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The entries at 3, 7, 11 and 15 are the ones that produce clip w. With this pattern every point
// gets w = 1, so there is no perspective divide.
bool gl_projection_is_ortho(const float pr[16]) {
    return pr[3] == 0.0f && pr[7] == 0.0f && pr[11] == 0.0f && pr[15] == 1.0f;
}

// Orthographic table fog runs on device depth, which clipping keeps within 0..1.
// Linear fog that starts beyond that clamps to 1 on every pixel and leaves the
// colour exactly as it is, so the program can go without it. The margin covers
// the rounding of the factor's interpolation.
static bool ortho_fog_starts_beyond_depth(const GfxState* s) {
    // Example: start 2, end 10 gives range 8 and (10 - 1) / 8 = 1.125, which is at least 1.001, so
    // fog is dropped. With start 0 and end 1 the result is 0, and fog stays.
    if (!gl_projection_is_ortho(s->transform[GFX_XF_PROJECTION])) return false;
    const float start = bits_float(s->renderState[D3DRS_FOGSTART]), end = bits_float(s->renderState[D3DRS_FOGEND]);
    const float range = end - start;
    // Written as a negated comparison so that a zero, negative or NaN range keeps the fog.
    if (!(range > 0.0f)) return false;
    // The vertex program's factor at depth 1, the least over the range.
    return (end - 1.0f) * (1.0f / range) >= 1.001f;
}

void gl_program_key_build(const GfxDevice* dev, GlProgramKey* k) {
    const GfxState* s = &dev->state;
    const uint32_t* rs = s->renderState;
    // Zeroing first leaves unused stages, masks and modes at 0, so states that differ only in
    // ignored settings build identical keys.
    memset(k, 0, sizeof(*k));
    uint32_t fvf = s->fvf;
    k->hasNormal = (fvf & D3DFVF_NORMAL) != 0;
    k->hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    k->hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Capped at 8 sets so that attribute locations 4 + i stay within ATTRIB_COUNT (12).
    k->texSets = (uint8_t)(sets > 8 ? 8 : sets);
    for (int i = 0; i < k->texSets; i++) k->texSize[i] = fvf_coord_size(fvf, i);

    k->lighting = rs[D3DRS_LIGHTING] != 0;
    // Unlit without vertex specular, the specular colour is 0 and adding it
    // changes nothing (the colour is within 0..1 already).
    k->specularEnable = rs[D3DRS_SPECULARENABLE] != 0 && (k->lighting || k->hasSpecular);
    // The eye model serves both specular light and reflection coordinates.
    k->localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    if (k->lighting) {
        k->colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        // Each material source is masked to 0..3.
        k->diffuseSource = (uint8_t)(rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3);
        k->specularSource = (uint8_t)(rs[D3DRS_SPECULARMATERIALSOURCE] & 3);
        k->ambientSource = (uint8_t)(rs[D3DRS_AMBIENTMATERIALSOURCE] & 3);
        k->emissiveSource = (uint8_t)(rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3);
        // One bit for each enabled light. Directional and spot lights also set their own mask, and
        // a light in neither is treated as a point light. Unlit keys keep all masks 0.
        for (int i = 0; i < GFX_LIGHT_COUNT; i++) {
            if (!s->lightEnabled[i]) continue;
            k->lightMask |= (uint8_t)(1u << i);
            if (s->light[i].Type == D3DLIGHT_DIRECTIONAL) k->directionalMask |= (uint8_t)(1u << i);
            if (s->light[i].Type == D3DLIGHT_SPOT) k->spotMask |= (uint8_t)(1u << i);
        }
    }
    k->normalize = rs[D3DRS_NORMALIZENORMALS] != 0;

    if (rs[D3DRS_FOGENABLE]) {
        // Table (pixel) fog wins over vertex fog when both are set.
        uint32_t table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        // Only EXP through LINEAR count as a mode. NONE or an out-of-range value leaves fogMode 0,
        // so a fog-enabled state with no usable mode builds a key without fog.
        if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
            k->fogMode = (uint8_t)table;
            k->fogPixel = 1;
        } else if (vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR) {
            k->fogMode = (uint8_t)vertex;
            // Range fog applies to vertex fog only.
            k->rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
        }
        // Dropping the fog here makes the key, and so the program, the same as with fog off.
        if (k->fogPixel && k->fogMode == D3DFOG_LINEAR && ortho_fog_starts_beyond_depth(s)) {
            k->fogMode = 0;
            k->fogPixel = 0;
        }
    }
    // ALWAYS and out-of-range functions leave alphaFunc 0, and gl_program_source then writes no
    // test at all.
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS && rs[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER &&
        rs[D3DRS_ALPHAFUNC] <= D3DCMP_ALWAYS)
        k->alphaFunc = (uint8_t)rs[D3DRS_ALPHAFUNC];

    k->flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;

    int n = 0;
    // Stages run until the first whose colour operation is DISABLE, as in the fixed-function
    // chain; later stages are ignored even when they are set.
    for (; n < GFX_STAGE_COUNT; n++) {
        const uint32_t* t = s->stageState[n];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        GlStageKey* sk = &k->stage[n];
        sk->colorOp = (uint8_t)t[D3DTSS_COLOROP];
        sk->colorArg1 = (uint8_t)t[D3DTSS_COLORARG1];
        sk->colorArg2 = (uint8_t)t[D3DTSS_COLORARG2];
        sk->alphaOp = (uint8_t)t[D3DTSS_ALPHAOP];
        sk->alphaArg1 = (uint8_t)t[D3DTSS_ALPHAARG1];
        sk->alphaArg2 = (uint8_t)t[D3DTSS_ALPHAARG2];
        // True when the stage writes to the temporary register instead of the current colour.
        sk->resultTemp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
        sk->hasTexture = s->texture[n] != NULL;
        // Opaque means the texture exists and its format has no alpha channel, so its alpha reads
        // as 1.
        sk->opaque = sk->hasTexture && !gfx_format_has_alpha(s->texture[n]->format);
        uint32_t tci = t[D3DTSS_TEXCOORDINDEX];
        // The low bits choose the source set. The value above bit 16 chooses generation, and
        // anything above 4 falls back to 0, which means no generation.
        sk->coordIndex = (uint8_t)(tci & 7);
        sk->coordGen = (uint8_t)((tci >> 16) <= 4 ? (tci >> 16) : 0);
        uint32_t ttff = t[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low byte is the matrix output count, and values above 4 become 0 (no transform). The
        // projected flag counts only when a transform is present.
        sk->transformCount = (uint8_t)((ttff & 0xFF) <= 4 ? (ttff & 0xFF) : 0);
        sk->projected = sk->transformCount > 0 && (ttff & D3DTTFF_PROJECTED) != 0;
    }
    k->stageCount = (uint8_t)n;
}

// Alpha of a stage argument: known to be exactly 1, or not known.
static bool arg_alpha_is_one(const GlProgramKey* k, const GfxState* s, int stage, uint8_t arg, bool curOne,
                             bool noTextureAlpha) {
    // Unlit and without vertex colour, v_diffuse is the constant white, so its alpha is exactly 1.
    // Lit output carries Cd.a, which is not known.
    const bool diffuseOne = !k->lighting && !k->hasDiffuse;
    if (arg & D3DTA_COMPLEMENT) return false;
    // Matches arg_expr: a stage without a texture reads diffuse where its first alpha argument
    // names the texture.
    if (noTextureAlpha && (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return diffuseOne;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: return diffuseOne;
    // At stage 0 the current colour is still v_diffuse.
    case D3DTA_CURRENT: return stage == 0 ? diffuseOne : curOne;
    case D3DTA_TEXTURE: return !k->stage[stage].hasTexture || k->stage[stage].opaque;
    // The top byte of the packed factor holds alpha; only 255 counts as 1.
    case D3DTA_TFACTOR: return (s->renderState[D3DRS_TEXTUREFACTOR] >> 24) == 255;
    case D3DTA_SPECULAR:
    case D3DTA_TEMP: return false;
    case D3DTA_CONSTANT: return (s->stageState[stage][D3DTSS_CONSTANT] >> 24) == 255;
    default: return true;  // reads white
    }
}

// curOne starts as the diffuse alpha and is updated stage by stage. Example: unlit, no vertex
// colour, stage 0 MODULATE of an opaque TEXTURE and DIFFUSE gives true and true, so the result is
// true.
bool gl_program_alpha_is_one(const GlProgramKey* k, const GfxState* s) {
    bool curOne = !k->lighting && !k->hasDiffuse;
    for (int n = 0; n < k->stageCount; n++) {
        const GlStageKey* sk = &k->stage[n];
        const bool a1 = arg_alpha_is_one(k, s, n, sk->alphaArg1, curOne, !sk->hasTexture);
        const bool a2 = arg_alpha_is_one(k, s, n, sk->alphaArg2, curOne, false);
        bool one;
        switch (sk->alphaOp) {
        case D3DTOP_DISABLE: one = curOne; break;
        case D3DTOP_SELECTARG2: one = a2; break;
        case D3DTOP_MODULATE:
        case D3DTOP_MODULATE2X:
        case D3DTOP_MODULATE4X: one = a1 && a2; break;  // the last two clamp 2 and 4 to 1
        case D3DTOP_ADD: one = a1 || a2; break;           // arguments are never negative
        case D3DTOP_SELECTARG1: one = a1; break;
        default: one = false; break;
        }
        // A result written to tmp leaves the current alpha as it was.
        if (!sk->resultTemp) curOne = one;
    }
    return curOne;
}

// ---- text ---------------------------------------------------------------------

static void add(std::string* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends printf-style text. Each call formats into 512 bytes, so any one piece is cut off at 511
// characters.
static void add(std::string* s, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    s->append(buf);
}

// Only with COLORVERTEX set does a source pick a vertex colour. COLOR1 takes a_diffuse and COLOR2
// takes a_specular, provided the FVF carries them; any other case falls back to the material
// uniform.
static const char* material_source(const GlProgramKey* k, int source, const char* material) {
    if (!k->colorVertex) return material;
    if (source == D3DMCS_COLOR1 && k->hasDiffuse) return "a_diffuse";
    if (source == D3DMCS_COLOR2 && k->hasSpecular) return "a_specular";
    return material;
}

static void vertex_lighting(const GlProgramKey* k, std::string* v) {
    add(v, "    vec4 Cd = %s;\n", material_source(k, k->diffuseSource, "u_matDiffuse"));
    add(v, "    vec4 Ca = %s;\n", material_source(k, k->ambientSource, "u_matAmbient"));
    add(v, "    vec4 Cs = %s;\n", material_source(k, k->specularSource, "u_matSpecular"));
    add(v, "    vec4 Ce = %s;\n", material_source(k, k->emissiveSource, "u_matEmissive"));
    v->append("    vec3 lightAmbient = vec3(0.0), lightDiffuse = vec3(0.0), lightSpecular = vec3(0.0);\n");
    if (k->specularEnable) {
        // A local viewer takes the direction from the vertex to the eye at the origin, with +z
        // when the vertex sits on the eye; otherwise the eye direction is +z everywhere.
        if (k->localViewer)
            v->append("    float pl = length(P.xyz); vec3 toEye = pl > 0.0 ? -P.xyz / pl : vec3(0.0, 0.0, 1.0);\n");
        else
            v->append("    vec3 toEye = vec3(0.0, 0.0, 1.0);\n");
    }
    for (int i = 0; i < GFX_LIGHT_COUNT; i++) {
        if (!(k->lightMask & (1u << i))) continue;
        v->append("    {\n");
        if (k->directionalMask & (1u << i)) {
            // The trailing brace opens a block that stands in for the range test's block, so the
            // closing text at the end serves both kinds of light.
            add(v, "        vec3 L = -u_lightDirection[%d]; float att = 1.0; {\n", i);
        } else {
            // Beyond its range a light adds nothing, its ambient part included.
            add(v, "        vec3 Lv = u_lightPosition[%d] - P.xyz; float d = length(Lv);\n", i);
            // Attenuation packs constant, linear and quadratic terms in xyz and range in w. With
            // (1, 0, 0) att is 1; the max with 1e-30 keeps an all-zero triple from dividing by
            // zero.
            add(v, "        if (d <= u_lightAttenuation[%d].w) {\n", i);
            v->append("        vec3 L = d > 0.0 ? Lv / d : vec3(0.0);\n");
            add(v,
                "        float att = 1.0 / max(u_lightAttenuation[%d].x + u_lightAttenuation[%d].y * d + "
                "u_lightAttenuation[%d].z * d * d, 1e-30);\n",
                i, i, i);
            if (k->spotMask & (1u << i)) {
                // Full inside the inner cone, nothing outside the outer one,
                // the falloff power between them.
                add(v, "        float rho = dot(-L, u_lightDirection[%d]); vec4 sp = u_lightSpot[%d];\n", i, i);
                // rho is the cosine between the light's axis and the direction to the vertex,
                // compared with the cosines in sp.x and sp.y. Example: sp = (0.9, 0.7, 1) and rho
                // = 0.8 give ((0.8 - 0.7) / 0.2)^1 = 0.5.
                v->append("        att *= rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 : pow((rho - sp.y) / (sp.x - sp.y), sp.z));\n");
            }
        }
        add(v, "        lightAmbient += att * u_lightAmbient[%d].rgb;\n", i);
        add(v, "        lightDiffuse += att * u_lightDiffuse[%d].rgb * max(dot(N, L), 0.0);\n", i);
        if (k->specularEnable) {
            // Blinn half vector. Specular counts only where N faces it, which keeps pow from
            // getting a negative base.
            v->append("        vec3 H = normalize(toEye + L); float nh = dot(N, H);\n");
            add(v, "        if (nh > 0.0) lightSpecular += att * u_lightSpecular[%d].rgb * pow(nh, u_matPower);\n",
                i);
        }
        // Closes the range (or directional) block, then the light's own block.
        v->append("        }\n    }\n");
    }
    // Diffuse alpha comes from the diffuse source alone. Specular alpha is 0, and the fragment
    // program only ever adds its rgb.
    v->append("    v_diffuse = vec4(clamp(Ca.rgb * (u_ambient.rgb + lightAmbient) + Cd.rgb * lightDiffuse + Ce.rgb, "
              "0.0, 1.0), Cd.a);\n");
    v->append("    v_specular = vec4(clamp(Cs.rgb * lightSpecular, 0.0, 1.0), 0.0);\n");
}

static void vertex_coords(const GlProgramKey* k, int s, std::string* v) {
    const GlStageKey* sk = &k->stage[s];
    // size is how many components enter the texture matrix, which decides how the coordinate is
    // padded below.
    int size = 2;
    if (sk->coordGen == 0) {
        if (sk->coordIndex < k->texSets) {
            size = k->texSize[sk->coordIndex];
            add(v, "    vec4 src%d = a_tex%d;\n", s, sk->coordIndex);
        } else {
            // The set index may point past the sets the FVF carries.
            add(v, "    vec4 src%d = vec4(0.0, 0.0, 0.0, 1.0);\n", s);  // a missing set reads (0, 0)
        }
    } else {
        // The code maps generation as follows: 1 is the eye normal, 2 the eye position, 3 the
        // reflection vector, and 4 a sphere map built from that reflection vector.
        size = 3;
        switch (sk->coordGen) {
        case 1: add(v, "    vec4 src%d = vec4(N, 1.0);\n", s); break;
        case 2: add(v, "    vec4 src%d = vec4(P.xyz, 1.0);\n", s); break;
        case 3:
        case 4:
            if (k->localViewer) {
                add(v, "    float el%d = length(P.xyz); vec3 E%d = el%d > 0.0 ? -P.xyz / el%d : vec3(0.0);\n", s, s, s,
                    s);
                add(v, "    vec4 src%d = vec4(2.0 * dot(E%d, N) * N - E%d, 1.0);\n", s, s, s);
            } else {
                // With E fixed at (0, 0, 1), the reflection 2 * dot(E, N) * N - E reduces to 2 *
                // N.z * N - (0, 0, 1).
                add(v, "    vec4 src%d = vec4(2.0 * N.z * N - vec3(0.0, 0.0, 1.0), 1.0);\n", s);
            }
            if (sk->coordGen == 4) {
                // m = 2 * |r + (0, 0, 1)|. For r = (0, 0, 1), m = 4 and the coordinate is (0.5,
                // 0.5); m = 0 also falls back to the centre.
                add(v, "    { vec3 r = src%d.xyz; float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));\n",
                    s);
                add(v, "      src%d = vec4(m > 0.0 ? r.xy / m + 0.5 : vec2(0.5), 0.0, 1.0); }\n", s);
                size = 2;
            }
            break;
        }
    }
    // Without a transform only u and v are passed on, even for sets with more components.
    if (sk->transformCount == 0) {
        add(v, "    v_tc%d = src%d.xy;\n", s, s);
        return;
    }
    // Two-component coordinates enter the matrix as (u, v, 1, 0), so their
    // 2D translation sits in the third row.
    const char* in = size == 1 ? "vec4(src%d.x, 1.0, 0.0, 0.0)"
                     : size == 2 ? "vec4(src%d.xy, 1.0, 0.0)"
                     : size == 3 ? "vec4(src%d.xyz, 1.0)"
                                 : "src%d";
    std::string expr;
    // in holds a %d, so it is formatted into expr first and then pasted whole into the line.
    add(&expr, in, s);
    add(v, "    vec4 tt%d = u_texMatrix[%d] * %s;\n", s, s, expr.c_str());
    // The divisor is the last component the transform produces. With 3 outputs it is tt.z, and
    // textureProj divides xy by it.
    if (sk->projected)
        add(v, "    v_tc%d = vec3(tt%d.xy, tt%d[%d]);\n", s, s, s, sk->transformCount - 1);
    else
        add(v, "    v_tc%d = tt%d.xy;\n", s, s);
}

// noTextureAlpha: the first alpha argument of a stage without a texture,
// which reads the diffuse colour where it would read the texture.
static std::string arg_expr(uint8_t arg, int stage, int first, int noTextureAlpha = 0) {
    std::string base;
    // Matches the whole argument, so a texture argument carrying modifier bits still reads the
    // white t%d.
    if (noTextureAlpha && arg == D3DTA_TEXTURE) arg = D3DTA_DIFFUSE;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "v_diffuse"; break;
    case D3DTA_CURRENT: base = first ? "v_diffuse" : "cur"; break;
    case D3DTA_TEXTURE: add(&base, "t%d", stage); break;
    case D3DTA_TFACTOR: base = "u_tfactor"; break;
    case D3DTA_SPECULAR: base = "v_specular"; break;
    case D3DTA_TEMP: base = "tmp"; break;
    case D3DTA_CONSTANT: add(&base, "u_stageConstant[%d]", stage); break;
    default: base = "vec4(1.0)"; break;
    }
    // Replicate goes before complement, so a complemented, replicated argument gives 1 - alpha in
    // all four channels.
    if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// Arguments are pasted as text, and the whole result is wrapped in parentheses so that the .rgb or
// .a the caller adds applies to all of it. Example: MODULATE of t0 and v_diffuse gives (t0 *
// v_diffuse).
static std::string op_expr(uint8_t op, const std::string& a1, const std::string& a2, int stage, bool opaque) {
    std::string e, t;
    add(&t, "t%d", stage);
    // By an alpha of 1 these blends are the first argument alone, and the other
    // need not be read at all.
    if (opaque && (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM)) return "(" + a1 + ")";
    switch (op) {
    case D3DTOP_SELECTARG2: e = a2; break;
    case D3DTOP_MODULATE: e = a1 + " * " + a2; break;
    case D3DTOP_MODULATE2X: e = "2.0 * " + a1 + " * " + a2; break;
    case D3DTOP_MODULATE4X: e = "4.0 * " + a1 + " * " + a2; break;
    case D3DTOP_ADD: e = a1 + " + " + a2; break;
    case D3DTOP_ADDSIGNED: e = a1 + " + " + a2 + " - 0.5"; break;
    case D3DTOP_ADDSIGNED2X: e = "2.0 * (" + a1 + " + " + a2 + " - 0.5)"; break;
    case D3DTOP_SUBTRACT: e = a1 + " - " + a2; break;
    case D3DTOP_ADDSMOOTH: e = a1 + " + " + a2 + " - " + a1 + " * " + a2; break;
    case D3DTOP_BLENDDIFFUSEALPHA: e = "mix(" + a2 + ", " + a1 + ", v_diffuse.a)"; break;
    case D3DTOP_BLENDTEXTUREALPHA: e = "mix(" + a2 + ", " + a1 + ", " + t + ".a)"; break;
    case D3DTOP_BLENDFACTORALPHA: e = "mix(" + a2 + ", " + a1 + ", u_tfactor.a)"; break;
    case D3DTOP_BLENDTEXTUREALPHAPM: e = a1 + " + " + a2 + " * (1.0 - " + t + ".a)"; break;
    case D3DTOP_BLENDCURRENTALPHA: e = "mix(" + a2 + ", " + a1 + ", cur.a)"; break;
    default: e = a1; break;  // SELECTARG1
    }
    return "(" + e + ")";
}

// Every argument lies in 0..1 (unsigned normalised textures and colours,
// clamped results), and these operations keep it there, so their clamp is
// work for nothing on every pixel.
static bool op_stays_in_range(uint8_t op) {
    switch (op) {
    case D3DTOP_DISABLE:
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    // For a and b in 0..1, a + b - ab = 1 - (1 - a)(1 - b), which also lies in 0..1. The blends
    // interpolate between two in-range values.
    case D3DTOP_ADDSMOOTH:
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA: return true;
    // These can leave 0..1: MODULATE2X reaches 2 and SUBTRACT can go below 0.
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT:
    case D3DTOP_BLENDTEXTUREALPHAPM: return false;
    default: return true;  // read as SELECTARG1
    }
}

static void fragment_stage(const GlProgramKey* k, int s, std::string* f) {
    const GlStageKey* sk = &k->stage[s];
    // A texture without alpha reads alpha 1; said here, the compiler can fold it.
    const char* fetch = sk->projected ? "textureProj" : "texture";
    // Projected stages have vec3 coordinates, and textureProj divides by their last component.
    if (sk->hasTexture && sk->opaque)
        add(f, "    vec4 t%d = vec4(%s(u_tex%d, v_tc%d).rgb, 1.0);\n", s, fetch, s, s);
    else if (sk->hasTexture)
        add(f, "    vec4 t%d = %s(u_tex%d, v_tc%d);\n", s, fetch, s, s);
    else
        add(f, "    vec4 t%d = vec4(1.0);\n", s);  // no texture reads as white
    const bool opaque = sk->hasTexture && sk->opaque;
    std::string c =
        op_expr(sk->colorOp, arg_expr(sk->colorArg1, s, s == 0), arg_expr(sk->colorArg2, s, s == 0), s, opaque);
    // An alpha operation of DISABLE carries the incoming alpha through unchanged.
    std::string a = sk->alphaOp == D3DTOP_DISABLE
                        ? std::string(s == 0 ? "v_diffuse" : "cur")
                        : op_expr(sk->alphaOp, arg_expr(sk->alphaArg1, s, s == 0, !sk->hasTexture),
                                  arg_expr(sk->alphaArg2, s, s == 0), s, opaque);
    const char* out = sk->resultTemp ? "tmp" : "cur";
    // The clamp is written only when the colour or the alpha operation can leave 0..1.
    if (op_stays_in_range(sk->colorOp) && op_stays_in_range(sk->alphaOp))
        add(f, "    %s = vec4(%s.rgb, %s.a);\n", out, c.c_str(), a.c_str());
    else
        add(f, "    %s = clamp(vec4(%s.rgb, %s.a), 0.0, 1.0);\n", out, c.c_str(), a.c_str());
}

// u_fog holds start in x, end in y and density in z; d must be declared before the expression is
// used. The default case is EXP2.
static const char* fog_factor(int mode) {
    switch (mode) {
    case D3DFOG_LINEAR: return "(u_fog.y - d) / (u_fog.y - u_fog.x)";
    case D3DFOG_EXP: return "exp(-u_fog.z * d)";
    default: return "exp(-(u_fog.z * d) * (u_fog.z * d))";
    }
}

// The one difference in what the programs say between GLSL 3.30 (desktop GL) and
// GLSL ES 3.00 (WebGL 2): the version line and full precision, and on ES the
// vertex colours arrive as B,G,R,A (no BGRA attribute format) and are swapped.
#ifdef __EMSCRIPTEN__
static const char kVersion[] = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
static const char kFragmentPrecision[] = "precision highp sampler2D;\n";
// Declares the ES colour attribute under another name and redefines a_diffuse as its swizzle, so
// the rest of the source is the same on both platforms.
static const char kDiffuseIn[] = "layout(location = 2) in vec4 a_diffuseBGRA;\n#define a_diffuse a_diffuseBGRA.bgra\n";
static const char kSpecularIn[] =
    "layout(location = 3) in vec4 a_specularBGRA;\n#define a_specular a_specularBGRA.bgra\n";
#else
static const char kVersion[] = "#version 330 core\n";
static const char kFragmentPrecision[] = "";
static const char kDiffuseIn[] = "layout(location = 2) in vec4 a_diffuse;\n";
static const char kSpecularIn[] = "layout(location = 3) in vec4 a_specular;\n";
#endif

void gl_program_source(const GlProgramKey* k, std::string* vs, std::string* fs) {
    std::string& v = *vs;
    std::string& f = *fs;
    v = kVersion;
    v += "layout(location = 0) in vec3 a_position;\n";
    if (k->hasNormal) v += "layout(location = 1) in vec3 a_normal;\n";
    if (k->hasDiffuse) v += kDiffuseIn;
    if (k->hasSpecular) v += kSpecularIn;
    // Texture sets take locations 4 upward, after position, normal, diffuse and specular at 0..3.
    for (int i = 0; i < k->texSets; i++) add(&v, "layout(location = %d) in vec4 a_tex%d;\n", 4 + i, i);
    v += "uniform mat4 u_worldView, u_projection;\nuniform mat3 u_normalMatrix;\nuniform vec2 u_pixel;\n"
         "uniform vec4 u_matDiffuse, u_matAmbient, u_matSpecular, u_matEmissive, u_ambient;\n"
         "uniform float u_matPower;\n"
         "uniform vec3 u_lightPosition[8], u_lightDirection[8];\n"
         "uniform vec4 u_lightDiffuse[8], u_lightSpecular[8], u_lightAmbient[8], u_lightAttenuation[8], u_lightSpot[8];\n"
         "uniform vec4 u_fog;\nuniform mat4 u_texMatrix[8];\n"
         "out float v_fog;\n";
    // The device draws with the first-vertex convention, as flat shading wants.
    v += k->flat ? "flat out vec4 v_diffuse;\nflat out vec4 v_specular;\n" : "out vec4 v_diffuse;\nout vec4 v_specular;\n";
    for (int s = 0; s < k->stageCount; s++) add(&v, "out %s v_tc%d;\n", k->stage[s].projected ? "vec3" : "vec2", s);
    // P is the eye-space position; lighting, coordinate generation and vertex fog all work from
    // it.
    v += "void main() {\n    vec4 P = u_worldView * vec4(a_position, 1.0);\n    vec4 clip = u_projection * P;\n";
    v += "    vec3 N = vec3(0.0);\n";
    if (k->hasNormal) {
        v += "    N = u_normalMatrix * a_normal;\n";
        // Zero-length normals stay zero instead of dividing by zero.
        if (k->normalize) v += "    { float nl = length(N); if (nl > 0.0) N /= nl; }\n";
    }
    if (k->lighting) {
        vertex_lighting(k, &v);
    } else {
        v += k->hasDiffuse ? "    v_diffuse = a_diffuse;\n" : "    v_diffuse = vec4(1.0);\n";
        v += k->hasSpecular ? "    v_specular = a_specular;\n" : "    v_specular = vec4(0.0);\n";
    }
    for (int s = 0; s < k->stageCount; s++) vertex_coords(k, s, &v);
    if (k->fogMode && k->fogPixel) {
        // Eye depth for a perspective projection, device depth for an orthographic one.
        v += "    float d = u_fog.w > 0.5 ? clip.z / clip.w : clip.w;\n";
        if (k->fogMode == D3DFOG_LINEAR) {
            // Linear in the depth, which interpolates exactly, so only the
            // clamp is left per pixel. Equal start and end make a step at
            // the end distance, as the division per pixel would.
            v += "    float fogRange = u_fog.y - u_fog.x;\n";
            // Example: start 10, end 20 and d 15 give v_fog = 5 * 0.1 = 0.5. When start equals
            // end, 1e20 turns the factor into a near step at the end distance.
            v += "    v_fog = (u_fog.y - d) * (fogRange != 0.0 ? 1.0 / fogRange : 1e20);\n";
        } else {
            // Non-linear pixel fog passes the depth, and the fragment program evaluates the
            // exponent per pixel.
            v += "    v_fog = d;\n";
        }
    } else if (k->fogMode) {
        // Range fog uses the true distance from the eye, and plain vertex fog uses eye depth.
        add(&v, "    float d = %s;\n", k->rangeFog ? "length(P.xyz)" : "abs(P.z)");
        add(&v, "    v_fog = clamp(%s, 0.0, 1.0);\n", fog_factor(k->fogMode));
    } else {
        // A factor of 1 keeps the colour unchanged.
        v += "    v_fog = 1.0;\n";
    }
    // Rows top-down in every target, pixel centres on integers, depth 0..w.
    v += "    gl_Position = vec4(clip.x + clip.w * u_pixel.x, -clip.y + clip.w * u_pixel.y, 2.0 * clip.z - clip.w, "
         "clip.w);\n}\n";

    f = kVersion;
    f += kFragmentPrecision;
    // Colours the vertices do not carry are the same on every pixel: constants
    // here rather than varyings interpolated for nothing.
    const char* interp = k->flat ? "flat in" : "in";
    // Each colour is declared as an input only if the vertex program writes something other than
    // its constant default.
    if (k->lighting || k->hasDiffuse)
        add(&f, "%s vec4 v_diffuse;\n", interp);
    else
        f += "const vec4 v_diffuse = vec4(1.0);\n";
    if (k->lighting || k->hasSpecular)
        add(&f, "%s vec4 v_specular;\n", interp);
    else
        f += "const vec4 v_specular = vec4(0.0);\n";
    if (k->fogMode) f += "in float v_fog;\n";
    for (int s = 0; s < k->stageCount; s++) {
        add(&f, "in %s v_tc%d;\n", k->stage[s].projected ? "vec3" : "vec2", s);
        if (k->stage[s].hasTexture) add(&f, "uniform sampler2D u_tex%d;\n", s);
    }
    f += "uniform vec4 u_tfactor;\nuniform vec4 u_stageConstant[8];\nuniform vec4 u_fog;\nuniform vec3 u_fogColor;\n"
         "uniform float u_alphaRef;\nout vec4 o_color;\n";
    // cur begins as the diffuse colour, which every stage's CURRENT then reads, and tmp begins at
    // 0.
    f += "void main() {\n    vec4 cur = v_diffuse;\n    vec4 tmp = vec4(0.0);\n";
    for (int s = 0; s < k->stageCount; s++) fragment_stage(k, s, &f);
    // Specular is added after all stages and capped at 1, before fog.
    if (k->specularEnable) f += "    cur.rgb = min(cur.rgb + v_specular.rgb, vec3(1.0));\n";
    if (k->fogMode) {
        if (k->fogPixel && k->fogMode == D3DFOG_LINEAR) {
            // Linear pixel fog already interpolates its factor, so only the clamp is left.
            f += "    float fogf = clamp(v_fog, 0.0, 1.0);\n";
        } else if (k->fogPixel) {
            f += "    float d = v_fog;\n";
            add(&f, "    float fogf = clamp(%s, 0.0, 1.0);\n", fog_factor(k->fogMode));
        } else {
            f += "    float fogf = v_fog;\n";
        }
        f += "    cur.rgb = mix(u_fogColor, cur.rgb, fogf);\n";
    }
    if (k->alphaFunc) {
        static const char* cmp[9] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        // Alpha is rounded to the 0..255 scale before comparing. cur.a = 0.5 gives floor(128.0) =
        // 128, which is tested against u_alphaRef by the operator cmp holds at the function's
        // index; NEVER discards every pixel.
        f += "    float a8 = floor(cur.a * 255.0 + 0.5);\n";
        if (k->alphaFunc == D3DCMP_NEVER)
            f += "    discard;\n";
        else
            add(&f, "    if (!(a8 %s u_alphaRef)) discard;\n", cmp[k->alphaFunc]);
    }
    // Writes the final colour, after the stages, specular, fog and alpha test.
    f += "    o_color = cur;\n}\n";
}
