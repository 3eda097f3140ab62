// The OpenGL 3.3 core backend, also on OpenGL ES 3.0 (WebGL 2; see GFX_GL_ES):
// device creation, read-back, present and destruction. The other pieces are
// gfx_gl_cache.cpp (state filtering), gfx_gl_resources.cpp and gfx_gl_draw.cpp.
#include <stdlib.h>
#include <string.h>

#include "platform/gfx/gfx_gl_internal.h"

#if !GFX_GL_ES
static struct {
    EGLDisplay display;
} gfx_gl = {EGL_NO_DISPLAY};
#endif

GlDevice* gl_of(GfxDevice* dev) {
    GlDevice* gl = (GlDevice*)dev->backendData;
    if (gl->display != EGL_NO_DISPLAY && eglGetCurrentContext() != gl->context)
        eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl->context);
    return gl;
}

// The framebuffer to read a target through (read-back and Present's blit). In
// Chromium's WebGL (on SwiftShader, seen) a read through the framebuffer the
// frame was just drawn through returns what the target held before, black, and
// so does one bound for reading again without a different one in between; so on
// ES reads go through a framebuffer of their own holding only the colour, bound
// anew through a second one each time.
static GLuint read_fbo(GlDevice* gl, GfxSurface* s) {
#if GFX_GL_ES
    if (!gl->colorReadFbo[0]) GLC(gl, glGenFramebuffers(2, gl->colorReadFbo));
    GLuint texture = s->texture ? s->texture->glTexture : s->glColor;
    GLC(gl, glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->colorReadFbo[1]));
    GLC(gl, glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->colorReadFbo[0]));
    gl->readFbo = gl->colorReadFbo[0];
    if (gl->colorReadTexture != texture || gl->colorReadLevel != s->level) {
        GLC(gl, glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture,
                                       (GLint)s->level));
        gl->colorReadTexture = texture;
        gl->colorReadLevel = s->level;
    }
    return gl->colorReadFbo[0];
#else
    return gl_surface_fbo(gl, s);
#endif
}

// The framebuffer holding the back buffer's colour texture: the one drawn into,
// or the resolve target of a multisampled back buffer.
[[maybe_unused]] static GLuint back_buffer_texture_fbo(GlDevice* gl) {
    return gl->msaaColor ? gl->resolveFbo : gl->dev->backBuffer.glFramebuffer;
}

// Resolving the samples first, at the drawn size, keeps every later step (showing
// the frame scaled into a window, reading it back, padding a capture) working on
// one plain picture, and averages each pixel's own samples only.
static void gl_resolve(GlDevice* gl) {
    if (!gl->msaaColor || !gl->unresolved) return;
    const GLint w = (GLint)gl_frame_width(gl->dev), h = (GLint)gl_frame_height(gl->dev);
    gl_bind_read_fbo(gl, gl->dev->backBuffer.glFramebuffer);
    gl_bind_draw_fbo(gl, gl->resolveFbo);
    gl_set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
    GLC(gl, glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST));
    gl->unresolved = 0;
}

#if GFX_GL_ES
// ES reads back R,G,B,A only; the device hands out B,G,R,A.
static void rgba_to_bgra(uint8_t* pixels, uint32_t width, uint32_t height, size_t pitch) {
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = pixels + y * pitch + 4 * x;
            uint8_t red = p[0];
            p[0] = p[2];
            p[2] = red;
        }
    }
}
#endif

static void set_alpha_opaque(uint8_t* bgra, uint32_t width, uint32_t height, size_t pitch) {
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) bgra[y * pitch + 4 * x + 3] = 255;
}

static GfxResult gl_read_frame(GfxDevice* dev, uint8_t* bgra, uint32_t pitchBytes) {
    GlDevice* gl = gl_of(dev);
    gl_resolve(gl);
    const uint32_t w = gl_frame_width(dev), h = gl_frame_height(dev);
    GLC(gl, glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(pitchBytes / 4)));
#if GFX_GL_ES
    // No BGRA read-back on ES.
    gl_bind_read_fbo(gl, read_fbo(gl, &dev->backBuffer));
    GLC(gl, glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_UNSIGNED_BYTE, bgra));
    rgba_to_bgra(bgra, w, h, pitchBytes);
#else
    gl_bind_read_fbo(gl, back_buffer_texture_fbo(gl));
    GLC(gl, glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_BGRA, GL_UNSIGNED_BYTE, bgra));
