// The OpenGL 3.3 core backend. Every target keeps its rows top-down (the
// programs flip y), so read-back and sampling use Direct3D's orientation and
// only Present flips. Each GL call goes through GLC so that it is counted, and
// state is compared with what was last sent before anything is sent.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>

#include "platform/gfx/gfx_gl_program.h"
#include "platform/gfx/gfx_internal.h"

#define GLC(gl, call) ((gl)->dev->stats.glCalls++, call)
#define ATTRIB_COUNT 12

struct GlProgram {
    GlProgramKey key;
    GLuint program;
    GLint location[U_COUNT];
    float shadow[GL_UNIFORM_FLOATS];
};

struct GlSampler {
    GLint minFilter, magFilter, wrapS, wrapT;
    float border[4];
    float lodBias, minLod;
};

struct GlAttrib {
    int enabled;
    GLuint buffer;
    GLint size;
    GLenum type;
    GLboolean normalized;
    GLsizei stride;
    uintptr_t offset;
};

struct GlDevice {
    GfxDevice* dev;
    EGLDisplay display;
    EGLContext context;
    GLuint vao;
    GLuint samplers[GFX_STAGE_COUNT];
    GlSampler samplerSent[GFX_STAGE_COUNT];
    GLuint depthStencil;
    GLuint sampleQuery;  // made on first use by sample counting
    std::unordered_map<std::string, GlProgram*>* programs;
    GlProgram* lastProgram;
    // What GL was last told.
    GLuint program, arrayBuffer, elementBuffer, drawFbo, readFbo;
    GLuint texture[GFX_STAGE_COUNT];
    int activeUnit;
    GLint viewport[4];
    float depthRange[2];
    int depthTest, blend, cull, scissor;
    GLenum blendSrc, blendDst, blendSrcAlpha, blendDstAlpha, blendEq, blendEqAlpha;
    GLenum depthFunc, cullFace, polygonMode;
    int depthMask;
    int colorMask[4];
    GLint scissorBox[4];
    GlAttrib attrib[ATTRIB_COUNT];
};

static struct {
    EGLDisplay display;
} gfx_gl = {EGL_NO_DISPLAY};

// Offscreen devices each own a context; several may exist at once, so every
// entry makes sure its own is current.
static GlDevice* gl_of(GfxDevice* dev) {
    GlDevice* gl = (GlDevice*)dev->backendData;
    if (gl->display != EGL_NO_DISPLAY && eglGetCurrentContext() != gl->context)
        eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl->context);
    return gl;
}

// ---- cached GL state --------------------------------------------------------

static void set_enable(GlDevice* gl, int* cached, GLenum cap, int on) {
    if (*cached == on) return;
    *cached = on;
    if (on)
        GLC(gl, glEnable(cap));
    else
        GLC(gl, glDisable(cap));
}

static void bind_draw_fbo(GlDevice* gl, GLuint fbo) {
    if (gl->drawFbo == fbo) return;
    gl->drawFbo = fbo;
    GLC(gl, glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo));
}

static void bind_read_fbo(GlDevice* gl, GLuint fbo) {
    if (gl->readFbo == fbo) return;
    gl->readFbo = fbo;
    GLC(gl, glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo));
}

static void bind_array_buffer(GlDevice* gl, GLuint b) {
    if (gl->arrayBuffer == b) return;
    gl->arrayBuffer = b;
    GLC(gl, glBindBuffer(GL_ARRAY_BUFFER, b));
}

static void bind_texture(GlDevice* gl, int unit, GLuint tex) {
    if (gl->texture[unit] == tex) return;
    if (gl->activeUnit != unit) {
        gl->activeUnit = unit;
        GLC(gl, glActiveTexture(GL_TEXTURE0 + unit));
    }
    gl->texture[unit] = tex;
    GLC(gl, glBindTexture(GL_TEXTURE_2D, tex));
}

static void set_color_mask(GlDevice* gl, int r, int g, int b, int a) {
    if (gl->colorMask[0] == r && gl->colorMask[1] == g && gl->colorMask[2] == b && gl->colorMask[3] == a) return;
    gl->colorMask[0] = r;
    gl->colorMask[1] = g;
    gl->colorMask[2] = b;
    gl->colorMask[3] = a;
    GLC(gl, glColorMask(r, g, b, a));
}

static void set_depth_mask(GlDevice* gl, int on) {
    if (gl->depthMask == on) return;
    gl->depthMask = on;
    GLC(gl, glDepthMask(on ? GL_TRUE : GL_FALSE));
}

static void set_viewport(GlDevice* gl, const GfxViewport* vp) {
    GLint v[4] = {(GLint)vp->X, (GLint)vp->Y, (GLint)vp->Width, (GLint)vp->Height};
    if (memcmp(v, gl->viewport, sizeof v) != 0) {
        memcpy(gl->viewport, v, sizeof v);
        GLC(gl, glViewport(v[0], v[1], v[2], v[3]));
    }
    if (gl->depthRange[0] != vp->MinZ || gl->depthRange[1] != vp->MaxZ) {
        gl->depthRange[0] = vp->MinZ;
        gl->depthRange[1] = vp->MaxZ;
        GLC(gl, glDepthRange(vp->MinZ, vp->MaxZ));
    }
}

