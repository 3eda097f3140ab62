// The backend's own copies between textures: Present's picture into the window and
// the smaller levels of AUTOGENMIPMAP targets, each a draw of one triangle with a
// program of its own. GL's blit and mipmap generation would do the same, but on
// Mesa's software rasteriser their first use in a process compiles the driver's
// internal shaders anew on every run (about 50 ms each), while a program of ours is
// compiled once and then found in the driver's shader cache. Desktop GL only: a
// browser's blit and mipmap generation cost nothing of the kind.
#include "platform/gfx/gfx_gl_internal.h"

#if !GFX_GL_ES

#include <stdio.h>

static const char kCopyVertex[] =
    "#version 330 core\n"
    "void main() {\n"
    "    // (0,0), (2,0), (0,2): one triangle over the whole viewport.\n"
    "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Each pixel samples where the map puts its centre: exact centres for a copy at
// one texel a pixel, the middle of each 2x2 block for the next smaller level.
static const char kCopyFragment[] =
    "#version 330 core\n"
    "uniform sampler2D u_source;\n"
    "uniform vec4 u_map;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = texture(u_source, gl_FragCoord.xy * u_map.xy + u_map.zw); }\n";

static GLuint compile(GlDevice* gl, GLenum type, const char* source) {
    GLuint shader = GLC(gl, glCreateShader(type));
    GLC(gl, glShaderSource(shader, 1, &source, NULL));
    GLC(gl, glCompileShader(shader));
    GLint ok = 0;
    GLC(gl, glGetShaderiv(shader, GL_COMPILE_STATUS, &ok));
    if (!ok) {
        GLC(gl, glDeleteShader(shader));
        return 0;
    }
    return shader;
}