#endif
    GLC(gl, glPixelStorei(GL_PACK_ROW_LENGTH, 0));
    if (!gfx_format_has_alpha(dev->backBufferFormat)) set_alpha_opaque(bgra, w, h, pitchBytes);
    return D3D_OK;
}

// The back buffer in the caller's units: each n x n block of drawn pixels averaged.
static GfxResult read_back_buffer_box_filtered(GfxDevice* dev, uint8_t* bgra) {
    const uint32_t n = dev->renderScale, w = dev->width, h = dev->height;
    const size_t pitch = (size_t)w * n * 4;
    uint8_t* drawn = (uint8_t*)malloc(pitch * h * n);
    if (!drawn) return E_OUTOFMEMORY;
    GfxResult r = gl_read_frame(dev, drawn, (uint32_t)pitch);
    const uint32_t area = n * n;
    for (uint32_t y = 0; y < h && !gfx_failed(r); y++) {
        for (uint32_t x = 0; x < w; x++) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (uint32_t dy = 0; dy < n; dy++) {
                const uint8_t* p = drawn + (size_t)(y * n + dy) * pitch + (size_t)x * n * 4;
                for (uint32_t dx = 0; dx < n * 4; dx++) sum[dx & 3] += p[dx];
            }
            for (int c = 0; c < 4; c++) bgra[((size_t)y * w + x) * 4 + c] = (uint8_t)((sum[c] + area / 2) / area);
        }
    }
    free(drawn);
    return r;
}

static GfxResult gl_read_pixels(GfxDevice* dev, GfxSurface* s, uint8_t* bgra) {
    if (s == &dev->backBuffer) {
        if (dev->renderScale > 1) return read_back_buffer_box_filtered(dev, bgra);
        return gl_read_frame(dev, bgra, s->width * 4);
    }
    GlDevice* gl = gl_of(dev);
    gl_bind_read_fbo(gl, read_fbo(gl, s));
#if GFX_GL_ES
    // No BGRA read-back on ES.
    GLC(gl, glReadPixels(0, 0, (GLsizei)s->width, (GLsizei)s->height, GL_RGBA, GL_UNSIGNED_BYTE, bgra));
    rgba_to_bgra(bgra, s->width, s->height, (size_t)s->width * 4);
#else
    GLC(gl, glReadPixels(0, 0, (GLsizei)s->width, (GLsizei)s->height, GL_BGRA, GL_UNSIGNED_BYTE, bgra));
#endif
    if (!gfx_format_has_alpha(s->format)) set_alpha_opaque(bgra, s->width, s->height, (size_t)s->width * 4);
    return D3D_OK;
}