static void set_scissor_box(GlDevice* gl, GLint x, GLint y, GLint w, GLint h) {
    GLint b[4] = {x, y, w, h};
    if (memcmp(b, gl->scissorBox, sizeof b) == 0) return;
    memcpy(gl->scissorBox, b, sizeof b);
    GLC(gl, glScissor(x, y, w, h));
}

// ---- targets -------------------------------------------------------------------

static GLuint surface_fbo(GlDevice* gl, GfxSurface* s) {
    if (s->glFramebuffer) return s->glFramebuffer;
    GLuint fbo = 0;
    GLC(gl, glGenFramebuffers(1, &fbo));
    bind_draw_fbo(gl, fbo);
    GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   s->texture ? s->texture->glTexture : 0, (GLint)s->level));
    // Every target shares the device's own depth and stencil buffer.
    GLC(gl, glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      gl->depthStencil));
    s->glFramebuffer = fbo;
    return fbo;
}

// Drawing into an AUTOGENMIPMAP target changes level 0 only; the device owns
// the smaller levels (the caller sees one) and must rebuild them before the
// target is sampled smaller than its size.
static void mark_levels_stale(GfxSurface* target) {
    GfxTexture* t = target ? target->texture : NULL;
    if (t && (t->usage & D3DUSAGE_AUTOGENMIPMAP)) t->levelsStale = 1;
}

static void refresh_levels(GlDevice* gl, int unit, GfxTexture* t) {
    if (!t->levelsStale) return;
    bind_texture(gl, unit, t->glTexture);
    // The texture may have been bound on this unit while another was active.
    if (gl->activeUnit != unit) {
        gl->activeUnit = unit;
        GLC(gl, glActiveTexture(GL_TEXTURE0 + unit));
    }
    GLC(gl, glGenerateMipmap(GL_TEXTURE_2D));
    t->levelsStale = 0;
}

static void clear_target(GlDevice* gl, GfxSurface* s, uint32_t flags, GfxColor color, float z, uint32_t stencil,
                         const GfxViewport* vp) {
    if (flags & D3DCLEAR_TARGET) mark_levels_stale(s);
    bind_draw_fbo(gl, surface_fbo(gl, s));
    set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 1);
    set_scissor_box(gl, (GLint)vp->X, (GLint)vp->Y, (GLint)vp->Width, (GLint)vp->Height);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float a = gfx_format_has_alpha(s->format) ? (float)(color >> 24) / 255.0f : 1.0f;
        set_color_mask(gl, 1, 1, 1, 1);
        GLC(gl, glClearColor((float)((color >> 16) & 255) / 255.0f, (float)((color >> 8) & 255) / 255.0f,
                             (float)(color & 255) / 255.0f, a));
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        set_depth_mask(gl, 1);
        GLC(gl, glClearDepth(z));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        GLC(gl, glStencilMask(0xFF));
        GLC(gl, glClearStencil((GLint)(stencil & 0xFF)));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    GLC(gl, glClear(mask));
}

// ---- backend: resources --------------------------------------------------------

struct GlFormat {
    GLint internal;
    GLenum format, type;
    GLint swizzle[4];
};

static GlFormat gl_format(uint32_t f) {
    switch (f) {
    case D3DFMT_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    case D3DFMT_X8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_R5G6B5: return {GL_RGBA8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_X1R5G5B5:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_A1R5G5B5:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    case D3DFMT_A4R4G4B4:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    case D3DFMT_L8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    default: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};  // A8
    }
}

// Errors left by earlier calls must not be taken for this allocation's.
static void drain_errors(GlDevice* gl) {
    for (int i = 0; i < 16 && GLC(gl, glGetError()) != GL_NO_ERROR; i++) {
    }
}

static GfxResult gl_texture_create(GfxDevice* dev, GfxTexture* t) {
    GlDevice* gl = gl_of(dev);
    drain_errors(gl);
    GlFormat f = gl_format(t->format);
    GLC(gl, glGenTextures(1, &t->glTexture));
    bind_texture(gl, 0, t->glTexture);
    uint32_t glLevels = t->levels;
    if (t->usage & D3DUSAGE_AUTOGENMIPMAP) {
        glLevels = 1;
        for (uint32_t w = t->width, h = t->height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
            glLevels++;
    }
    for (uint32_t l = 0; l < glLevels; l++) {
        GLsizei w = (GLsizei)(t->width >> l ? t->width >> l : 1), h = (GLsizei)(t->height >> l ? t->height >> l : 1);
        const void* data = l < t->levels ? t->levelData[l] : NULL;
        GLC(gl, glTexImage2D(GL_TEXTURE_2D, (GLint)l, f.internal, w, h, 0, f.format, f.type, data));
    }
    GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)glLevels - 1));
    GLC(gl, glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle));
    if (GLC(gl, glGetError()) != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
    if (t->usage & D3DUSAGE_RENDERTARGET) {
        // Start from black rather than whatever the memory held.
        for (uint32_t l = 0; l < t->levels; l++) {
            GfxSurface* s = &t->surface[l];
            GfxViewport vp = {0, 0, s->width, s->height, 0, 1};
            clear_target(gl, s, D3DCLEAR_TARGET, 0, 1.0f, 0, &vp);
        }
    }
    return D3D_OK;
}

