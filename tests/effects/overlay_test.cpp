/*
 * Tests the full-screen overlay on a 640x480 offscreen device. Each test registers a picture,
 * clears to a known background, draws the overlay and reads the target back to compare pixels.
 * SetUp requires the screen effects to build their quad and state block, then records the device's
 * whole default state. frame() reapplies that recorded state before every draw, so one case's
 * leftover state cannot reach the next. TearDown releases the effects, textures and device, then
 * checks that no graphics object is still alive.
 */
#include "effects/overlay.h"

#include <gtest/gtest.h>
#include <math.h>

#include "render/texture_table.h"
#include "scene/math3d.h"
#include "tests/render/test_gfx.h"
#include "tests/render/test_png.h"

namespace {

// Same colour as kBackgroundColor, unpacked: red 0x28 = 40, green 0x50 = 80, blue 0x78 = 120.
const Rgba kBackground{40, 80, 120, 255};
const GfxColor kBackgroundColor = 0xFF285078;

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The target matches the 640x480 pictures, so one texel maps to one pixel.
        ASSERT_FALSE(gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)));
        ASSERT_TRUE(screen_effects_init(device));
        // Init must create both the quad and its state block, or later draws test nothing.
        ASSERT_NE(overlay_quad(), nullptr);
        ASSERT_NE(overlay_state_block(), nullptr);
        // The frame's default state filters linearly; the overlay must still land exactly.
        gfx_set_sampler_state(device, 0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        gfx_set_sampler_state(device, 0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        // Every frame of the show starts from its default state.
        ASSERT_FALSE(gfx_failed(gfx_create_state_block(device, D3DSBT_ALL, &frameDefaults)));
    }
    void TearDown() override {
        screen_effects_release();
        // After release the quad accessor must read null again, so a re-init starts clean.
        EXPECT_EQ(overlay_quad(), nullptr);
        if (frameDefaults) gfx_release(frameDefaults);
        texture_release_all();
        if (device) gfx_release(device);
        // Counts every device object, textures included, so any leak from a test fails here.
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // A8R8G8B8 keeps the picture's own alpha, which the normal blend multiplies in; the result is
    // the handle overlay_draw takes.
    int32_t picture(const char* name, const TestImage& image) {
        GfxTexture* texture = test_texture_from_image(device, image, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        EXPECT_NE(texture, nullptr);
        return texture_register(device, name, texture);
    }

    // Clears to background, draws the overlay, reads the target back.
    std::vector<uint8_t> frame(int32_t handle, float alpha, bool additive, GfxColor background = kBackgroundColor,
                               float offsetU = 0.0f) {
        // Undoes whatever overlay_draw or the previous case changed, including the linear
        // filtering set in SetUp being overridden.
        gfx_state_block_apply(frameDefaults);
        gfx_clear(device, D3DCLEAR_TARGET, background, 1.0f, 0);
        gfx_begin_scene(device);
        overlay_draw(device, handle, offsetU, 0.0f, alpha, additive);
        gfx_end_scene(device);
        // Also stores the target's size in width and height, which the checks read.
        return test_read_target(device, &width, &height);
    }

    // The device's draw-call counter; tests compare it before and after to prove no draw was
    // issued.
    uint64_t draws() {
        GfxStats stats{};
        gfx_device_get_stats(device, &stats);
        return stats.draws;
    }

    GfxDevice* device = nullptr;
    GfxStateBlock* frameDefaults = nullptr;
    int width = 0;
    int height = 0;
};

// Checks a grid of 16 points (edges, one pixel in, middle) rather than every pixel; alpha is not
// compared.
void expect_everywhere(const std::vector<uint8_t>& pixels, int width, int height, Rgba want, int tolerance,
                       const char* what) {
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height) * 4) << what;
    for (int y : {0, 1, height / 2, height - 1})
        for (int x : {0, 1, width / 2, width - 1}) {
            const Rgba got = test_pixel(pixels, width, x, y);
            EXPECT_NEAR(got.r, want.r, tolerance) << what << " at " << x << "," << y;
            EXPECT_NEAR(got.g, want.g, tolerance) << what << " at " << x << "," << y;
            EXPECT_NEAR(got.b, want.b, tolerance) << what << " at " << x << "," << y;
        }
}