static void gl_present(GfxDevice* dev) {
    GlDevice* gl = gl_of(dev);
    gl_resolve(gl);
    if (!dev->hasPresenter) {
        // Offscreen, a presented frame is a finished frame: timings and
        // captures then measure the whole of its drawing.
        GLC(gl, glFinish());
        return;
    }
    int w = 0, h = 0;
    dev->presenter.drawable_size(dev->presenter.user, &w, &h);
    if (w > 0 && h > 0) {
        const int fw = (int)gl_frame_width(dev), fh = (int)gl_frame_height(dev);
        // Fit 4:3 inside the window with black bars.
        int fit[4];
        gfx_fit_rect(w, h, fw, fh, fit);
        int x0 = fit[0], y0 = fit[1], dw = fit[2], dh = fit[3];
        gl_bind_draw_fbo(gl, 0);
        gl_set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
        gl_set_color_mask(gl, 1, 1, 1, 1);
        GLC(gl, glClearColor(0.0f, 0.0f, 0.0f, 1.0f));
        GLC(gl, glClear(GL_COLOR_BUFFER_BIT));
#if !GFX_GL_ES
        if (!gl_copy_to_window(gl, dev->backBuffer.glColor, fw, fh, fit))
#endif
        {
#if GFX_GL_ES
            gl_bind_read_fbo(gl, read_fbo(gl, &dev->backBuffer));
#else
            gl_bind_read_fbo(gl, back_buffer_texture_fbo(gl));
#endif
            // Back-buffer row 0 is the top; the window's row 0 is the bottom.
            GLenum filter = (dw == fw && dh == fh) ? GL_NEAREST : GL_LINEAR;
            GLC(gl, glBlitFramebuffer(0, 0, fw, fh, x0, y0 + dh, x0 + dw, y0, GL_COLOR_BUFFER_BIT, filter));
        }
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
    if (gl->targetDepth && gl->targetDepth != gl->depthStencil) GLC(gl, glDeleteRenderbuffers(1, &gl->targetDepth));
    GLC(gl, glDeleteRenderbuffers(1, &gl->depthStencil));
#if GFX_GL_ES
    if (gl->colorReadFbo[0]) GLC(gl, glDeleteFramebuffers(2, gl->colorReadFbo));
    for (auto& d : gl->sizedDepth)
        if (d.renderbuffer) GLC(gl, glDeleteRenderbuffers(1, &d.renderbuffer));
#endif
    if (gl->msaaColor) GLC(gl, glDeleteRenderbuffers(1, &gl->msaaColor));
    if (gl->resolveFbo) GLC(gl, glDeleteFramebuffers(1, &gl->resolveFbo));
    if (gl->sampleQuery) GLC(gl, glDeleteQueries(1, &gl->sampleQuery));
#if !GFX_GL_ES
    gl_copy_release(gl);
#endif
    GLC(gl, glDeleteVertexArrays(1, &gl->vao));
    GLC(gl, glBindFramebuffer(GL_FRAMEBUFFER, 0));
    if (gl->display != EGL_NO_DISPLAY) {
        eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(gl->display, gl->context);
    }
    free(gl);
}

// Made now, whether or not the texture was drawn into since.
static void gl_generate_levels(GfxDevice* dev, GfxTexture* t) {
    t->levelsStale = 1;
    gl_refresh_levels(gl_of(dev), 0, t);
}

static const GfxBackend gl_backend = {
    gl_destroy,         gl_texture_create, gl_texture_destroy, gl_texture_upload,
    gl_buffer_create,   gl_buffer_destroy, gl_buffer_upload,   gl_surface_destroy,
    gl_clear,           gl_draw,           gl_read_pixels,     gl_present,
#if GFX_GL_ES
    // No texture read-back on ES: the device keeps the memory copy of every level.
    NULL, gl_read_frame, gl_generate_levels,
#else
    gl_texture_download, gl_read_frame, gl_generate_levels,
#endif
};

static bool back_buffer_format_valid(uint32_t f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_R5G6B5;
}

static GLuint make_renderbuffer(GlDevice* gl, GLenum format, int samples, int width, int height) {
    GLuint rb = 0;
    GLC(gl, glGenRenderbuffers(1, &rb));
    GLC(gl, glBindRenderbuffer(GL_RENDERBUFFER, rb));
    if (samples > 1)
        GLC(gl, glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height));
    else
        GLC(gl, glRenderbufferStorage(GL_RENDERBUFFER, format, width, height));
    return rb;
}

// The back buffer at its drawn size: a 32-bit colour texture and the depth/stencil
// buffer it shares with the caller's targets; multisampled, a colour and a
// depth/stencil renderbuffer drawn into, resolved into the texture.
static int make_back_buffer(GlDevice* gl, uint32_t format) {
    GfxDevice* dev = gl->dev;
    const int w = (int)gl_frame_width(dev), h = (int)gl_frame_height(dev), samples = (int)dev->samples;
    gl->depthStencil = make_renderbuffer(gl, GL_DEPTH24_STENCIL8, samples, w, h);
    gl->targetDepth = samples > 1 ? make_renderbuffer(gl, GL_DEPTH24_STENCIL8, 1, w, h) : gl->depthStencil;
    GlFormat f = gl_format(format == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    GLuint color = 0;
    GLC(gl, glGenTextures(1, &color));
    dev->backBuffer.glColor = color;
    gl_bind_texture(gl, 0, color);
    GLC(gl, glTexImage2D(GL_TEXTURE_2D, 0, f.internal, w, h, 0, f.format, f.type, NULL));
    GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0));
    GLuint fbo = 0;
    GLC(gl, glGenFramebuffers(1, &fbo));
    dev->backBuffer.glFramebuffer = fbo;
    gl_bind_draw_fbo(gl, fbo);
    if (samples > 1) {
        gl->msaaColor = make_renderbuffer(gl, (GLenum)f.internal, samples, w, h);
        GLC(gl, glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl->msaaColor));
    } else {
        GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0));
    }
    GLC(gl, glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      gl->depthStencil));
    if (GLC(gl, glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER)) != GL_FRAMEBUFFER_COMPLETE) return 0;
    if (samples > 1) {
        GLC(gl, glGenFramebuffers(1, &gl->resolveFbo));
        gl_bind_draw_fbo(gl, gl->resolveFbo);
        GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0));
        if (GLC(gl, glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER)) != GL_FRAMEBUFFER_COMPLETE) return 0;
    }
    return 1;
}