static void gl_texture_destroy(GfxDevice* dev, GfxTexture* t) {
    GlDevice* gl = gl_of(dev);
    if (!t->glTexture) return;
    for (int i = 0; i < GFX_STAGE_COUNT; i++)
        if (gl->texture[i] == t->glTexture) gl->texture[i] = 0;
    GLC(gl, glDeleteTextures(1, &t->glTexture));
    t->glTexture = 0;
}

static void gl_texture_upload(GfxDevice* dev, GfxTexture* t, uint32_t level) {
    GlDevice* gl = gl_of(dev);
    GlFormat f = gl_format(t->format);
    bind_texture(gl, 0, t->glTexture);
    GfxSurface* s = &t->surface[level];
    GLC(gl, glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, 0, 0, (GLsizei)s->width, (GLsizei)s->height, f.format,
                            f.type, t->levelData[level]));
    if ((t->usage & D3DUSAGE_AUTOGENMIPMAP) && level == 0) GLC(gl, glGenerateMipmap(GL_TEXTURE_2D));
}

static GfxResult gl_texture_download(GfxDevice* dev, GfxTexture* t, uint32_t level, uint8_t* out) {
    GlDevice* gl = gl_of(dev);
    GlFormat f = gl_format(t->format);
    drain_errors(gl);
    bind_texture(gl, 0, t->glTexture);
    GLC(gl, glGetTexImage(GL_TEXTURE_2D, (GLint)level, f.format, f.type, out));
    return GLC(gl, glGetError()) == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

static GfxResult gl_buffer_create(GfxDevice* dev, GfxBufferData* b, int) {
    GlDevice* gl = gl_of(dev);
    drain_errors(gl);
    GLC(gl, glGenBuffers(1, &b->glBuffer));
    bind_array_buffer(gl, b->glBuffer);
    GLC(gl, glBufferData(GL_ARRAY_BUFFER, b->length, b->data,
                         (b->usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW));
    if (GLC(gl, glGetError()) != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

static void gl_buffer_destroy(GfxDevice* dev, GfxBufferData* b) {
    GlDevice* gl = gl_of(dev);
    if (!b->glBuffer) return;
    if (gl->arrayBuffer == b->glBuffer) gl->arrayBuffer = 0;
    if (gl->elementBuffer == b->glBuffer) gl->elementBuffer = 0;
    for (int i = 0; i < ATTRIB_COUNT; i++)
        if (gl->attrib[i].buffer == b->glBuffer) gl->attrib[i].buffer = (GLuint)-1;
    GLC(gl, glDeleteBuffers(1, &b->glBuffer));
    b->glBuffer = 0;
}

static void gl_buffer_upload(GfxDevice* dev, GfxBufferData* b, int, uint32_t offset, uint32_t size) {
    GlDevice* gl = gl_of(dev);
    // Uploads go through the array binding so the vertex array's index binding stays put.
    bind_array_buffer(gl, b->glBuffer);
    if (offset == 0 && size == b->length)
        GLC(gl, glBufferData(GL_ARRAY_BUFFER, b->length, b->data,
                             (b->usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW));
    else
        GLC(gl, glBufferSubData(GL_ARRAY_BUFFER, offset, size, b->data + offset));
}

static void gl_surface_destroy(GfxDevice* dev, GfxSurface* s) {
    GlDevice* gl = gl_of(dev);
    if (!s->glFramebuffer) return;
    if (gl->drawFbo == s->glFramebuffer) gl->drawFbo = (GLuint)-1;
    if (gl->readFbo == s->glFramebuffer) gl->readFbo = (GLuint)-1;
    GLC(gl, glDeleteFramebuffers(1, &s->glFramebuffer));
    s->glFramebuffer = 0;
    if (s->glColor) GLC(gl, glDeleteTextures(1, &s->glColor));
    s->glColor = 0;
}

// ---- backend: drawing -----------------------------------------------------------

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
    default: return GL_ONE;
    }
}

static GLenum blend_op(uint32_t op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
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
    default: return GL_ALWAYS;
    }
}

static void sync_render_states(GlDevice* gl, GfxDevice* dev) {
    const uint32_t* rs = dev->state.renderState;
    set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
    set_enable(gl, &gl->depthTest, GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE);
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
        GLenum f = compare_func(rs[D3DRS_ZFUNC]);
        if (gl->depthFunc != f) {
            gl->depthFunc = f;
            GLC(gl, glDepthFunc(f));
        }
        set_depth_mask(gl, rs[D3DRS_ZWRITEENABLE] != 0);
    }
    int blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    set_enable(gl, &gl->blend, GL_BLEND, blend);
    if (blend) {
        GLenum src = blend_factor(rs[D3DRS_SRCBLEND]), dst = blend_factor(rs[D3DRS_DESTBLEND]);
        GLenum eq = blend_op(rs[D3DRS_BLENDOP]), eqA = eq;
        GLenum srcA = src, dstA = dst;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcA = blend_factor(rs[D3DRS_SRCBLENDALPHA]);
            dstA = blend_factor(rs[D3DRS_DESTBLENDALPHA]);
            eqA = blend_op(rs[D3DRS_BLENDOPALPHA]);
        }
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
    set_enable(gl, &gl->cull, GL_CULL_FACE, cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW);
    if (cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW) {
        GLenum face = cullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT;
        if (gl->cullFace != face) {
            gl->cullFace = face;
            GLC(gl, glCullFace(face));
        }
    }
    GLenum poly = rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                                         : GL_FILL;
    if (gl->polygonMode != poly) {
        gl->polygonMode = poly;
        GLC(gl, glPolygonMode(GL_FRONT_AND_BACK, poly));
    }
    uint32_t cw = rs[D3DRS_COLORWRITEENABLE];
    // Targets without alpha keep alpha 1, so blending with destination alpha sees 1.
    int alphaWrite = (cw & 8) && gfx_format_has_alpha(dev->renderTarget->format);
    set_color_mask(gl, (cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, alphaWrite);
}

static GlProgram* program_build(GlDevice* gl, const GlProgramKey* key) {
    std::string vs, fs;
    gl_program_source(key, &vs, &fs);
    GLuint shaders[2] = {GLC(gl, glCreateShader(GL_VERTEX_SHADER)), GLC(gl, glCreateShader(GL_FRAGMENT_SHADER))};
    const char* text[2] = {vs.c_str(), fs.c_str()};
    GLuint prog = GLC(gl, glCreateProgram());
    for (int i = 0; i < 2; i++) {
        GLC(gl, glShaderSource(shaders[i], 1, &text[i], NULL));
        GLC(gl, glCompileShader(shaders[i]));
        GLC(gl, glAttachShader(prog, shaders[i]));
    }
    GLC(gl, glBindFragDataLocation(prog, 0, "o_color"));
    GLC(gl, glLinkProgram(prog));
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
        if (gl_uniform_info[u].elements > 1) name += "[0]";
        p->location[u] = GLC(gl, glGetUniformLocation(prog, name.c_str()));
    }
    gl->program = prog;
    GLC(gl, glUseProgram(prog));
    for (int s = 0; s < key->stageCount; s++) {
        char name[16];
        snprintf(name, sizeof name, "u_tex%d", s);
        GLint loc = GLC(gl, glGetUniformLocation(prog, name));
        if (loc >= 0) GLC(gl, glUniform1i(loc, s));
    }
    return p;
}

static GlProgram* program_for(GlDevice* gl, const GlProgramKey* key) {
    if (gl->lastProgram && memcmp(&gl->lastProgram->key, key, sizeof *key) == 0) return gl->lastProgram;
    std::string k((const char*)key, sizeof *key);
    auto it = gl->programs->find(k);
    GlProgram* p = NULL;
    if (it != gl->programs->end()) {
        p = it->second;
    } else {
        p = program_build(gl, key);
        if (!p) return NULL;
        (*gl->programs)[k] = p;
        gl->dev->stats.programCount = (uint32_t)gl->programs->size();
    }
    gl->lastProgram = p;
    return p;
}

static void uniform(GlDevice* gl, GlProgram* p, int u, const float* v) {
    GLint loc = p->location[u];
    if (loc < 0) return;
    const GlUniformInfo* info = &gl_uniform_info[u];
    int n = info->components * info->elements;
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
    default: GLC(gl, glUniform1fv(loc, info->elements, v)); break;
    }
}

