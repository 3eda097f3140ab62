/*
 * Checks the texture table: how handles are given out and grow, sharing by exact name, how failed
 * loads are handled, stage binding, and the sizes, pools and pixels of loaded textures. Each test
 * gets a fresh offscreen device and writes its PNGs under data/ with test_png_write, then calls
 * texture_load or texture_register and reads the results back through texture_get. TearDown
 * releases the whole table before the device. It then expects the live graphics object count to be
 * zero, which catches any texture the table or a test leaked or released twice.
 */
#include "render/texture_table.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "tests/render/test_gfx.h"
#include "tests/render/test_png.h"

namespace {

class TextureTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before its body runs, so no test runs without a
        // directory and a device.
        ASSERT_TRUE(scratch.ok());
        ASSERT_FALSE(gfx_failed(gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &device)));
    }
    void TearDown() override {
        // The table must be emptied before the device goes, and must leave no entries array and no
        // count behind.
        texture_release_all();
        EXPECT_EQ(texture_table_state()->count, 0);
        EXPECT_EQ(texture_table_state()->entries, nullptr);
        if (device) gfx_release(device);
        EXPECT_EQ(gfx_live_object_count(), 0);
    }

    GfxTexture* small_texture() {
        GfxTexture* texture = nullptr;
        EXPECT_FALSE(gfx_failed(
            gfx_create_texture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)));
        return texture;
    }

    ScratchDir scratch;
    GfxDevice* device = nullptr;
};

// The tolerance absorbs filter rounding, and the message names the level and texel that differed.
void expect_texel(GfxTexture* texture, uint32_t level, int x, int y, Rgba want, int tolerance = 0) {
    const Rgba got = test_texel(texture, level, x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << "level " << level << " at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, tolerance) << "level " << level << " at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, tolerance) << "level " << level << " at " << x << "," << y;
    EXPECT_NEAR(got.a, want.a, tolerance) << "level " << level << " at " << x << "," << y;
}

// Handles are insertion indices. The entries array starts empty, takes 16 slots at the first entry
// and doubles each time it is full: the 17th entry gives 32, the 33rd 64 and the 65th 128.
TEST_F(TextureTableTest, GrowsFromSixteenByDoublingWithHandlesInOrder) {
    EXPECT_EQ(texture_table_state()->entries, nullptr);
    EXPECT_EQ(texture_table_state()->capacity, 0);

    // Capacity once the n-th entry is in.
    const struct {
        int entries;
        int capacity;
    } steps[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}};
    int made = 0;
    for (const auto& step : steps) {
        // made carries over between steps, so each step only adds the difference: going from 16 to
        // 17 entries registers one texture.
        for (; made < step.entries; ++made) {
            const std::string name = "target" + std::to_string(made) + ".jpg";
            GfxTexture* texture = small_texture();
            ASSERT_EQ(texture_register(device, name.c_str(), texture), made);
            ASSERT_EQ(texture_get(made), texture);
        }
        EXPECT_EQ(texture_table_state()->count, step.entries);
        EXPECT_EQ(texture_table_state()->capacity, step.capacity) << "after " << step.entries << " entries";
    }
    // Growing kept every earlier entry where it was.
    for (int i = 0; i < made; ++i)
        EXPECT_STREQ(texture_table_state()->entries[i].name, ("target" + std::to_string(i) + ".jpg").c_str());
}

TEST_F(TextureTableTest, SameNameIsLoadedOnceAndShared) {
    ASSERT_TRUE(test_png_write("data/heart.png", test_image_solid(4, 4, 255, 0, 0)));
    const int32_t handle = texture_load(device, "heart.png", 0);
    ASSERT_EQ(handle, 0);
    GfxTexture* first = texture_get(handle);

    // The second request must not read the file again.
    ASSERT_EQ(unlink("data/heart.png"), 0);
    EXPECT_EQ(texture_load(device, "heart.png", 0), handle);
    EXPECT_EQ(texture_load(device, "heart.png", 1), handle);  // the flag plays no part then
    EXPECT_EQ(texture_get(handle), first);

    // Registering under a present name keeps the present texture; the new one
    // stays ours to release (the live-object count at the end catches a leak
    // or a double release).
    GfxTexture* other = small_texture();
    EXPECT_EQ(texture_register(device, "heart.png", other), handle);
    EXPECT_EQ(texture_get(handle), first);
    EXPECT_EQ(texture_table_state()->count, 1);
    gfx_release(other);

    // Registered targets share the name space with loaded files, so this takes the next handle, 1.
    GfxTexture* target = small_texture();
    const int32_t registered = texture_register(device, "rendertexture.jpg", target);
    EXPECT_EQ(registered, 1);
    GfxTexture* late = small_texture();
    EXPECT_EQ(texture_register(device, "rendertexture.jpg", late), registered);
    EXPECT_EQ(texture_get(registered), target);
    gfx_release(late);
}

