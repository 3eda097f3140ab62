#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "platform/picture/picture.h"

namespace {

// A picture over caller-owned pixels (not to be picture_free'd).
Picture view(int width, int height, std::vector<uint8_t>& rgba)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.hasAlpha = 1;
    p.pixels = rgba.data();
    return p;
}

// RGBA pixels whose four channels all equal the given grey levels.
std::vector<uint8_t> greys(const std::vector<int>& levels)
{
    std::vector<uint8_t> rgba;
    for (int v : levels)
        rgba.insert(rgba.end(), {(uint8_t)v, (uint8_t)v, (uint8_t)v, (uint8_t)v});
    return rgba;
}

std::vector<int> channel0(const Picture& p)
{
    std::vector<int> values;
    for (int i = 0; i < p.width * p.height; i++) {
        for (int c = 1; c < 4; c++)
            EXPECT_EQ(p.pixels[i * 4 + c], p.pixels[i * 4]) << "channels filtered alike";
        values.push_back(p.pixels[i * 4]);
    }
    return values;
}

TEST(PictureRoundUpPow2, Table)
{
    const int cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {255, 256}, {256, 256},
                            {480, 512}, {640, 1024}, {1025, 2048}, {(1 << 30) - 1, 1 << 30}};
    for (const auto& c : cases)
        EXPECT_EQ(picture_round_up_pow2(c[0]), c[1]) << c[0];
}

TEST(PictureResize, TentWeightsAlongOneAxis)
{
    // Expected values from the tent's weights at the output centres mapped into
    // source coordinates ((d + 0.5) * scale - 0.5), taps off the edge dropped.
    struct Case {
        const char* name;
        std::vector<int> row;
        int width;
        std::vector<int> expected;
    } cases[] = {
        // Enlarging x2: centres -0.25, 0.25, 0.75, 1.25; radius 1.
        {"2 to 4", {0, 255}, 4, {0, 64, 191, 255}},
        // Shrinking x2: centres 0.5 and 2.5; radius 2, weights .75 .75 .25 / 1.75.
        {"4 to 2", {0, 100, 200, 40}, 2, {71, 117}},
        // Shrinking to one pixel: centre 1, radius 3, weights 2/3 1 2/3.
        {"3 to 1", {30, 60, 90}, 1, {60}},
        // Same size: an exact copy.
        {"5 to 5", {1, 2, 250, 4, 5}, 5, {1, 2, 250, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba = greys(c.row);
        Picture src = view((int)c.row.size(), 1, rgba);
        Picture out;
        ASSERT_EQ(picture_resize(&src, c.width, 1, &out), 1) << c.name;
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, 1);
        EXPECT_EQ(channel0(out), c.expected) << c.name;
        picture_free(&out);

        // The same row standing as a column gives the same result vertically.
        Picture column = view(1, (int)c.row.size(), rgba);
        ASSERT_EQ(picture_resize(&column, 1, c.width, &out), 1) << c.name;
        EXPECT_EQ(channel0(out), c.expected) << c.name << " vertical";
        picture_free(&out);
    }
}

TEST(PictureResize, FlatPictureStaysFlatAtAnySize)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 7 * 5; i++)
        rgba.insert(rgba.end(), {10, 120, 240, 77});
    Picture src = view(7, 5, rgba);
    src.hasAlpha = 0;
    const int sizes[][2] = {{16, 8}, {3, 2}, {1, 1}, {7, 1}, {64, 3}};
    for (const auto& s : sizes) {
        Picture out;
        ASSERT_EQ(picture_resize(&src, s[0], s[1], &out), 1);
        EXPECT_EQ(out.hasAlpha, 0);
        for (int i = 0; i < s[0] * s[1]; i++) {
            ASSERT_EQ(out.pixels[i * 4 + 0], 10);
            ASSERT_EQ(out.pixels[i * 4 + 1], 120);
            ASSERT_EQ(out.pixels[i * 4 + 2], 240);
            ASSERT_EQ(out.pixels[i * 4 + 3], 77);
        }
        picture_free(&out);
    }
}