static void color_to_float(GfxColor c, float* out) {
    out[0] = (float)((c >> 16) & 255) / 255.0f;
    out[1] = (float)((c >> 8) & 255) / 255.0f;
    out[2] = (float)(c & 255) / 255.0f;
    out[3] = (float)(c >> 24) / 255.0f;
}

static float bits_float(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// Normals go through the inverse transpose of the world-view matrix.
static void normal_matrix(const float wv[16], float out[9]) {
    float a = wv[0], b = wv[1], c = wv[2], d = wv[4], e = wv[5], f = wv[6], g = wv[8], h = wv[9], i = wv[10];
    float co[9] = {e * i - f * h, -(d * i - f * g), d * h - e * g, -(b * i - c * h), a * i - c * g,
                   -(a * h - b * g), b * f - c * e, -(a * f - c * d), a * e - b * d};
    float det = a * co[0] + b * co[1] + c * co[2];
    float inv = det != 0.0f ? 1.0f / det : 0.0f;
    // (M^-1)^T = cofactor matrix / det; stored row-major it reads in GLSL as
    // M^-1, which applied to a column normal gives n · (M^-1)^T.
    for (int k = 0; k < 9; k++) out[k] = co[k] * inv;
}

static void transform_point(const float p[3], const float m[16], float w, float out[3]) {
    for (int c = 0; c < 3; c++) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + w * m[12 + c];
}

static void sync_uniforms(GlDevice* gl, GfxDevice* dev, GlProgram* p) {
    const GfxState* s = &dev->state;
    float wv[16];
    gfx_matrix_multiply(wv, s->transform[GFX_XF_WORLD], s->transform[GFX_XF_VIEW]);
    uniform(gl, p, U_WORLD_VIEW, wv);
    uniform(gl, p, U_PROJECTION, s->transform[GFX_XF_PROJECTION]);
    if (p->location[U_NORMAL_MATRIX] >= 0) {
        float nm[9];
        normal_matrix(wv, nm);
        uniform(gl, p, U_NORMAL_MATRIX, nm);
    }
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
        float pos[24] = {0}, dir[24] = {0}, dif[32] = {0}, spe[32] = {0}, am[32] = {0}, att[32] = {0}, spot[32] = {0};
        const float* view = s->transform[GFX_XF_VIEW];
        for (int i = 0; i < GFX_LIGHT_COUNT; i++) {
            if (!(k->lightMask & (1u << i))) continue;
            const GfxLight* l = &s->light[i];
            transform_point(&l->Position.x, view, 1.0f, pos + 3 * i);
            transform_point(&l->Direction.x, view, 0.0f, dir + 3 * i);
            float len = sqrtf(dir[3 * i] * dir[3 * i] + dir[3 * i + 1] * dir[3 * i + 1] + dir[3 * i + 2] * dir[3 * i + 2]);
            if (len > 0.0f)
                for (int c = 0; c < 3; c++) dir[3 * i + c] /= len;
            memcpy(dif + 4 * i, &l->Diffuse, 16);
            memcpy(spe + 4 * i, &l->Specular, 16);
            memcpy(am + 4 * i, &l->Ambient, 16);
            att[4 * i] = l->Attenuation0;
            att[4 * i + 1] = l->Attenuation1;
            att[4 * i + 2] = l->Attenuation2;
            att[4 * i + 3] = l->Range;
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
        float ortho = (pr[3] == 0.0f && pr[7] == 0.0f && pr[11] == 0.0f && pr[15] == 1.0f) ? 1.0f : 0.0f;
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
    if (p->location[U_STAGE_CONSTANT] >= 0) {
        float c[32];
        for (int i = 0; i < GFX_STAGE_COUNT; i++) color_to_float(s->stageState[i][D3DTSS_CONSTANT], c + 4 * i);
        uniform(gl, p, U_STAGE_CONSTANT, c);
    }
    if (p->location[U_TEX_MATRIX] >= 0) uniform(gl, p, U_TEX_MATRIX, s->transform[GFX_XF_TEXTURE0]);
    if (k->alphaFunc) {
        float ref = (float)(s->renderState[D3DRS_ALPHAREF] & 0xFF);
        uniform(gl, p, U_ALPHA_REF, &ref);
    }
}

static GLint wrap_mode(uint32_t a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

static void sync_sampler(GlDevice* gl, GfxDevice* dev, int unit) {
    const uint32_t* ss = dev->state.samplerState[unit];
    GlSampler want;
    want.magFilter = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    int minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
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
    want.minLod = (float)ss[D3DSAMP_MAXMIPLEVEL];
    GlSampler* have = &gl->samplerSent[unit];
    GLuint sm = gl->samplers[unit];
    if (have->minFilter != want.minFilter) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, want.minFilter));
    if (have->magFilter != want.magFilter) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, want.magFilter));
    if (have->wrapS != want.wrapS) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, want.wrapS));
    if (have->wrapT != want.wrapT) GLC(gl, glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, want.wrapT));
    if (memcmp(have->border, want.border, sizeof want.border) != 0)
        GLC(gl, glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, want.border));
    if (have->lodBias != want.lodBias) GLC(gl, glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, want.lodBias));
    if (have->minLod != want.minLod) GLC(gl, glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, want.minLod));
    *have = want;
}

