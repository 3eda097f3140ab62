// Redundant-call filtering: the device remembers what GL was last told and
// sends a call only when the value changes.
#include <string.h>

#include "platform/gfx/gfx_gl_internal.h"

// Keeps a shadow of GL state in the GlDevice and forwards a setter to GL only when the requested
// value differs from that shadow, updating the shadow before the GLC-wrapped call. The shadow
// stays right only while every change to these states goes through these setters, or through code
// that updates the same fields by hand, as the copy and draw code do for the active unit, program
// and polygon mode.
void gl_set_enable(GlDevice* gl, int* cached, GLenum cap, int on) {
    if (*cached == on) return;
    *cached = on;
    if (on)
        GLC(gl, glEnable(cap));
    else
        GLC(gl, glDisable(cap));
}

void gl_bind_draw_fbo(GlDevice* gl, GLuint fbo) {
    if (gl->drawFbo == fbo) return;
    gl->drawFbo = fbo;
    GLC(gl, glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo));
}

void gl_bind_read_fbo(GlDevice* gl, GLuint fbo) {
    if (gl->readFbo == fbo) return;
    gl->readFbo = fbo;
    GLC(gl, glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo));
}

void gl_bind_array_buffer(GlDevice* gl, GLuint b) {
    if (gl->arrayBuffer == b) return;
    gl->arrayBuffer = b;
    GLC(gl, glBindBuffer(GL_ARRAY_BUFFER, b));
}

void gl_bind_texture(GlDevice* gl, int unit, GLuint tex) {
    // An unchanged binding skips even the unit switch. Otherwise the unit is selected first
    // because glBindTexture acts on whichever unit is active.
    if (gl->texture[unit] == tex) return;
    if (gl->activeUnit != unit) {
        gl->activeUnit = unit;
        GLC(gl, glActiveTexture(GL_TEXTURE0 + unit));
    }
    gl->texture[unit] = tex;
    GLC(gl, glBindTexture(GL_TEXTURE_2D, tex));
}

void gl_set_color_mask(GlDevice* gl, int r, int g, int b, int a) {
    if (gl->colorMask[0] == r && gl->colorMask[1] == g && gl->colorMask[2] == b && gl->colorMask[3] == a) return;
    gl->colorMask[0] = r;
    gl->colorMask[1] = g;
    gl->colorMask[2] = b;
    gl->colorMask[3] = a;
    GLC(gl, glColorMask(r, g, b, a));
}

void gl_set_depth_mask(GlDevice* gl, int on) {
    if (gl->depthMask == on) return;
    gl->depthMask = on;
    GLC(gl, glDepthMask(on ? GL_TRUE : GL_FALSE));
}

void gl_set_viewport(GlDevice* gl, const GfxViewport* vp) {
    GLint v[4] = {(GLint)vp->X, (GLint)vp->Y, (GLint)vp->Width, (GLint)vp->Height};
    // v holds integers already converted from the viewport, so comparing its bytes to the cached
    // four GLints is an exact value test.
    if (memcmp(v, gl->viewport, sizeof v) != 0) {
        memcpy(gl->viewport, v, sizeof v);
        GLC(gl, glViewport(v[0], v[1], v[2], v[3]));
    }
    // Depth range is cached apart from the rectangle, so a change of MinZ or MaxZ alone never
    // resends glViewport, and vice versa.
    if (gl->depthRange[0] != vp->MinZ || gl->depthRange[1] != vp->MaxZ) {
        gl->depthRange[0] = vp->MinZ;
        gl->depthRange[1] = vp->MaxZ;
#if GFX_GL_ES
        GLC(gl, glDepthRangef(vp->MinZ, vp->MaxZ));
#else
        GLC(gl, glDepthRange(vp->MinZ, vp->MaxZ));
#endif
    }
}

void gl_set_scissor_box(GlDevice* gl, GLint x, GLint y, GLint w, GLint h) {
    GLint b[4] = {x, y, w, h};
    if (memcmp(b, gl->scissorBox, sizeof b) == 0) return;
    memcpy(gl->scissorBox, b, sizeof b);
    GLC(gl, glScissor(x, y, w, h));
}