TEST(PictureResize, TwoAxesCombine)
{
    // 2x2 -> 4x4 is separable: the corners keep their values and the middle
    // four blend with weights .75/.25 on each axis.
    std::vector<uint8_t> rgba = greys({0, 80, 160, 240});
    Picture src = view(2, 2, rgba);
    Picture out;
    ASSERT_EQ(picture_resize(&src, 4, 4, &out), 1);
    std::vector<int> values = channel0(out);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[3], 80);
    EXPECT_EQ(values[12], 160);
    EXPECT_EQ(values[15], 240);
    // (1,1): .75*.75*0 + .75*.25*80 + .25*.75*160 + .25*.25*240 = 60
    EXPECT_EQ(values[5], 60);
    // (2,1): .75*.25*0 + .75*.75*80 + .25*.25*160 + .25*.75*240 = 100
    EXPECT_EQ(values[6], 100);
    picture_free(&out);
}

TEST(PictureResize, BadArgumentsAllocateNothing)
{
    std::vector<uint8_t> rgba = greys({1, 2, 3, 4});
    Picture src = view(2, 2, rgba);
    Picture empty = {0, 0, 0, nullptr};
    Picture out;
    EXPECT_EQ(picture_resize(&src, 0, 4, &out), 0);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(picture_resize(&src, 4, -1, &out), 0);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(picture_resize(&empty, 4, 4, &out), 0);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(picture_resize(nullptr, 4, 4, &out), 0);
    EXPECT_EQ(picture_half(&empty, &out), 0);
    EXPECT_EQ(out.pixels, nullptr);
}

TEST(PictureHalf, BoxAverages)
{
    struct Case {
        const char* name;
        int width, height;
        std::vector<int> levels;
        int outWidth, outHeight;
        std::vector<int> expected;
    } cases[] = {
        // 2x2 blocks; (0+1+1+1)/4 = 0.75 rounds to 1.
        {"4x2", 4, 2, {0, 1, 10, 20, 1, 1, 30, 41}, 2, 1, {1, 25}},
        // Odd width: the last output takes three columns.
        {"5x1", 5, 1, {10, 20, 30, 40, 110}, 2, 1, {15, 60}},
        // Odd both ways down to one pixel: the mean of all nine.
        {"3x3", 3, 3, {0, 9, 18, 27, 36, 45, 54, 63, 72}, 1, 1, {36}},
        // A side of one stays one.
        {"1x4", 1, 4, {0, 100, 200, 255}, 1, 2, {50, 228}},
        {"1x1", 1, 1, {77}, 1, 1, {77}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba = greys(c.levels);
        Picture src = view(c.width, c.height, rgba);
        Picture out;
        ASSERT_EQ(picture_half(&src, &out), 1) << c.name;
        EXPECT_EQ(out.width, c.outWidth) << c.name;
        EXPECT_EQ(out.height, c.outHeight) << c.name;
        EXPECT_EQ(channel0(out), c.expected) << c.name;
        picture_free(&out);
    }
}

TEST(PictureHalf, ChainFromAScreenPictureEndsAtOnePixelAfterElevenLevels)
{
    // 640x480 lifted to powers of two, then halved level by level as a full
    // mip chain: 1024x512 has 11 levels, and a flat picture stays flat.
    std::vector<uint8_t> rgba((size_t)640 * 480 * 4, 200);
    Picture src = view(640, 480, rgba);
    Picture level;
    ASSERT_EQ(picture_resize(&src, picture_round_up_pow2(640), picture_round_up_pow2(480), &level), 1);
    EXPECT_EQ(level.width, 1024);
    EXPECT_EQ(level.height, 512);
    int levels = 1;
    while (level.width > 1 || level.height > 1) {
        Picture next;
        ASSERT_EQ(picture_half(&level, &next), 1);
        EXPECT_EQ(next.width, level.width > 1 ? level.width / 2 : 1);
        EXPECT_EQ(next.height, level.height > 1 ? level.height / 2 : 1);
        picture_free(&level);
        level = next;
        levels++;
    }
    EXPECT_EQ(levels, 11);
    for (int c = 0; c < 4; c++)
        EXPECT_EQ(level.pixels[c], 200);
    picture_free(&level);
    picture_free(&level);  // a freed record may be freed again
}

}  // namespace