static void set_attrib(GlDevice* gl, GLuint index, GLuint buffer, GLint size, GLenum type, GLboolean norm,
                       GLsizei stride, uintptr_t offset) {
    GlAttrib* a = &gl->attrib[index];
    if (!a->enabled) {
        a->enabled = 1;
        GLC(gl, glEnableVertexAttribArray(index));
    }
    if (a->buffer == buffer && a->size == size && a->type == type && a->normalized == norm && a->stride == stride &&
        a->offset == offset)
        return;
    bind_array_buffer(gl, buffer);
    *a = {1, buffer, size, type, norm, stride, offset};
    GLC(gl, glVertexAttribPointer(index, size, type, norm, stride, (const void*)offset));
}

static void disable_attrib(GlDevice* gl, GLuint index) {
    if (!gl->attrib[index].enabled) return;
    gl->attrib[index].enabled = 0;
    GLC(gl, glDisableVertexAttribArray(index));
}

static void sync_vertices(GlDevice* gl, GfxDevice* dev) {
    const GfxState* s = &dev->state;
    uint32_t fvf = s->fvf;
    GLuint buf = s->streamBuffer->buffer.glBuffer;
    GLsizei stride = (GLsizei)s->streamStride;
    uintptr_t off = s->streamOffset;
    set_attrib(gl, 0, buf, 3, GL_FLOAT, GL_FALSE, stride, off);
    off += 12;
    if (fvf & D3DFVF_NORMAL) {
        set_attrib(gl, 1, buf, 3, GL_FLOAT, GL_FALSE, stride, off);
        off += 12;
    } else {
        disable_attrib(gl, 1);
    }
    if (fvf & D3DFVF_PSIZE) off += 4;
    // Vertex colours are B,G,R,A bytes in memory.
    if (fvf & D3DFVF_DIFFUSE) {
        set_attrib(gl, 2, buf, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, off);
        off += 4;
    } else {
        disable_attrib(gl, 2);
    }
    if (fvf & D3DFVF_SPECULAR) {
        set_attrib(gl, 3, buf, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, off);
        off += 4;
    } else {
        disable_attrib(gl, 3);
    }
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < 8; i++) {
        if (i >= sets) {
            disable_attrib(gl, 4 + i);
            continue;
        }
        static const GLint floats[4] = {2, 3, 4, 1};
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
    default: return GL_TRIANGLES;
    }
}

