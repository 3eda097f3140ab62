/*
 * Draws timeline parts into an offscreen 640 by 480 target and checks the colour read back at nine
 * points of each frame. SetUp writes solid-colour half-size PNGs into data/ and loads them as
 * start-up does, then records a state block of every device state; draw restores that block,
 * clears to white and runs one frame of timeline_draw. The cases expect part 0 to fade its picture
 * in over its first 128 rows, parts 6 to 9 to show the four slides, 10 and above the end picture,
 * and a negative part nothing but white.
 */
#include "shell/timeline.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "effects/overlay.h"
#include "render/texture_table.h"
#include "tests/render/test_gfx.h"
#include "tests/render/test_png.h"

namespace {

struct Colour {
    int r, g, b;
};

// Colours far apart from each other and from white, so any wrong picture shows in the readback.
const Colour kAnnounce{200, 40, 10};
const Colour kSlides[4] = {{10, 200, 40}, {40, 10, 200}, {250, 250, 0}, {0, 250, 250}};
const Colour kTheEnd{90, 60, 30};

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        ASSERT_FALSE(gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)));
        ASSERT_TRUE(screen_effects_init(device));
        // Captured right after set-up so each draw starts from the same states whatever the
        // previous frame left behind.
        ASSERT_FALSE(gfx_failed(gfx_create_state_block(device, D3DSBT_ALL, &frameDefaults)));

        // Half-size pictures, loaded the way start-up loads them.
        auto load = [&](const std::string& name, Colour c) {
            // 320 by 240 is half the target, so the picture must be stretched over the whole frame
            // for all nine points to match.
            EXPECT_TRUE(test_png_write("data/" + name, test_image_solid(320, 240, c.r, c.g, c.b)));
            const int32_t handle = texture_load(device, name.c_str(), 1);
            EXPECT_GE(handle, 0) << name;
            return handle;
        };
        frame.pictures.announce = load("announce.png", kAnnounce);
        for (int i = 0; i < 4; ++i)
            frame.pictures.slides[i] = load("slide" + std::to_string(i) + ".png", kSlides[i]);
        frame.pictures.theEnd = load("the_end.png", kTheEnd);
        // Pictures of the scene parts exist but must never show in these parts.
        frame.pictures.title = load("title.png", Colour{1, 2, 3});
        frame.pictures.cubeOverlay = load("cubeoverlay.png", Colour{4, 5, 6});
        frame.pictures.ugliest = load("ugliest.png", Colour{7, 8, 9});
        frame.pictures.particleSprite = -1;
    }
    void TearDown() override {
        if (frameDefaults) gfx_release(frameDefaults);
        screen_effects_release();
        texture_release_all();
        if (device) gfx_release(device);
        // Every device object created by the test must have been released by now.
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    // One frame as the frame loop runs it, up to reading the target back.
    std::vector<uint8_t> draw(int32_t partIndex, float rowPosition, int* width, int* height) {
        frame.partIndex = partIndex;
        frame.rowPosition = rowPosition;
        // Row 64, for example, gives a music time of 448.
        frame.musicTime = 3.0f * 128.0f + rowPosition;
        gfx_state_block_apply(frameDefaults);
        // Clearing to white is what makes a fully transparent picture read 255, 255, 255.
        gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
        gfx_begin_scene(device);
        timeline_draw(device, &frame);
        gfx_end_scene(device);
        return test_read_target(device, width, height);
    }

    ScratchDir scratch;
    GfxDevice* device = nullptr;
    GfxStateBlock* frameDefaults = nullptr;
    TimelineFrame frame{};
};

// The picture over white at factor byte a (alpha truncated to a byte).
Colour over_white(Colour c, int a) {
    // For example a = 127 and v = 200 gives (25400 + 32640) / 255 = 227.6, which rounds to 228.
    auto mix = [a](int v) { return int(lround((v * a + 255.0 * (255 - a)) / 255.0)); };
    return Colour{mix(c.r), mix(c.g), mix(c.b)};
}

TEST_F(TimelineTest, EachPartShowsItsPictureAtItsAlpha) {
    const Colour white{255, 255, 255};
    const struct {
        int32_t part;
        float row;
        Colour want;
    } cases[] = {
        {0, 0.0f, white},                         // fully transparent at the order's first row
        {0, 64.0f, over_white(kAnnounce, 127)},   // alpha 0.5
        {0, 32.5f, over_white(kAnnounce, 64)},    // 32.5 / 128 = 0.2539 -> byte 64
        {0, 128.0f, kAnnounce},
        {0, 200.0f, kAnnounce},                   // a longer pattern holds it fully visible
        {6, 0.0f, kSlides[0]},
        {7, 10.0f, kSlides[1]},
        {8, 0.0f, kSlides[2]},
        {9, 127.0f, kSlides[3]},
        {10, 0.0f, kTheEnd},
        {11, 50.0f, kTheEnd},
        {1000, 0.0f, kTheEnd},
        {-1, 64.0f, white},
    };
    for (const auto& c : cases) {
        int width = 0, height = 0;
        const std::vector<uint8_t> pixels = draw(c.part, c.row, &width, &height);
        ASSERT_EQ(width, 640);
        ASSERT_EQ(height, 480);
        // The corners and the centre cover the whole target, so a picture drawn smaller or offset
        // fails.
        for (int y : {0, 240, 479})
            for (int x : {0, 320, 639}) {
                const Rgba got = test_pixel(pixels, width, x, y);
                // The tolerance of 1 allows for rounding in the blend.
                EXPECT_NEAR(got.r, c.want.r, 1) << "part " << c.part << " row " << c.row << " at " << x << "," << y;
                EXPECT_NEAR(got.g, c.want.g, 1) << "part " << c.part << " row " << c.row << " at " << x << "," << y;
                EXPECT_NEAR(got.b, c.want.b, 1) << "part " << c.part << " row " << c.row << " at " << x << "," << y;
            }
    }
}

}  // namespace