// Sets up GL objects on the current context and makes the device.
static GfxResult gl_device_make(int width, int height, uint32_t format, int scale, int samples, EGLDisplay display,
                                EGLContext context, const GfxPresenter* presenter, GfxDevice** out) {
#if !GFX_GL_ES
    if (epoxy_gl_version() < 33) return D3DERR_NOTAVAILABLE;
#endif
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
    dev->renderScale = (uint32_t)scale;
    if (samples > 1) {
        // Asked for more than the driver offers: the most it offers.
        GLint most = 0;
        GLC(gl, glGetIntegerv(GL_MAX_SAMPLES, &most));
        while (samples > 1 && samples > most) samples /= 2;
    }
    dev->samples = (uint32_t)(samples > 1 ? samples : 1);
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
#if !GFX_GL_ES
    // ES always takes the last vertex's colour for flat shading.
    GLC(gl, glProvokingVertex(GL_FIRST_VERTEX_CONVENTION));
#endif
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

    if (!make_back_buffer(gl, format)) {
        gfx_release(dev);
        return D3DERR_NOTAVAILABLE;
    }
    GfxViewport vp = {0, 0, gl_frame_width(dev), gl_frame_height(dev), 0, 1};
    gl_clear_target(gl, &dev->backBuffer, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0, &vp);
    if (gl->targetDepth != gl->depthStencil) {
        // The targets' own depth buffer starts cleared too.
        GLuint fbo = 0;
        GLC(gl, glGenFramebuffers(1, &fbo));
        gl_bind_draw_fbo(gl, fbo);
        GLC(gl, glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          gl->targetDepth));
        const GLenum none = GL_NONE;
        GLC(gl, glDrawBuffers(1, &none));
        GLC(gl, glReadBuffer(GL_NONE));
        gl_set_depth_mask(gl, 1);
#if GFX_GL_ES
        GLC(gl, glClearDepthf(1.0f));
#else
        GLC(gl, glClearDepth(1.0));
#endif
        GLC(gl, glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
        gl_bind_draw_fbo(gl, 0);
        GLC(gl, glDeleteFramebuffers(1, &fbo));
    }
    *out = dev;
    return D3D_OK;
}

static bool device_size_valid(int width, int height, uint32_t format, int scale, int samples) {
    if (width <= 0 || height <= 0 || scale < 1 || scale > 4 || !back_buffer_format_valid(format)) return false;
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8) return false;
    return width * scale <= GFX_MAX_TEXTURE_SIZE && height * scale <= GFX_MAX_TEXTURE_SIZE;
}

GfxResult gfx_device_create_on_current_context_scaled(int width, int height, uint32_t format, int scale,
                                                      int samples, const GfxPresenter* presenter, GfxDevice** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (!device_size_valid(width, height, format, scale, samples)) return D3DERR_INVALIDCALL;
    if (presenter && (!presenter->drawable_size || !presenter->swap)) return D3DERR_INVALIDCALL;
    return gl_device_make(width, height, format, scale, samples, EGL_NO_DISPLAY, EGL_NO_CONTEXT, presenter, out);
}

GfxResult gfx_device_create_on_current_context(int width, int height, uint32_t format, const GfxPresenter* presenter,
                                               GfxDevice** out) {
    return gfx_device_create_on_current_context_scaled(width, height, format, 1, 1, presenter, out);
}

GfxResult gfx_device_create_offscreen_scaled(int width, int height, uint32_t format, int scale, int samples,
                                             GfxDevice** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (!device_size_valid(width, height, format, scale, samples)) return D3DERR_INVALIDCALL;
#if GFX_GL_ES
    // A page draws only on its canvas's context (gfx_device_create_on_current_context).
    return D3DERR_NOTAVAILABLE;
#else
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
    GfxResult r = gl_device_make(width, height, format, scale, samples, d, ctx, NULL, out);
    if (gfx_failed(r) && !*out) {
        // gl_device_make released the device (and with it the context) if it got that far.
        if (eglGetCurrentContext() == ctx) {
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(d, ctx);
        }
    }
    return r;
#endif
}

GfxResult gfx_device_create_offscreen(int width, int height, uint32_t format, GfxDevice** out) {
    return gfx_device_create_offscreen_scaled(width, height, format, 1, 1, out);
}
