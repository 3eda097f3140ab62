// Formats, textures, buffers, surfaces and their framebuffers, and the
// rebuilding of generated mip levels.
#include <stdlib.h>
#include <string.h>

#include "platform/gfx/gfx_gl_internal.h"

// A level's texels as GL takes them: the stored bytes, or on ES a fresh R,G,B,A
// copy in *converted (freed by the caller) since ES has no BGRA or 16-bit
// uploads in these layouts and no swizzle to fill in a missing alpha.
static const void* level_pixels(const GfxTexture* t, uint32_t level, uint8_t** converted) {
    *converted = NULL;
    const uint8_t* data = t->levelData[level];
    if (!GFX_GL_ES || !data) return data;
    const GfxSurface* s = &t->surface[level];
    size_t count = (size_t)s->width * s->height;
    *converted = (uint8_t*)malloc(count * 4);
    if (*converted) gfx_texels_to_rgba(t->format, data, count, *converted);
    return *converted;
}

#if GFX_GL_ES
static GLuint depth_for(GlDevice* gl, const GfxSurface* s) {
    if (s->width == gl->dev->width && s->height == gl->dev->height) return gl->depthStencil;
    for (auto& d : gl->sizedDepth) {
        if (d.renderbuffer && d.width == s->width && d.height == s->height) return d.renderbuffer;
        if (d.renderbuffer) continue;
        GLC(gl, glGenRenderbuffers(1, &d.renderbuffer));
        GLC(gl, glBindRenderbuffer(GL_RENDERBUFFER, d.renderbuffer));
        GLC(gl, glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, (GLsizei)s->width, (GLsizei)s->height));
        d.width = s->width;
        d.height = s->height;
        return d.renderbuffer;
    }
    return 0;  // more target sizes than kept: colour only
}
#else
static GLuint depth_for(GlDevice* gl, const GfxSurface*) { return gl->targetDepth; }
#endif

GLuint gl_surface_fbo(GlDevice* gl, GfxSurface* s) {
    if (s->glFramebuffer) return s->glFramebuffer;
    GLuint fbo = 0;
    GLC(gl, glGenFramebuffers(1, &fbo));
    gl_bind_draw_fbo(gl, fbo);
    GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   s->texture ? s->texture->glTexture : 0, (GLint)s->level));
    // Every target shares the device's own depth and stencil buffer (its
    // single-sampled twin when the back buffer is multisampled).
    GLC(gl, glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      depth_for(gl, s)));
    s->glFramebuffer = fbo;
    return fbo;
}

// Drawing into an AUTOGENMIPMAP target changes level 0 only; the device owns
// the smaller levels (the caller sees one) and must rebuild them before the
// target is sampled smaller than its size.
void gl_mark_levels_stale(GfxSurface* target) {
    GfxTexture* t = target ? target->texture : NULL;
    if (t && (t->usage & D3DUSAGE_AUTOGENMIPMAP)) t->levelsStale = 1;
}

void gl_refresh_levels(GlDevice* gl, int unit, GfxTexture* t) {
    if (!t->levelsStale) return;
    gl_bind_texture(gl, unit, t->glTexture);
    // The texture may have been bound on this unit while another was active.
    if (gl->activeUnit != unit) {
        gl->activeUnit = unit;
        GLC(gl, glActiveTexture(GL_TEXTURE0 + unit));
    }
#if GFX_GL_ES
    GLC(gl, glGenerateMipmap(GL_TEXTURE_2D));
#else
    // Refused before it changes anything, so the texture is still bound here.
    if (!gl_copy_levels(gl, t)) GLC(gl, glGenerateMipmap(GL_TEXTURE_2D));
#endif
    t->levelsStale = 0;
}

uint32_t gl_frame_width(const GfxDevice* dev) { return dev->width * dev->renderScale; }
uint32_t gl_frame_height(const GfxDevice* dev) { return dev->height * dev->renderScale; }

GfxViewport gl_target_viewport(const GfxDevice* dev, const GfxSurface* s, const GfxViewport* vp) {
    GfxViewport out = *vp;
    if (s == &dev->backBuffer) {
        const uint32_t n = dev->renderScale;
        out.X *= n;
        out.Y *= n;
        out.Width *= n;
        out.Height *= n;
    }
    return out;
}

void gl_note_drawn(GlDevice* gl, const GfxSurface* s) {
    if (s == &gl->dev->backBuffer) gl->unresolved = 1;
}