// Clamps at 255 as the framebuffer saturates, then rounds. Example over(127/255) for red: 200 x
// 0.498 + 40 x 0.502 = 119.7, giving 120.
int blend(int src, int dst, double srcFactor, double dstFactor) {
    const double v = src * srcFactor + dst * dstFactor;
    return int(lround(v > 255.0 ? 255.0 : v));
}

TEST_F(OverlayTest, BlendingModesGiveTheComputedColours) {
    const int32_t opaque = picture("opaque.png", test_image_solid(640, 480, 200, 100, 50, 255, true));
    const int32_t half = picture("half.png", test_image_solid(640, 480, 200, 100, 50, 128, true));
    const Rgba p{200, 100, 50, 255};
    const Rgba b = kBackground;
    // Models source-alpha over inverse-source-alpha, with sa the combined factor and picture
    // alpha.
    auto over = [&](double sa) {
        return Rgba{blend(p.r, b.r, sa, 1 - sa), blend(p.g, b.g, sa, 1 - sa), blend(p.b, b.b, sa, 1 - sa), 255};
    };
    // Models source scaled by s plus the destination at full weight; picture alpha plays no part.
    auto add = [&](double s) { return Rgba{blend(p.r, b.r, s, 1), blend(p.g, b.g, s, 1), blend(p.b, b.b, s, 1), 255}; };

    // The factor is alpha * 255 truncated: 0.5 gives 127, 0.3 gives 76.
    const struct {
        const char* what;
        int32_t handle;
        float alpha;
        bool additive;
        Rgba want;
    } cases[] = {
        {"normal 1", opaque, 1.0f, false, over(1.0)},
        {"normal 0.5", opaque, 0.5f, false, over(127 / 255.0)},
        {"normal 1, picture alpha 128", half, 1.0f, false, over(128 / 255.0)},
        {"normal 0.3, picture alpha 128", half, 0.3f, false, over(128 / 255.0 * 76 / 255.0)},
        {"normal 1.7 clamps to 1", opaque, 1.7f, false, over(1.0)},
        {"normal -0.2 clamps to 0", opaque, -0.2f, false, b},
        {"additive 0.5", opaque, 0.5f, true, add(127 / 255.0)},
        {"additive 0.5 ignores picture alpha", half, 0.5f, true, add(127 / 255.0)},
        {"additive 1", opaque, 1.0f, true, add(1.0)},
        {"additive 1.7 clamps to 1", opaque, 1.7f, true, add(1.0)},
        {"additive -0.2 adds nothing", opaque, -0.2f, true, b},
    };
    // Each case clears afresh, so cases are independent; tolerance 1 absorbs the blend unit's
    // rounding.
    for (const auto& c : cases) {
        const std::vector<uint8_t> pixels = frame(c.handle, c.alpha, c.additive);
        expect_everywhere(pixels, width, height, c.want, 1, c.what);
    }
}

TEST_F(OverlayTest, AlphaZeroDrawsNothing) {
    const int32_t handle = picture("white.png", test_image_solid(640, 480, 255, 255, 255, 255, true));
    for (bool additive : {false, true}) {
        // At alpha 0 the overlay must skip the draw call entirely, not draw a transparent quad.
        const uint64_t before = draws();
        const std::vector<uint8_t> pixels = frame(handle, 0.0f, additive);
        EXPECT_EQ(draws(), before) << "additive " << additive;
        expect_everywhere(pixels, width, height, kBackground, 0, "alpha 0");
    }
}

