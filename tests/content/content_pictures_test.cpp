// The generator as the build runs it: `plenivar-content --out DIR` writes
// the module and every picture the show loads, each picture with the size
// and the transparency its place in the show needs.
#include "tools/content/content_cli.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int run(std::vector<std::string> args)
{
    args.insert(args.begin(), "plenivar-content");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return content_run((int)args.size(), argv.data());
}

struct Alpha {
    int width = 0, height = 0;
    std::vector<uint8_t> a;  // one alpha byte per pixel
    std::vector<uint32_t> argb;

    int at(int x, int y) const { return a[(size_t)y * width + x]; }
    // Fractions of pixels that are fully clear, fully opaque, and in between.
    double share(int lo, int hi) const
    {
        size_t n = 0;
        for (uint8_t v : a)
            n += v >= lo && v <= hi;
        return (double)n / a.size();
    }
};

Alpha load(const std::string& path)
{
    Alpha out;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        out.width = cairo_image_surface_get_width(s);
        out.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const uint8_t* data = cairo_image_surface_get_data(s);
        const bool hasAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
        for (int y = 0; y < out.height; y++) {
            const uint32_t* row = (const uint32_t*)(data + (size_t)y * stride);
            for (int x = 0; x < out.width; x++) {
                out.a.push_back(hasAlpha ? (uint8_t)(row[x] >> 24) : 255);
                out.argb.push_back(hasAlpha ? row[x] : (row[x] | 0xFF000000u));
            }
        }
    }
    cairo_surface_destroy(s);
    return out;
}

class ContentOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/plenivar-content-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A directory that does not exist yet, two levels down.
        dir = root + "/show/data";
        ASSERT_EQ(run({"--out", dir}), 0);
    }
    static void TearDownTestSuite()
    {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    static std::string root;
    static std::string dir;
};

std::string ContentOutput::root;
std::string ContentOutput::dir;

const char* const OPAQUE_PICTURES[] = {"announce.png", "ugliest.png", "slide0.png", "slide1.png",
                                       "slide2.png", "slide3.png", "the_end.png"};

TEST_F(ContentOutput, WritesEveryFileTheShowLoads)
{
    const char* names[] = {"q7z_inst.xm", "cubeoverlay.png", "ugliest.png", "the_end.png",
                           "announce.png", "title.png", "slide0.png", "slide1.png",
                           "slide2.png", "slide3.png", "hjertepartikkel.png"};
    for (const char* name : names) {
        struct stat info;
        ASSERT_EQ(stat((dir + "/" + name).c_str(), &info), 0) << name;
        EXPECT_GT(info.st_size, 1000) << name;
    }
}

TEST_F(ContentOutput, FullScreenBackdropsAndSlidesAreOpaque640x480)
{
    std::vector<Alpha> slides;
    for (const char* name : OPAQUE_PICTURES) {
        const Alpha p = load(dir + "/" + name);
        EXPECT_EQ(p.width, 640) << name;
        EXPECT_EQ(p.height, 480) << name;
        EXPECT_EQ(p.share(255, 255), 1.0) << name;
        if (strncmp(name, "slide", 5) == 0)
            slides.push_back(p);
    }
    // Four different slides, not one picture four times.
    for (size_t i = 0; i < slides.size(); i++)
        for (size_t j = i + 1; j < slides.size(); j++)
            EXPECT_NE(slides[i].argb, slides[j].argb) << "slides " << i << " and " << j;
}

TEST_F(ContentOutput, TitleIsLetteringOnATransparentGround)
{
    const Alpha p = load(dir + "/title.png");
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    EXPECT_GT(p.share(0, 0), 0.6);    // the scene shows through most of it
    EXPECT_GT(p.share(255, 255), 0.02);  // solid letters
    EXPECT_GT(p.share(1, 254), 0.01);  // a soft glow around them
    EXPECT_EQ(p.at(0, 0), 0);
    EXPECT_EQ(p.at(639, 0), 0);
}

TEST_F(ContentOutput, CubeOverlayIsAFrameWithAClearCentre)
{
    const Alpha p = load(dir + "/cubeoverlay.png");
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    for (int y = 120; y < 360; y += 4)
        for (int x = 120; x < 520; x += 4)
            ASSERT_EQ(p.at(x, y), 0) << x << "," << y;
    const int corners[4][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}};
    for (const auto& c : corners)
        EXPECT_EQ(p.at(c[0], c[1]), 255) << c[0] << "," << c[1];
    EXPECT_EQ(p.at(320, 5), 255);  // the bands
    EXPECT_EQ(p.at(5, 240), 255);
}

TEST_F(ContentOutput, HeartSpriteIs64SquareWithSoftAlpha)
{
    const Alpha p = load(dir + "/hjertepartikkel.png");
    ASSERT_EQ(p.width, 64);
    ASSERT_EQ(p.height, 64);
    const int corners[4][2] = {{0, 0}, {63, 0}, {0, 63}, {63, 63}};
    for (const auto& c : corners)
        EXPECT_EQ(p.at(c[0], c[1]), 0) << c[0] << "," << c[1];
    EXPECT_EQ(p.at(32, 34), 255);
    // Alpha falls off gradually: many in-between values, not a cut-out.
    EXPECT_GT(p.share(1, 254), 0.15);
    // Along a line from the centre to the edge alpha never rises again
    // noticeably: one soft border, no ring.
    int previous = 255;
    for (int x = 32; x < 64; x++) {
        EXPECT_LE(p.at(x, 34), previous + 2) << x;
        previous = p.at(x, 34);
    }
}

// The icon: a 256-pixel tile with clear rounded corners, an opaque ground and
// the heart in the show's pink at its centre.
TEST_F(ContentOutput, IconIsARoundedTileWithTheHeart)
{
    const std::string path = root + "/plenivar.png";
    ASSERT_EQ(run({"--icon", path}), 0);
    const Alpha icon = load(path);
    ASSERT_EQ(icon.width, 256);
    ASSERT_EQ(icon.height, 256);
    for (const auto& c : {std::pair<int, int>{1, 1}, {254, 1}, {1, 254}, {254, 254}})
        EXPECT_EQ(icon.at(c.first, c.second), 0) << c.first << "," << c.second;
    // Inside the tile, away from the heart: opaque and dark.
    EXPECT_EQ(icon.at(128, 20), 255);
    EXPECT_LT((icon.argb[20 * 256 + 128] >> 16) & 0xFF, 0x60u);
    // The heart's body: opaque, red well above blue and green.
    const uint32_t heart = icon.argb[150 * 256 + 128];
    EXPECT_EQ(heart >> 24, 0xFFu);
    const uint32_t r = (heart >> 16) & 0xFF, g = (heart >> 8) & 0xFF, b = heart & 0xFF;
    EXPECT_GT(r, 0x90u);
    EXPECT_GT(r, g + 0x40);
    EXPECT_GT(r, b);
}

TEST(ContentCommandLine, UsageAndErrors)
{
    char pattern[] = "/tmp/plenivar-content-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string blocker = std::string(pattern) + "/file";
    FILE* f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--help"}, 0},
        {{}, 2},
        {{"--out"}, 2},
        {{"--out", ""}, 2},
        {{"--bogus"}, 2},
        {{"--out", blocker + "/data"}, 1},  // a file stands where a directory must go
        {{"--icon"}, 2},
        {{"--icon", blocker + "/icon.png"}, 1},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(run(c.args), c.exitCode) << shown;
    }
    unlink(blocker.c_str());
    rmdir(pattern);
}

}  // namespace