TEST_F(TextureTableTest, NamesAreComparedByteForByte) {
    ASSERT_TRUE(test_png_write("data/Heart.png", test_image_solid(2, 2, 255, 0, 0)));
    ASSERT_TRUE(test_png_write("data/heart.png", test_image_solid(2, 2, 0, 0, 255)));
    const int32_t upper = texture_load(device, "Heart.png", 0);
    const int32_t lower = texture_load(device, "heart.png", 0);
    ASSERT_EQ(upper, 0);
    ASSERT_EQ(lower, 1);
    expect_texel(texture_get(upper), 0, 0, 0, Rgba{255, 0, 0, 255});
    expect_texel(texture_get(lower), 0, 0, 0, Rgba{0, 0, 255, 255});

    // These textures now belong to the table and are released by texture_release_all in TearDown.
    EXPECT_EQ(texture_register(device, "RT.jpg", small_texture()), 2);
    EXPECT_EQ(texture_register(device, "rt.jpg", small_texture()), 3);
    EXPECT_EQ(texture_register(device, "dir/rt.jpg", small_texture()), 4);
    // A backslash is not treated as a separator, so it is a different name from the slash form.
    EXPECT_EQ(texture_register(device, "dir\\rt.jpg", small_texture()), 5);
    EXPECT_EQ(texture_load(device, "Heart.png", 0), upper);
    // The name is found before the texture is used, so even null returns the existing handle 3.
    EXPECT_EQ(texture_register(device, "rt.jpg", nullptr), 3);
}