TEST_F(OverlayTest, HalfAlphaTruncatesToFactorByte127) {
    const int32_t white = picture("white.png", test_image_solid(640, 480, 255, 255, 255, 255, true));
    frame(white, 0.5f, false);
    uint32_t factor = 0;
    gfx_get_render_state(device, D3DRS_TEXTUREFACTOR, &factor);
    // After a normal draw at 0.5 the factor carries 0x7F in its top byte and white below it.
    EXPECT_EQ(factor, 0x7FFFFFFFu);

    // White added at 0.5 onto black: 127, where rounding would give 128.
    const std::vector<uint8_t> pixels = frame(white, 0.5f, true, 0xFF000000);
    gfx_get_render_state(device, D3DRS_TEXTUREFACTOR, &factor);
    // The additive draw at 0.5 leaves 0x7F in the top byte and zero colour bytes.
    EXPECT_EQ(factor, 0x7F000000u);
    expect_everywhere(pixels, width, height, Rgba{127, 127, 127, 255}, 0, "white at 0.5 over black");

    // Additive at 1 blends ONE, ONE whatever factor the last draw left.
    const std::vector<uint8_t> full = frame(white, 1.0f, true, 0xFF102030);
    // White plus any background saturates every channel to 255, so the exact match needs no
    // tolerance.
    expect_everywhere(full, width, height, Rgba{255, 255, 255, 255}, 0, "white added at 1");
}