void gl_clear_target(GlDevice* gl, GfxSurface* s, uint32_t flags, GfxColor color, float z, uint32_t stencil,
                     const GfxViewport* vp) {
    gl_note_drawn(gl, s);
    if (flags & D3DCLEAR_TARGET) gl_mark_levels_stale(s);
    gl_bind_draw_fbo(gl, gl_surface_fbo(gl, s));
    gl_set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 1);
    gl_set_scissor_box(gl, (GLint)vp->X, (GLint)vp->Y, (GLint)vp->Width, (GLint)vp->Height);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float a = gfx_format_has_alpha(s->format) ? (float)(color >> 24) / 255.0f : 1.0f;
        gl_set_color_mask(gl, 1, 1, 1, 1);
        GLC(gl, glClearColor((float)((color >> 16) & 255) / 255.0f, (float)((color >> 8) & 255) / 255.0f,
                             (float)(color & 255) / 255.0f, a));
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        gl_set_depth_mask(gl, 1);
#if GFX_GL_ES
        GLC(gl, glClearDepthf(z));
#else
        GLC(gl, glClearDepth(z));
#endif
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        GLC(gl, glStencilMask(0xFF));
        GLC(gl, glClearStencil((GLint)(stencil & 0xFF)));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    GLC(gl, glClear(mask));
}

GlFormat gl_format(uint32_t f) {
#if GFX_GL_ES
    // Every texture is R,G,B,A bytes on ES (level_pixels converts).
    (void)f;
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
#else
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
#endif
}

// Errors left by earlier calls must not be taken for this allocation's.
static void drain_errors(GlDevice* gl) {
    for (int i = 0; i < 16 && GLC(gl, glGetError()) != GL_NO_ERROR; i++) {
    }
}

GfxResult gl_texture_create(GfxDevice* dev, GfxTexture* t) {
    GlDevice* gl = gl_of(dev);
    drain_errors(gl);
    GlFormat f = gl_format(t->format);
    GLC(gl, glGenTextures(1, &t->glTexture));
    gl_bind_texture(gl, 0, t->glTexture);
    uint32_t glLevels = t->levels;
    if (t->usage & D3DUSAGE_AUTOGENMIPMAP) {
        glLevels = 1;
        for (uint32_t w = t->width, h = t->height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
            glLevels++;
    }
    // A render target's storage is made now. A texture's levels are made as they are
    // first sent, with their texels: making storage ahead costs the driver a pass of
    // zeroes over it, for a picture that may not be drawn until much later.
    if (t->usage & D3DUSAGE_RENDERTARGET) {
        for (uint32_t l = 0; l < glLevels; l++) {
            GLsizei w = (GLsizei)(t->width >> l ? t->width >> l : 1),
                    h = (GLsizei)(t->height >> l ? t->height >> l : 1);
            GLC(gl, glTexImage2D(GL_TEXTURE_2D, (GLint)l, f.internal, w, h, 0, f.format, f.type, NULL));
        }
    }
    GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)glLevels - 1));
#if !GFX_GL_ES
    GLC(gl, glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle));
#endif
    if (GLC(gl, glGetError()) != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
    if (t->usage & D3DUSAGE_RENDERTARGET) {
        // Start from black rather than whatever the memory held.
        for (uint32_t l = 0; l < t->levels; l++) {
            GfxSurface* s = &t->surface[l];
            GfxViewport vp = {0, 0, s->width, s->height, 0, 1};
            gl_clear_target(gl, s, D3DCLEAR_TARGET, 0, 1.0f, 0, &vp);
        }
    }
    return D3D_OK;
}

void gl_texture_destroy(GfxDevice* dev, GfxTexture* t) {
    GlDevice* gl = gl_of(dev);
    if (!t->glTexture) return;
    for (int i = 0; i < GFX_STAGE_COUNT; i++)
        if (gl->texture[i] == t->glTexture) gl->texture[i] = 0;
    GLC(gl, glDeleteTextures(1, &t->glTexture));
    t->glTexture = 0;
}

void gl_texture_upload(GfxDevice* dev, GfxTexture* t, uint32_t level) {
    GlDevice* gl = gl_of(dev);
    GlFormat f = gl_format(t->format);
    gl_bind_texture(gl, 0, t->glTexture);
    GfxSurface* s = &t->surface[level];
    uint8_t* converted = NULL;
    const void* data = level_pixels(t, level, &converted);
    if (!data) return;
    if (t->glLevelsMade & (1u << level)) {
        GLC(gl, glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, 0, 0, (GLsizei)s->width, (GLsizei)s->height, f.format,
                                f.type, data));
    } else {
        GLC(gl, glTexImage2D(GL_TEXTURE_2D, (GLint)level, f.internal, (GLsizei)s->width, (GLsizei)s->height, 0,
                             f.format, f.type, data));
        t->glLevelsMade |= 1u << level;
    }
    free(converted);
    if ((t->usage & D3DUSAGE_AUTOGENMIPMAP) && level == 0) GLC(gl, glGenerateMipmap(GL_TEXTURE_2D));
}