TEST_F(TextureTableTest, FailedLoadsEnterNothingAndUseNoHandle) {
    ASSERT_TRUE(test_png_write("data/good.png", test_image_solid(2, 2, 1, 2, 3)));
    const std::vector<uint8_t> png = test_png_encode(test_image_solid(8, 8, 9, 9, 9));
    ASSERT_TRUE(test_file_write("data/garbage.png", std::vector<uint8_t>(100, 0x5a)));
    ASSERT_TRUE(test_file_write("data/cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)));
    ASSERT_TRUE(test_file_write("data/empty.png", std::vector<uint8_t>()));
    ASSERT_TRUE(test_file_write("data/folder/inside.png", png));
    ASSERT_EQ(texture_load(device, "good.png", 1), 0);

    // An empty name, a missing file, non-PNG bytes, half a PNG, an empty file and a directory.
    // Each must fail with either flag and leave the count at the one good entry.
    const char* failing[] = {"", "missing.png", "garbage.png", "cut.png", "empty.png", "folder"};
    for (const char* name : failing) {
        for (int32_t fullScreen : {0, 1}) {
            EXPECT_EQ(texture_load(device, name, fullScreen), -1) << '"' << name << '"';
            EXPECT_EQ(texture_table_state()->count, 1) << '"' << name << '"';
        }
    }
    EXPECT_EQ(texture_load(device, nullptr, 0), -1);
    GfxTexture* unnamed = small_texture();
    // A rejected registration does not take the texture, so the test releases it itself.
    EXPECT_EQ(texture_register(device, "", unnamed), -1);
    gfx_release(unnamed);

    // The handle a failed load would have had goes to the next entry.
    EXPECT_EQ(texture_register(device, "rendertexture.jpg", small_texture()), 1);
    // A failed name is not remembered: once the file is there it loads.
    ASSERT_TRUE(test_png_write("data/missing.png", test_image_solid(2, 2, 7, 8, 9)));
    EXPECT_EQ(texture_load(device, "missing.png", 0), 2);
}

// A handle of -1 clears the stage and sets both ops to DISABLE. Any other handle outside
// 0..count-1, such as -2 or 1 when only handle 0 exists, leaves the stage untouched.
TEST_F(TextureTableTest, BindSetsTheStageOrSwitchesItOff) {
    GfxTexture* texture = small_texture();
    const int32_t handle = texture_register(device, "rendertexture.jpg", texture);
    ASSERT_EQ(handle, 0);

    auto expect_stage = [&](uint32_t stage, GfxTexture* want, uint32_t op, const char* what) {
        GfxTexture* bound = nullptr;
        // The getter returns a counted reference; releasing it keeps the teardown live-object
        // check at zero.
        ASSERT_FALSE(gfx_failed(gfx_get_texture(device, stage, &bound)));
        EXPECT_EQ(bound, want) << what;
        if (bound) gfx_release(bound);
        uint32_t colorOp = 0, alphaOp = 0;
        gfx_get_texture_stage_state(device, stage, D3DTSS_COLOROP, &colorOp);
        gfx_get_texture_stage_state(device, stage, D3DTSS_ALPHAOP, &alphaOp);
        EXPECT_EQ(colorOp, op) << what;
        EXPECT_EQ(alphaOp, op) << what;
    };

    texture_bind(device, 3, handle);
    expect_stage(3, texture, D3DTOP_MODULATE, "bound");
    texture_bind(device, 3, -2);
    expect_stage(3, texture, D3DTOP_MODULATE, "-2 changes nothing");
    texture_bind(device, 3, 1);
    expect_stage(3, texture, D3DTOP_MODULATE, "one past the last entry changes nothing");
    texture_bind(device, 3, -1);
    expect_stage(3, nullptr, D3DTOP_DISABLE, "-1 unbinds");
    texture_bind(device, 3, -2);
    expect_stage(3, nullptr, D3DTOP_DISABLE, "-2 after -1 changes nothing");

    // Stage 0 starts as MODULATE / SELECTARG1: binding sets alpha to MODULATE too.
    texture_bind(device, 0, handle);
    expect_stage(0, texture, D3DTOP_MODULATE, "stage 0");
    // Unbinding before TearDown stops the device from holding the texture after
    // texture_release_all.
    texture_bind(device, 0, -1);  // the device must not keep the texture alive past the table
}

// With the full-screen flag every picture becomes one 640x480 level in the default pool: X8R8G8B8
// without alpha, A8R8G8B8 with it. A 320x240 picture is doubled, a screen-sized one copied
// exactly, and a 1000x700 one shrunk.
TEST_F(TextureTableTest, FullScreenPicturesBecomeOne640x480LevelInTheDefaultPool) {
    // Left half red, right half blue, at half the screen size.
    TestImage halves = test_image_solid(320, 240, 255, 0, 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 160; x < 320; ++x) halves.set(x, y, 0, 0, 255);
    ASSERT_TRUE(test_png_write("data/halves.png", halves));

    // Screen-sized with alpha: must arrive texel for texel.
    TestImage pattern = test_image_solid(640, 480, 0, 0, 0, 255, true);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pattern.set(x, y, x & 255, y & 255, (x >> 8) * 64 + (y >> 8), (x + y) & 255);
    ASSERT_TRUE(test_png_write("data/pattern.png", pattern));

    ASSERT_TRUE(test_png_write("data/big.png", test_image_solid(1000, 700, 30, 60, 90, 200, true)));

    const struct {
        const char* name;
        uint32_t format;
    } cases[] = {{"halves.png", D3DFMT_X8R8G8B8}, {"pattern.png", D3DFMT_A8R8G8B8}, {"big.png", D3DFMT_A8R8G8B8}};
    for (const auto& c : cases) {
        const int32_t handle = texture_load(device, c.name, 1);
        ASSERT_GE(handle, 0) << c.name;
        GfxTexture* texture = texture_get(handle);
        EXPECT_EQ(gfx_texture_get_level_count(texture), 1u) << c.name;
        GfxSurfaceDesc desc;
        ASSERT_FALSE(gfx_failed(gfx_texture_get_level_desc(texture, 0, &desc)));
        EXPECT_EQ(desc.Width, 640u) << c.name;
        EXPECT_EQ(desc.Height, 480u) << c.name;
        EXPECT_EQ(desc.Format, c.format) << c.name;
        EXPECT_EQ(desc.Pool, uint32_t(D3DPOOL_DEFAULT)) << c.name;
    }

    // Handles follow load order, so 0 is halves, 1 is pattern and 2 is big.
    GfxTexture* scaled = texture_get(0);
    // Doubling: each source pixel covers two texels; away from the seam the
    // colours are pure, and the picture's lack of alpha reads opaque.
    expect_texel(scaled, 0, 0, 0, Rgba{255, 0, 0, 255});
    // Texel 317 samples near source x 158, and 322 near 161, so both sit clear of the red/blue
    // boundary at source x 160, which lands at texel 320.
    expect_texel(scaled, 0, 317, 240, Rgba{255, 0, 0, 255});
    expect_texel(scaled, 0, 322, 240, Rgba{0, 0, 255, 255});
    expect_texel(scaled, 0, 639, 479, Rgba{0, 0, 255, 255});
    // At the seam the tent filter mixes the two halves.
    const Rgba seam = test_texel(scaled, 0, 319, 100);
    EXPECT_GT(seam.r, 0);
    EXPECT_GT(seam.b, 0);

    int w = 0, h = 0;
    const std::vector<uint8_t> exact = test_level_pixels(texture_get(1), 0, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = &pattern.rgba[(size_t(y) * 640 + size_t(x)) * 4];
            const Rgba got = test_pixel(exact, w, x, y);
            ASSERT_EQ(got.r, p[0]) << x << "," << y;
            ASSERT_EQ(got.g, p[1]) << x << "," << y;
            ASSERT_EQ(got.b, p[2]) << x << "," << y;
            ASSERT_EQ(got.a, p[3]) << x << "," << y;
        }

    GfxTexture* shrunk = texture_get(2);
    // A solid source must stay solid after shrinking; the tolerance of 1 allows for rounding.
    for (int y : {0, 240, 479})
        for (int x : {0, 320, 639}) expect_texel(shrunk, 0, x, y, Rgba{30, 60, 90, 200}, 1);
}

// Without the flag, each dimension is rounded up to a power of two and a full mip chain down to
// 1x1 is built in the managed pool. A 5x3 picture becomes 8x4 with 4 levels (8x4, 4x2, 2x1, 1x1).
// A 640x480 one becomes 1024x512 with 11 levels, since 1024 needs 10 halvings.
TEST_F(TextureTableTest, OtherPicturesRoundUpToPowersOfTwoWithAFullMipChain) {
    ASSERT_TRUE(test_png_write("data/five.png", test_image_solid(5, 3, 10, 20, 30, 128, true)));
    TestImage stripes = test_image_solid(16, 16, 255, 255, 255);
    for (int y = 8; y < 16; ++y)
        for (int x = 0; x < 16; ++x) stripes.set(x, y, 0, 0, 0);
    ASSERT_TRUE(test_png_write("data/stripes.png", stripes));
    ASSERT_TRUE(test_png_write("data/dot.png", test_image_solid(1, 1, 5, 6, 7)));
    ASSERT_TRUE(test_png_write("data/screen.png", test_image_solid(640, 480, 50, 100, 150)));

    const struct {
        const char* name;
        uint32_t width, height, levels, format;
    } cases[] = {
        {"five.png", 8, 4, 4, D3DFMT_A8R8G8B8},
        {"stripes.png", 16, 16, 5, D3DFMT_X8R8G8B8},
        {"dot.png", 1, 1, 1, D3DFMT_X8R8G8B8},
        {"screen.png", 1024, 512, 11, D3DFMT_X8R8G8B8},
    };
    for (const auto& c : cases) {
        const int32_t handle = texture_load(device, c.name, 0);
        ASSERT_GE(handle, 0) << c.name;
        GfxTexture* texture = texture_get(handle);
        ASSERT_EQ(gfx_texture_get_level_count(texture), c.levels) << c.name;
        uint32_t w = c.width, h = c.height;
        for (uint32_t level = 0; level < c.levels; ++level) {
            GfxSurfaceDesc desc;
            ASSERT_FALSE(gfx_failed(gfx_texture_get_level_desc(texture, level, &desc)));
            EXPECT_EQ(desc.Width, w) << c.name << " level " << level;
            EXPECT_EQ(desc.Height, h) << c.name << " level " << level;
            EXPECT_EQ(desc.Format, c.format) << c.name;
            EXPECT_EQ(desc.Pool, uint32_t(D3DPOOL_MANAGED)) << c.name;
            // Each side halves per level but never drops below 1, so 1024x512 reaches 1x1 with the
            // height pinned at 1 for the last level.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }

    // A solid picture stays solid on every level, alpha included.
    GfxTexture* five = texture_get(0);
    for (uint32_t level = 0; level < 4; ++level) expect_texel(five, level, 0, 0, Rgba{10, 20, 30, 128}, 1);
    expect_texel(five, 0, 7, 3, Rgba{10, 20, 30, 128}, 1);

    // Already a power of two: level 0 is the picture; the halves average it.
    GfxTexture* striped = texture_get(1);
    expect_texel(striped, 0, 3, 7, Rgba{255, 255, 255, 255});
    expect_texel(striped, 0, 3, 8, Rgba{0, 0, 0, 255});
    // Rows 0-7 are white and 8-15 black, so the 2x2 level 3 keeps one white row over one black
    // row.
    expect_texel(striped, 3, 0, 0, Rgba{255, 255, 255, 255});
    expect_texel(striped, 3, 1, 1, Rgba{0, 0, 0, 255});
    // The 1x1 level averages white and black: 255/2 = 127.5, expected as 128 within 1.
    expect_texel(striped, 4, 0, 0, Rgba{128, 128, 128, 255}, 1);

    expect_texel(texture_get(2), 0, 0, 0, Rgba{5, 6, 7, 255});
    // Level 10 is the single 1x1 texel of the 1024x512 chain.
    expect_texel(texture_get(3), 10, 0, 0, Rgba{50, 100, 150, 255}, 1);
}

}  // namespace
