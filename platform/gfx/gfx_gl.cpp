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

static GfxResult gl_read_pixels(GfxDevice* dev, GfxSurface* s, uint8_t* bgra) {
    GlDevice* gl = gl_of(dev);
    gl_bind_read_fbo(gl, read_fbo(gl, s));
#if GFX_GL_ES
    // No BGRA read-back on ES.
    GLC(gl, glReadPixels(0, 0, (GLsizei)s->width, (GLsizei)s->height, GL_RGBA, GL_UNSIGNED_BYTE, bgra));
    for (size_t i = 0; i < (size_t)s->width * s->height; i++) {
        uint8_t r = bgra[4 * i];
        bgra[4 * i] = bgra[4 * i + 2];
        bgra[4 * i + 2] = r;
    }
#else
    GLC(gl, glReadPixels(0, 0, (GLsizei)s->width, (GLsizei)s->height, GL_BGRA, GL_UNSIGNED_BYTE, bgra));
#endif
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
        gl_bind_draw_fbo(gl, 0);
        gl_bind_read_fbo(gl, read_fbo(gl, &dev->backBuffer));
        gl_set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
        gl_set_color_mask(gl, 1, 1, 1, 1);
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
#if GFX_GL_ES
    if (gl->colorReadFbo[0]) GLC(gl, glDeleteFramebuffers(2, gl->colorReadFbo));
    for (auto& d : gl->sizedDepth)
        if (d.renderbuffer) GLC(gl, glDeleteRenderbuffers(1, &d.renderbuffer));
#endif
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
#if GFX_GL_ES
    // No texture read-back on ES: the device keeps the memory copy of every level.
    NULL,
#else
    gl_texture_download,
#endif
};

static bool back_buffer_format_valid(uint32_t f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_R5G6B5;
}

// Sets up GL objects on the current context and makes the device.
static GfxResult gl_device_make(int width, int height, uint32_t format, EGLDisplay display, EGLContext context,
                                const GfxPresenter* presenter, GfxDevice** out) {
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

    // The back buffer: a 32-bit colour texture with the shared depth/stencil buffer.
    GLC(gl, glGenRenderbuffers(1, &gl->depthStencil));
    GLC(gl, glBindRenderbuffer(GL_RENDERBUFFER, gl->depthStencil));
    GLC(gl, glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height));
    GlFormat f = gl_format(format == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    GLuint color = 0;
    GLC(gl, glGenTextures(1, &color));
    dev->backBuffer.glColor = color;
    gl_bind_texture(gl, 0, color);
    GLC(gl, glTexImage2D(GL_TEXTURE_2D, 0, f.internal, width, height, 0, f.format, f.type, NULL));
    GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0));
    GLuint fbo = 0;
    GLC(gl, glGenFramebuffers(1, &fbo));
    dev->backBuffer.glFramebuffer = fbo;
    gl_bind_draw_fbo(gl, fbo);
    GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0));
    GLC(gl, glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      gl->depthStencil));
    if (GLC(gl, glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER)) != GL_FRAMEBUFFER_COMPLETE) {
        gfx_release(dev);
        return D3DERR_NOTAVAILABLE;
    }
    GfxViewport vp = {0, 0, (uint32_t)width, (uint32_t)height, 0, 1};
    gl_clear_target(gl, &dev->backBuffer, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0, &vp);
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
    GfxResult r = gl_device_make(width, height, format, d, ctx, NULL, out);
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