TEST_F(OverlayTest, A640x480PictureLandsTexelForPixel) {
    TestImage pattern = test_image_solid(640, 480, 0, 0, 0, 255, true);
    // Red and green follow x and y, and blue mixes both with the 256-block numbers. Any shift or
    // filtering then changes a pixel, since neighbours always differ.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pattern.set(x, y, x & 255, y & 255, ((x >> 8) * 64 + (y >> 8) * 16 + x * 7 + y * 3) & 255);
    const int32_t handle = picture("pattern.png", pattern);
    const std::vector<uint8_t> pixels = frame(handle, 1.0f, false);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const Rgba got = test_pixel(pixels, width, x, y);
            const uint8_t* want = &pattern.rgba[(size_t(y) * 640 + size_t(x)) * 4];
            if (got.r != want[0] || got.g != want[1] || got.b != want[2]) {
                // Only the first five mismatches are reported, to keep a misaligned draw from
                // flooding the log.
                if (wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << got.r << "," << got.g << "," << got.b
                                  << " instead of " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
            }
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(OverlayTest, TextureOffsetShiftsThePicture) {
    // Left half red, right half blue (set below from x = 320).
    TestImage halves = test_image_solid(640, 480, 255, 0, 0, 255, true);
    for (int y = 0; y < 480; ++y)
        for (int x = 320; x < 640; ++x) halves.set(x, y, 0, 0, 255);
    const int32_t handle = picture("halves.png", halves);
    // Half a texture to the right, wrapping: the halves swap sides.
    const std::vector<uint8_t> pixels = frame(handle, 1.0f, false, kBackgroundColor, 0.5f);
    // An offset of 0.5 moves the picture 320 texels. Points stay 10 pixels clear of the seams at 0
    // and 320, where filtering could mix colours.
    for (int x : {0, 100, 310}) {
        const Rgba got = test_pixel(pixels, width, x, 240);
        EXPECT_EQ(got.b, 255) << x;
        EXPECT_EQ(got.r, 0) << x;
    }
    for (int x : {330, 500, 630}) {
        const Rgba got = test_pixel(pixels, width, x, 240);
        EXPECT_EQ(got.r, 255) << x;
        EXPECT_EQ(got.b, 0) << x;
    }
}

// frameDefaults is deliberately not applied, so overlay_draw meets the hostile state below and
// must set every state it relies on.
TEST_F(OverlayTest, DrawsTheSameWhateverStateTheDeviceWasLeftIn) {
    const int32_t handle = picture("solid.png", test_image_solid(640, 480, 10, 200, 30, 255, true));
    GfxTexture* other = test_texture_from_image(device, test_image_solid(4, 4, 255, 255, 255), D3DFMT_X8R8G8B8,
                                                D3DPOOL_MANAGED);
    ASSERT_NE(other, nullptr);
    const int32_t otherHandle = texture_register(device, "other.png", other);

    // Depth that rejects everything, culling of the quad's winding, lighting
    // without normals, a scaled world, a second stage that adds white and a
    // texture transform that would move the picture away.
    Matrix4 scale;
    matrix_scaling(&scale, 0.25f, 0.25f, 1.0f);
    Matrix4 shift;
    matrix_translation_2d(&shift, 0.3f, 0.3f);
    gfx_set_render_state(device, D3DRS_ZENABLE, TRUE);
    gfx_set_render_state(device, D3DRS_ZFUNC, D3DCMP_NEVER);
    gfx_set_render_state(device, D3DRS_CULLMODE, D3DCULL_CW);
    gfx_set_render_state(device, D3DRS_LIGHTING, TRUE);
    gfx_set_transform(device, D3DTS_WORLD, scale.m);
    gfx_set_transform(device, D3DTS_VIEW, scale.m);
    texture_bind(device, 1, otherHandle);
    gfx_set_texture_stage_state(device, 1, D3DTSS_COLOROP, D3DTOP_ADD);
    gfx_set_texture_stage_state(device, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    gfx_set_transform(device, D3DTS_TEXTURE0, shift.m);

    // Depth is cleared to 0 and ZFUNC is NEVER, so any draw that keeps depth testing on leaves the
    // background.
    gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackgroundColor, 0.0f, 0);
    gfx_begin_scene(device);
    overlay_draw(device, handle, 0.0f, 0.0f, 1.0f, false);
    gfx_end_scene(device);
    const std::vector<uint8_t> pixels = test_read_target(device, &width, &height);
    // An exact match shows that depth, culling, lighting, transforms, stage 1 and the texture
    // transform were all overridden.
    expect_everywhere(pixels, width, height, Rgba{10, 200, 30, 255}, 0, "after hostile state");
}

TEST_F(OverlayTest, CoversTheWholeViewportOfASmallerTarget) {
    const int32_t handle = picture("solid.png", test_image_solid(640, 480, 250, 150, 50, 255, true));
    GfxTexture* target = nullptr;
    // A 256x256 render-target texture, smaller than the 640x480 back buffer.
    ASSERT_FALSE(gfx_failed(
        gfx_create_texture(device, 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target)));
    GfxSurface* surface = nullptr;
    ASSERT_FALSE(gfx_failed(gfx_texture_get_surface_level(target, 0, &surface)));
    GfxSurface* backBuffer = nullptr;
    // Keeps the back buffer so it can be put back afterwards; this reference is released at the
    // end.
    ASSERT_FALSE(gfx_failed(gfx_get_render_target(device, 0, &backBuffer)));

    // Setting the target makes the viewport the whole 256x256 surface.
    gfx_state_block_apply(frameDefaults);
    gfx_set_render_target(device, 0, surface);
    gfx_clear(device, D3DCLEAR_TARGET, kBackgroundColor, 1.0f, 0);
    gfx_begin_scene(device);
    overlay_draw(device, handle, 0.0f, 0.0f, 1.0f, false);
    gfx_end_scene(device);
    const std::vector<uint8_t> pixels = test_read_target(device, &width, &height);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    // Matching at the corners and centre shows the quad follows the viewport, not a fixed 640x480
    // size.
    expect_everywhere(pixels, width, height, Rgba{250, 150, 50, 255}, 0, "256x256 target");

    // The back buffer goes back on the device before the surface and its texture are released.
    gfx_set_render_target(device, 0, backBuffer);
    gfx_release(backBuffer);
    gfx_release(surface);
    gfx_release(target);
}

// With the effects released, overlay_draw must issue no draw and leave the cleared background.
TEST_F(OverlayTest, NothingIsDrawnOnceReleased) {
    const int32_t handle = picture("white.png", test_image_solid(640, 480, 255, 255, 255, 255, true));
    screen_effects_release();
    EXPECT_EQ(overlay_quad(), nullptr);
    EXPECT_EQ(overlay_state_block(), nullptr);
    const uint64_t before = draws();
    const std::vector<uint8_t> pixels = frame(handle, 1.0f, false);
    EXPECT_EQ(draws(), before);
    expect_everywhere(pixels, width, height, kBackground, 0, "after release");
    screen_effects_release();  // a second release finds nothing to free
}

}  // namespace