static void gl_draw(GfxDevice* dev, const GfxDraw* d) {
    GlDevice* gl = gl_of(dev);
    bind_draw_fbo(gl, surface_fbo(gl, dev->renderTarget));
    set_viewport(gl, &dev->state.viewport);
    sync_render_states(gl, dev);
    GlProgramKey key;
    gl_program_key_build(dev, &key);
    GlProgram* p = program_for(gl, &key);
    if (!p) return;
    if (gl->program != p->program) {
        gl->program = p->program;
        GLC(gl, glUseProgram(p->program));
    }
    sync_uniforms(gl, dev, p);
    for (int s = 0; s < key.stageCount; s++) {
        if (!key.stage[s].hasTexture) continue;
        refresh_levels(gl, s, dev->state.texture[s]);
        bind_texture(gl, s, dev->state.texture[s]->glTexture);
        sync_sampler(gl, dev, s);
    }
    sync_vertices(gl, dev);
    if (dev->countSamples) {
        if (!gl->sampleQuery) GLC(gl, glGenQueries(1, &gl->sampleQuery));
        GLC(gl, glBeginQuery(GL_SAMPLES_PASSED, gl->sampleQuery));
    }
    GLenum mode = primitive_mode(d->primitiveType);
    if (d->indexed) {
        GLuint ib = dev->state.indices->buffer.glBuffer;
        if (gl->elementBuffer != ib) {
            gl->elementBuffer = ib;
            GLC(gl, glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib));
        }
        GLC(gl, glDrawElementsBaseVertex(mode, (GLsizei)d->elementCount, GL_UNSIGNED_SHORT,
                                         (const void*)((uintptr_t)d->first * 2), d->baseVertex));
    } else {
        GLC(gl, glDrawArrays(mode, (GLint)d->first, (GLsizei)d->elementCount));
    }
    if (dev->countSamples) {
        GLuint64 samples = 0;
        GLC(gl, glEndQuery(GL_SAMPLES_PASSED));
        GLC(gl, glGetQueryObjectui64v(gl->sampleQuery, GL_QUERY_RESULT, &samples));
        dev->stats.samplesPassed += samples;
    }
    mark_levels_stale(dev->renderTarget);
}

static void gl_clear(GfxDevice* dev, uint32_t flags, GfxColor color, float z, uint32_t stencil) {
    GlDevice* gl = gl_of(dev);
    GfxSurface* s = dev->renderTarget;
    GfxViewport vp = dev->state.viewport;
    if (vp.X >= s->width || vp.Y >= s->height) return;
    if (vp.X + vp.Width > s->width) vp.Width = s->width - vp.X;
    if (vp.Y + vp.Height > s->height) vp.Height = s->height - vp.Y;
    clear_target(gl, s, flags, color, z, stencil, &vp);
}

