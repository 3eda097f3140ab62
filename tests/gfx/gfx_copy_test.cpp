// Present's copy into the window, drawn by the backend's own program: the same
// picture GL's blit makes from the back buffer, at one texel a pixel (exactly) and
// scaled into a larger window with bars (to within the rounding of the filter).
#include "platform/gfx/gfx_gl_internal.h"
#include "tests/gfx/gfx_gl_fixture.h"

namespace {

class WindowCopyTest : public GlDeviceTest {
public:
    // The window as a framebuffer of its own; its pixels after `copy` drew into it.
    template <typename Copy>
    std::vector<uint8_t> window_after(int w, int h, Copy copy) {
        GlDevice* gl = gl_of(dev);
        GLuint texture = 0, fbo = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        gl->texture[gl->activeUnit] = texture;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, NULL);
        glGenFramebuffers(1, &fbo);
        gl_bind_draw_fbo(gl, fbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        gl_set_enable(gl, &gl->scissor, GL_SCISSOR_TEST, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        copy(gl);
        std::vector<uint8_t> pixels((size_t)w * h * 4);
        gl_bind_read_fbo(gl, fbo);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        gl_bind_draw_fbo(gl, 0);
        gl_bind_read_fbo(gl, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
        return pixels;
    }
};

TEST_F(WindowCopyTest, PresentsCopyIsGlsBlit) {
    struct Case {
        int windowW, windowH;
        int maxDifference;  // 0: the same bytes
    } cases[] = {
        {640, 480, 0},    // one texel a pixel, nearest
        {1024, 768, 1},   // scaled, linear
        {1000, 700, 1},   // scaled with bars at the sides
        {700, 1000, 1},   // and above and below
    };
    draw_noise(640, 480, 99);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowW << "x" << c.windowH);
        int fit[4];
        gfx_fit_rect(c.windowW, c.windowH, 640, 480, fit);
        const std::vector<uint8_t> ours = window_after(c.windowW, c.windowH, [&](GlDevice* gl) {
            ASSERT_EQ(gl_copy_to_window(gl, dev->backBuffer.glColor, 640, 480, fit), 1);
        });
        const std::vector<uint8_t> gls = window_after(c.windowW, c.windowH, [&](GlDevice* gl) {
            gl_bind_read_fbo(gl, dev->backBuffer.glFramebuffer);
            const GLenum filter = fit[2] == 640 && fit[3] == 480 ? GL_NEAREST : GL_LINEAR;
            glBlitFramebuffer(0, 0, 640, 480, fit[0], fit[1] + fit[3], fit[0] + fit[2], fit[1], GL_COLOR_BUFFER_BIT,
                              filter);
        });
        size_t beyond = 0, lit = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            const int d = ours[i] > gls[i] ? ours[i] - gls[i] : gls[i] - ours[i];
            beyond += d > c.maxDifference;
            lit += (i % 4 != 3) && ours[i] != 0;
        }
        EXPECT_EQ(beyond, 0u) << "of " << ours.size() << " bytes";
        EXPECT_GT(lit, (size_t)fit[2] * fit[3] * 3 / 2);  // the picture is there, not black
    }
}

}  // namespace