#if !GFX_GL_ES
GfxResult gl_texture_download(GfxDevice* dev, GfxTexture* t, uint32_t level, uint8_t* out) {
    GlDevice* gl = gl_of(dev);
    GlFormat f = gl_format(t->format);
    drain_errors(gl);
    gl_bind_texture(gl, 0, t->glTexture);
    GLC(gl, glGetTexImage(GL_TEXTURE_2D, (GLint)level, f.format, f.type, out));
    return GLC(gl, glGetError()) == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}
#endif

// Uploads go through the array binding so the vertex array's index binding
// stays put; WebGL ties a buffer to the first target it is bound to, so there
// index buffers go through the index binding (the draw binds it anyway).
static GLenum bind_for_upload(GlDevice* gl, GfxBufferData* b, int indices) {
    if (GFX_GL_ES && indices) {
        if (gl->elementBuffer != b->glBuffer) {
            gl->elementBuffer = b->glBuffer;
            GLC(gl, glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->glBuffer));
        }
        return GL_ELEMENT_ARRAY_BUFFER;
    }
    gl_bind_array_buffer(gl, b->glBuffer);
    return GL_ARRAY_BUFFER;
}

GfxResult gl_buffer_create(GfxDevice* dev, GfxBufferData* b, int indices) {
    GlDevice* gl = gl_of(dev);
    drain_errors(gl);
    GLC(gl, glGenBuffers(1, &b->glBuffer));
    GLenum target = bind_for_upload(gl, b, indices);
    GLC(gl, glBufferData(target, b->length, b->data,
                         (b->usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW));
    if (GLC(gl, glGetError()) != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

void gl_buffer_destroy(GfxDevice* dev, GfxBufferData* b) {
    GlDevice* gl = gl_of(dev);
    if (!b->glBuffer) return;
    if (gl->arrayBuffer == b->glBuffer) gl->arrayBuffer = 0;
    if (gl->elementBuffer == b->glBuffer) gl->elementBuffer = 0;
    for (int i = 0; i < ATTRIB_COUNT; i++)
        if (gl->attrib[i].buffer == b->glBuffer) gl->attrib[i].buffer = (GLuint)-1;
    GLC(gl, glDeleteBuffers(1, &b->glBuffer));
    b->glBuffer = 0;
}

void gl_buffer_upload(GfxDevice* dev, GfxBufferData* b, int indices, uint32_t offset, uint32_t size) {
    GlDevice* gl = gl_of(dev);
    GLenum target = bind_for_upload(gl, b, indices);
#if !GFX_GL_ES
    // WebGL maps no buffers: there the locked range goes up as a plain copy.
    if (b->lockFlags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) {
        // DISCARD: fresh storage, so draws already made keep the old one and
        // nothing waits for them. NOOVERWRITE: the caller leaves alone what
        // those draws read, so the write need not wait for them either.
        GLbitfield access = GL_MAP_WRITE_BIT | ((b->lockFlags & D3DLOCK_DISCARD)
                                                    ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                    : GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        void* mapped = GLC(gl, glMapBufferRange(target, offset, size, access));
        if (mapped) {
            memcpy(mapped, b->data + offset, size);
            if (GLC(gl, glUnmapBuffer(target))) return;
        }
        // A mapping refused or lost: the whole copy, as a plain lock would send it.
        offset = 0;
        size = b->length;
    }
#endif
    if (offset == 0 && size == b->length)
        GLC(gl, glBufferData(target, b->length, b->data,
                             (b->usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW));
    else
        GLC(gl, glBufferSubData(target, offset, size, b->data + offset));
}

void gl_surface_destroy(GfxDevice* dev, GfxSurface* s) {
    GlDevice* gl = gl_of(dev);
    if (!s->glFramebuffer) return;
    if (gl->drawFbo == s->glFramebuffer) gl->drawFbo = (GLuint)-1;
    if (gl->readFbo == s->glFramebuffer) gl->readFbo = (GLuint)-1;
    GLC(gl, glDeleteFramebuffers(1, &s->glFramebuffer));
    s->glFramebuffer = 0;
    if (s->glColor) GLC(gl, glDeleteTextures(1, &s->glColor));
    s->glColor = 0;
}