static GfxResult gl_read_pixels(GfxDevice* dev, GfxSurface* s, uint8_t* bgra) {
    GlDevice* gl = gl_of(dev);
    bind_read_fbo(gl, surface_fbo(gl, s));
    GLC(gl, glReadPixels(0, 0, (GLsizei)s->width, (GLsizei)s->height, GL_BGRA, GL_UNSIGNED_BYTE, bgra));
    if (!gfx_format_has_alpha(s->format))
        for (size_t i = 0; i < (size_t)s->width * s->height; i++) bgra[4 * i + 3] = 255;
    return D3D_OK;
}

static void gl_present(GfxDevice* dev) {
    GlDevice* gl = gl_of(dev);
    if (!dev->hasPresenter) {
        // Offscreen, a presented frame is a finished frame: timings and
        // captures then measure the whole of its drawing.
        GLC(gl, glFinish());
        return;
    }
    int w = 0, h = 0;
    dev->presenter.drawable_size(dev->presenter.user, &w, &h);
    if (w > 0 && h > 0) {
        // Fit 4:3 inside the window with black bars.
        int fit[4];
        gfx_fit_rect(w, h, (int)dev->width, (int)dev->height, fit);
        int x0 = fit[0], y0 = fit[1], dw = fit[2], dh = fit[3];
        bind_draw_fbo(gl, 0);
        bind_read_fbo(gl, surface_fbo(gl, &dev->backBuffer));
        set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
        set_color_mask(gl, 1, 1, 1, 1);
        GLC(gl, glClearColor(0.0f, 0.0f, 0.0f, 1.0f));
        GLC(gl, glClear(GL_COLOR_BUFFER_BIT));
        // Back-buffer row 0 is the top; the window's row 0 is the bottom.
        GLenum filter = (dw == (int)dev->width && dh == (int)dev->height) ? GL_NEAREST : GL_LINEAR;
        GLC(gl, glBlitFramebuffer(0, 0, (GLint)dev->width, (GLint)dev->height, x0, y0 + dh, x0 + dw, y0,
                                  GL_COLOR_BUFFER_BIT, filter));
    }
    dev->presenter.swap(dev->presenter.user);
}

// ---- device ------------------------------------------------------------------------

static void gl_destroy(GfxDevice* dev) {
    GlDevice* gl = gl_of(dev);
    gl_surface_destroy(dev, &dev->backBuffer);
    for (auto& it : *gl->programs) {
        GLC(gl, glDeleteProgram(it.second->program));
        free(it.second);
    }
    delete gl->programs;
    GLC(gl, glDeleteSamplers(GFX_STAGE_COUNT, gl->samplers));
    GLC(gl, glDeleteRenderbuffers(1, &gl->depthStencil));
    if (gl->sampleQuery) GLC(gl, glDeleteQueries(1, &gl->sampleQuery));
    GLC(gl, glDeleteVertexArrays(1, &gl->vao));
    GLC(gl, glBindFramebuffer(GL_FRAMEBUFFER, 0));
    if (gl->display != EGL_NO_DISPLAY) {
        eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(gl->display, gl->context);
    }
    free(gl);
}

static const GfxBackend gl_backend = {
    gl_destroy,         gl_texture_create, gl_texture_destroy, gl_texture_upload,
    gl_buffer_create,   gl_buffer_destroy, gl_buffer_upload,   gl_surface_destroy,
    gl_clear,           gl_draw,           gl_read_pixels,     gl_present,
    gl_texture_download,
};

static bool back_buffer_format_valid(uint32_t f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_R5G6B5;
}

