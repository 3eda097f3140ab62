// Shared between the pieces of the OpenGL backend: the device record, the
// call counter and the helpers one piece offers the others. Every target keeps
// its rows top-down (the programs flip y), so read-back and sampling use
// Direct3D's orientation and only Present flips. Each GL call goes through GLC
// so that it is counted, and state is compared with what was last sent before
// anything is sent.
#pragma once

// GFX_GL_ES: the same backend on OpenGL ES 3.0 as a browser offers it (WebGL 2).
// It has no BGRA uploads, texture swizzles, texture read-back, border clamp,
// LOD bias, polygon modes, base-vertex draws or provoking-vertex choice; the
// few places that differ test this switch.
#ifdef __EMSCRIPTEN__
#define GFX_GL_ES 1
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#else
#define GFX_GL_ES 0
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#endif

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
    // The depth/stencil buffer the caller's render targets draw with: the back
    // buffer's own, unless that one is multisampled (a single-sampled target cannot
    // share it); then one of the same size with one sample.
    GLuint targetDepth;
    // A multisampled back buffer is drawn into this renderbuffer and resolved into
    // the back buffer's colour texture (attached to resolveFbo) when it is shown or
    // read; unresolved says it was drawn into since.
    GLuint msaaColor, resolveFbo;
    int unresolved;
#if GFX_GL_ES
    // WebGL wants every attachment of a framebuffer the same size, so targets
    // smaller than the back buffer get a depth/stencil buffer of their own size.
    struct {
        GLuint renderbuffer;
        uint32_t width, height;
    } sizedDepth[8];
    GLuint colorReadFbo[2];  // reads and Present's blit (see read_fbo)
    GLuint colorReadTexture;
    uint32_t colorReadLevel;
#endif
    GLuint sampleQuery;  // made on first use by sample counting
    // The backend's own copy program and what it draws with (gfx_gl_copy.cpp).
    struct {
        GLuint program, vao, fbo, samplers[2];  // samplers: nearest, linear
        GLint map;
        int failed;
    } copy;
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

struct GlFormat {
    GLint internal;
    GLenum format, type;
    GLint swizzle[4];
};

// Offscreen devices each own a context; several may exist at once, so every
// entry makes sure its own is current.
GlDevice* gl_of(GfxDevice* dev);

// Cached GL state: each sends its call only when the value differs.
void gl_set_enable(GlDevice* gl, int* cached, GLenum cap, int on);
void gl_bind_draw_fbo(GlDevice* gl, GLuint fbo);
void gl_bind_read_fbo(GlDevice* gl, GLuint fbo);
void gl_bind_array_buffer(GlDevice* gl, GLuint b);
void gl_bind_texture(GlDevice* gl, int unit, GLuint tex);
void gl_set_color_mask(GlDevice* gl, int r, int g, int b, int a);
void gl_set_depth_mask(GlDevice* gl, int on);
void gl_set_viewport(GlDevice* gl, const GfxViewport* vp);
void gl_set_scissor_box(GlDevice* gl, GLint x, GLint y, GLint w, GLint h);

// The back buffer's drawn size: the device's times its render scale.
uint32_t gl_frame_width(const GfxDevice* dev);
uint32_t gl_frame_height(const GfxDevice* dev);
// A viewport in the caller's units mapped onto the surface as drawn: the back
// buffer's are scaled, every other target's stay.
GfxViewport gl_target_viewport(const GfxDevice* dev, const GfxSurface* s, const GfxViewport* vp);
// Marks the back buffer drawn into when s is it.
void gl_note_drawn(GlDevice* gl, const GfxSurface* s);

// Formats, targets and resources.
GlFormat gl_format(uint32_t f);
GLuint gl_surface_fbo(GlDevice* gl, GfxSurface* s);
void gl_mark_levels_stale(GfxSurface* target);
void gl_refresh_levels(GlDevice* gl, int unit, GfxTexture* t);
#if !GFX_GL_ES
// Copies by a draw of the backend's own (gfx_gl_copy.cpp); 0 when it cannot, and
// the caller then uses GL's blit or mipmap generation. The back buffer's colour
// texture (fw x fh) into the bound window framebuffer over fit (x, y, w, h, rows
// bottom-up); the smaller levels of an AUTOGENMIPMAP texture from its level 0.
int gl_copy_to_window(GlDevice* gl, GLuint texture, int fw, int fh, const int fit[4]);
int gl_copy_levels(GlDevice* gl, GfxTexture* t);
void gl_copy_release(GlDevice* gl);
#endif
void gl_clear_target(GlDevice* gl, GfxSurface* s, uint32_t flags, GfxColor color, float z, uint32_t stencil,
                     const GfxViewport* vp);
GfxResult gl_texture_create(GfxDevice* dev, GfxTexture* t);
void gl_texture_destroy(GfxDevice* dev, GfxTexture* t);
void gl_texture_upload(GfxDevice* dev, GfxTexture* t, uint32_t level);
GfxResult gl_texture_download(GfxDevice* dev, GfxTexture* t, uint32_t level, uint8_t* out);
GfxResult gl_buffer_create(GfxDevice* dev, GfxBufferData* b, int);
void gl_buffer_destroy(GfxDevice* dev, GfxBufferData* b);
void gl_buffer_upload(GfxDevice* dev, GfxBufferData* b, int, uint32_t offset, uint32_t size);
void gl_surface_destroy(GfxDevice* dev, GfxSurface* s);

// Drawing.
void gl_draw(GfxDevice* dev, const GfxDraw* d);
void gl_clear(GfxDevice* dev, uint32_t flags, GfxColor color, float z, uint32_t stencil);
