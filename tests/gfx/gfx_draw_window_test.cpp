// Draws in slices: which of a frame's draws a window makes, told by additive draws
// that each add their own bit to the red channel.
#include "tests/gfx/gfx_gl_fixture.h"

namespace {

class DrawWindowTest : public GlDeviceTest {
public:
    // Four full-screen draws adding red 1, 2, 4 and 8; the red read back says which were made.
    uint32_t draw_four(void) {
        overlay_state();
        stage(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
        gfx_set_render_state(dev, D3DRS_ALPHABLENDENABLE, TRUE);
        gfx_set_render_state(dev, D3DRS_SRCBLEND, D3DBLEND_ONE);
        gfx_set_render_state(dev, D3DRS_DESTBLEND, D3DBLEND_ONE);
        gfx_clear(dev, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        for (uint32_t bit = 1; bit <= 8; bit <<= 1) {
            gfx_set_render_state(dev, D3DRS_TEXTUREFACTOR, 0xFF000000u | bit << 16);
            draw_quad();
        }
        return (read_target(dev).at(320, 240) >> 16) & 0xFF;
    }

    uint64_t draws(void) {
        GfxStats s;
        gfx_device_get_stats(dev, &s);
        return s.draws;
    }
};

TEST_F(DrawWindowTest, AWindowMakesOneRunOfDrawsAfterTheSkippedOnes) {
    struct Case {
        uint32_t skip, budgetUsec;
        uint32_t red, made;
    } cases[] = {
        {0, 0, 0x1, 1},                 // no time to spare: the first draw alone
        {2, 0, 0x4, 1},                 // the one after those skipped
        {1, 1000000000u, 0xE, 3},       // time for all: every draw after the skipped one
        {0, 1000000000u, 0xF, 4},
        {3, 1000000000u, 0x8, 1},       // the last draw
        {4, 1000000000u, 0x0, 0},       // nothing left to make
        {9, 0, 0x0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << ", budget " << c.budgetUsec);
        const uint64_t before = draws();
        gfx_device_open_draw_window(dev, c.skip, c.budgetUsec);
        const uint32_t red = draw_four();
        uint32_t handed = 99, made = 99;
        gfx_device_close_draw_window(dev, &handed, &made);
        EXPECT_EQ(red, c.red);
        EXPECT_EQ(handed, 4u);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(draws() - before, c.made);  // only the draws made reach the backend
    }
    // Closed, every draw is made again.
    EXPECT_EQ(draw_four(), 0xFu);
}

}  // namespace