// Made on first use; 0 when the program cannot be made (the callers then use GL's own).
static int copy_ready(GlDevice* gl) {
    if (gl->copy.program) return 1;
    if (gl->copy.failed) return 0;
    gl->copy.failed = 1;
    GLuint vs = compile(gl, GL_VERTEX_SHADER, kCopyVertex), fs = compile(gl, GL_FRAGMENT_SHADER, kCopyFragment);
    GLuint program = 0;
    if (vs && fs) {
        program = GLC(gl, glCreateProgram());
        GLC(gl, glAttachShader(program, vs));
        GLC(gl, glAttachShader(program, fs));
        GLC(gl, glLinkProgram(program));
        GLint ok = 0;
        GLC(gl, glGetProgramiv(program, GL_LINK_STATUS, &ok));
        if (!ok) {
            GLC(gl, glDeleteProgram(program));
            program = 0;
        }
    }
    if (vs) GLC(gl, glDeleteShader(vs));
    if (fs) GLC(gl, glDeleteShader(fs));
    if (!program) {
        fprintf(stderr, "gfx: the copy program did not build; using GL's blit and mipmaps\n");
        return 0;
    }
    gl->copy.program = program;
    gl->copy.map = GLC(gl, glGetUniformLocation(program, "u_map"));
    GLC(gl, glGenVertexArrays(1, &gl->copy.vao));
    GLC(gl, glGenFramebuffers(1, &gl->copy.fbo));
    GLC(gl, glGenSamplers(2, gl->copy.samplers));
    for (int i = 0; i < 2; i++) {
        const GLint filter = i ? GL_LINEAR : GL_NEAREST;
        GLC(gl, glSamplerParameteri(gl->copy.samplers[i], GL_TEXTURE_MIN_FILTER, filter));
        GLC(gl, glSamplerParameteri(gl->copy.samplers[i], GL_TEXTURE_MAG_FILTER, filter));
        GLC(gl, glSamplerParameteri(gl->copy.samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        GLC(gl, glSamplerParameteri(gl->copy.samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    }
    gl->copy.failed = 0;
    return 1;
}

void gl_copy_release(GlDevice* gl) {
    if (!gl->copy.program) return;
    GLC(gl, glDeleteProgram(gl->copy.program));
    GLC(gl, glDeleteVertexArrays(1, &gl->copy.vao));
    GLC(gl, glDeleteFramebuffers(1, &gl->copy.fbo));
    GLC(gl, glDeleteSamplers(2, gl->copy.samplers));
    gl->copy.program = 0;
}

// One triangle into the bound draw framebuffer over `vp`, sampling `texture` on unit 0
// through the map. Everything it changes is either told to the state cache or put back.
static void copy_draw(GlDevice* gl, GLuint texture, int linear, const float map[4], const GfxViewport* vp) {
    gl_set_enable(gl, &gl->depthTest, GL_DEPTH_TEST, 0);
    gl_set_enable(gl, &gl->blend, GL_BLEND, 0);
    gl_set_enable(gl, &gl->cull, GL_CULL_FACE, 0);
    gl_set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
    gl_set_color_mask(gl, 1, 1, 1, 1);
    if (gl->polygonMode != GL_FILL) {
        gl->polygonMode = GL_FILL;
        GLC(gl, glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
    }
    gl_set_viewport(gl, vp);
    if (gl->program != gl->copy.program) {
        gl->program = gl->copy.program;
        GLC(gl, glUseProgram(gl->copy.program));
    }
    GLC(gl, glUniform4fv(gl->copy.map, 1, map));
    gl_bind_texture(gl, 0, texture);
    GLC(gl, glBindSampler(0, gl->copy.samplers[linear ? 1 : 0]));
    GLC(gl, glBindVertexArray(gl->copy.vao));
    GLC(gl, glDrawArrays(GL_TRIANGLES, 0, 3));
    GLC(gl, glBindVertexArray(gl->vao));
    GLC(gl, glBindSampler(0, gl->samplers[0]));
}

int gl_copy_to_window(GlDevice* gl, GLuint texture, int fw, int fh, const int fit[4]) {
    if (!copy_ready(gl)) return 0;
    const float x0 = (float)fit[0], y0 = (float)fit[1], dw = (float)fit[2], dh = (float)fit[3];
    // The window's rows run bottom-up, the texture's top-down.
    const float map[4] = {1.0f / dw, -1.0f / dh, -x0 / dw, (y0 + dh) / dh};
    const GfxViewport vp = {(uint32_t)fit[0], (uint32_t)fit[1], (uint32_t)fit[2], (uint32_t)fit[3], 0.0f, 1.0f};
    copy_draw(gl, texture, fit[2] != fw || fit[3] != fh, map, &vp);
    return 1;
}

int gl_copy_levels(GlDevice* gl, GfxTexture* t) {
    // Only formats that sample back as they are stored (a missing alpha reads 1,
    // and no format that has one stores any other).
    const GlFormat f = gl_format(t->format);
    if (f.swizzle[0] != GL_RED || f.swizzle[1] != GL_GREEN || f.swizzle[2] != GL_BLUE) return 0;
    if (!copy_ready(gl)) return 0;
    uint32_t levels = 1;
    for (uint32_t w = t->width, h = t->height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) levels++;
    gl_bind_texture(gl, 0, t->glTexture);
    for (uint32_t level = 1; level < levels; level++) {
        // Sampling the level above alone keeps the level drawn out of the texture read.
        if (gl->activeUnit != 0) {
            gl->activeUnit = 0;
            GLC(gl, glActiveTexture(GL_TEXTURE0));
        }
        GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, (GLint)level - 1));
        GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)level - 1));
        gl_bind_draw_fbo(gl, gl->copy.fbo);
        GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->glTexture,
                                       (GLint)level));
        const uint32_t w = t->width >> level ? t->width >> level : 1, h = t->height >> level ? t->height >> level : 1;
        const float map[4] = {1.0f / (float)w, 1.0f / (float)h, 0.0f, 0.0f};
        const GfxViewport vp = {0, 0, w, h, 0.0f, 1.0f};
        copy_draw(gl, t->glTexture, 1, map, &vp);
    }
    if (gl->activeUnit != 0) {
        gl->activeUnit = 0;
        GLC(gl, glActiveTexture(GL_TEXTURE0));
    }
    GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0));
    GLC(gl, glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1));
    // Not left attached: the texture may go while the framebuffer stays.
    GLC(gl, glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0));
    return 1;
}

#endif