// Sets up GL objects on the current context and makes the device.
static GfxResult gl_device_make(int width, int height, uint32_t format, EGLDisplay display, EGLContext context,
                                const GfxPresenter* presenter, GfxDevice** out) {
    if (epoxy_gl_version() < 33) return D3DERR_NOTAVAILABLE;
    GlDevice* gl = (GlDevice*)calloc(1, sizeof(GlDevice));
    if (!gl) return E_OUTOFMEMORY;
    gl->display = display;
    gl->context = context;
    gl->programs = new std::unordered_map<std::string, GlProgram*>();
    GfxDevice* dev = NULL;
    GfxResult r = gfx_device_create_with(&gl_backend, gl, width, height, format, &dev);
    if (gfx_failed(r)) {
        delete gl->programs;
        free(gl);
        return r;
    }
    gl->dev = dev;
    if (presenter) {
        dev->presenter = *presenter;
        dev->hasPresenter = 1;
    }
    // Unknown cache values force the first real call.
    memset(gl->attrib, 0, sizeof gl->attrib);
    gl->drawFbo = gl->readFbo = (GLuint)-1;
    gl->program = gl->arrayBuffer = gl->elementBuffer = (GLuint)-1;
    for (int i = 0; i < GFX_STAGE_COUNT; i++) gl->texture[i] = (GLuint)-1;
    gl->activeUnit = -1;
    gl->viewport[0] = -1;
    gl->depthRange[0] = -1.0f;
    gl->scissorBox[0] = -1;
    gl->depthTest = gl->blend = gl->cull = gl->scissor = -1;
    gl->depthMask = -1;
    gl->colorMask[0] = -1;
    gl->depthFunc = gl->cullFace = gl->polygonMode = 0;
    gl->blendSrc = gl->blendEq = 0;

    GLC(gl, glGenVertexArrays(1, &gl->vao));
    GLC(gl, glBindVertexArray(gl->vao));
    GLC(gl, glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    GLC(gl, glPixelStorei(GL_PACK_ALIGNMENT, 1));
    GLC(gl, glFrontFace(GL_CCW));
    GLC(gl, glProvokingVertex(GL_FIRST_VERTEX_CONVENTION));
    GLC(gl, glDisable(GL_DITHER));
    GLC(gl, glGenSamplers(GFX_STAGE_COUNT, gl->samplers));
    for (int i = 0; i < GFX_STAGE_COUNT; i++) {
        GLC(gl, glBindSampler((GLuint)i, gl->samplers[i]));
        gl->samplerSent[i].minFilter = -1;
        gl->samplerSent[i].magFilter = -1;
        gl->samplerSent[i].wrapS = gl->samplerSent[i].wrapT = -1;
        gl->samplerSent[i].border[0] = -1.0f;
        gl->samplerSent[i].lodBias = gl->samplerSent[i].minLod = -1.0f;
    }

    // The back buffer: a 32-bit colour texture with the shared depth/stencil buffer.
    GLC(gl, glGenRenderbuffers(1, &gl->depthStencil));
    GLC(gl, glBindRenderbuffer(GL_RENDERBUFFER, gl->depthStencil));
    GLC(gl, glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height));
    GlFormat f = gl_format(format == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    GLuint color = 0;
    GLC(gl, glGenTextures(1, &color));
    dev->backBuffer.glColor = color;
    bind_texture(gl, 0, color);
    GLC(gl, glTexImage2D(GL_TEXTURE_2D, 0, f.internal, width, height, 0, f.format, f.type, NULL));
    GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0));
    GLuint fbo = 0;
    GLC(gl, glGenFramebuffers(1, &fbo));
    dev->backBuffer.glFramebuffer = fbo;
    bind_draw_fbo(gl, fbo);
    GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0));
    GLC(gl, glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      gl->depthStencil));
    if (GLC(gl, glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER)) != GL_FRAMEBUFFER_COMPLETE) {
        gfx_release(dev);
        return D3DERR_NOTAVAILABLE;
    }
    GfxViewport vp = {0, 0, (uint32_t)width, (uint32_t)height, 0, 1};
    clear_target(gl, &dev->backBuffer, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0, &vp);
    *out = dev;
    return D3D_OK;
}

GfxResult gfx_device_create_on_current_context(int width, int height, uint32_t format, const GfxPresenter* presenter,
                                               GfxDevice** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (width <= 0 || height <= 0 || width > GFX_MAX_TEXTURE_SIZE || height > GFX_MAX_TEXTURE_SIZE ||
        !back_buffer_format_valid(format))
        return D3DERR_INVALIDCALL;
    if (presenter && (!presenter->drawable_size || !presenter->swap)) return D3DERR_INVALIDCALL;
    return gl_device_make(width, height, format, EGL_NO_DISPLAY, EGL_NO_CONTEXT, presenter, out);
}

GfxResult gfx_device_create_offscreen(int width, int height, uint32_t format, GfxDevice** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (width <= 0 || height <= 0 || width > GFX_MAX_TEXTURE_SIZE || height > GFX_MAX_TEXTURE_SIZE ||
        !back_buffer_format_valid(format))
        return D3DERR_INVALIDCALL;
    // The display stays initialised for the life of the process: tests make
    // and drop many devices, and terminating would reload the driver each time.
    if (gfx_gl.display == EGL_NO_DISPLAY) {
        // The client extension, not EGL 1.5's entry point: no display exists yet to ask for a version.
        const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!ext || !strstr(ext, "EGL_EXT_platform_base") || !strstr(ext, "EGL_MESA_platform_surfaceless"))
            return D3DERR_NOTAVAILABLE;
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, NULL, NULL)) return D3DERR_NOTAVAILABLE;
        gfx_gl.display = d;
    }
    EGLDisplay d = gfx_gl.display;
    static const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext ctx = EGL_NO_CONTEXT;
    if (eglBindAPI(EGL_OPENGL_API)) ctx = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        if (ctx != EGL_NO_CONTEXT) eglDestroyContext(d, ctx);
        return D3DERR_NOTAVAILABLE;
    }
    GfxResult r = gl_device_make(width, height, format, d, ctx, NULL, out);
    if (gfx_failed(r) && !*out) {
        // gl_device_make released the device (and with it the context) if it got that far.
        if (eglGetCurrentContext() == ctx) {
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(d, ctx);
        }
    }
    return r;
}
