// plenivar-inspect picture, run as a maker runs it in a show directory: the texture the
// show's table would make of a picture, and its top level written out as PNG.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "platform/picture/picture.h"
#include "tests/archive/rar_builder.h"
#include "tests/render/test_png.h"

namespace {

// exitCode stays -1 when popen fails or the tool does not exit normally; out holds standard output
// and err holds whatever the tool wrote to standard error.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Each test gets its own fresh directory under /tmp, removed with everything in it afterwards. The
// tool runs inside it, so relative names such as data/ and data.dat resolve against it.
class InspectPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the name has to be a writable array and not
        // a string literal.
        char name[] = "/tmp/inspect_picture_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the tool with the test's directory as the working directory.
    ToolRun run(const std::string& arguments)
    {
        const char* bin = getenv("PLENIVAR_BINARY_DIR");
        std::string tool = std::string(bin ? bin : ".") + "/bin/plenivar-inspect";
        std::string errPath = dir + "/stderr.txt";
        // Standard error goes to a file in the test directory rather than into the pipe, so out
        // and err stay apart. The directory and tool are quoted, but arguments are not, so the
        // shell splits them on spaces the way a typed command line would.
        std::string command = "cd '" + dir + "' && '" + tool + "' " + arguments + " 2>'" + errPath + "'";
        ToolRun result;
        FILE* p = popen(command.c_str(), "r");
        if (!p)
            return result;
        char buffer[4096];
        size_t n;
        // Standard output is drained to end of file before pclose, so the tool never stalls on a
        // full pipe.
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            result.out.append(buffer, n);
        int status = pclose(p);
        // A signal or other abnormal end becomes -1, which no test expects as an exit code.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FILE* e = fopen(errPath.c_str(), "rb");
        if (e) {
            while ((n = fread(buffer, 1, sizeof buffer, e)) > 0)
                result.err.append(buffer, n);
            fclose(e);
        }
        // The captured stderr is deleted so it is not seen by the next run in the same test.
        std::filesystem::remove(errPath);
        return result;
    }

    // The picture written with -o, decoded.
    bool read_output(const std::string& name, Picture* pic)
    {
        FILE* f = fopen((dir + "/" + name).c_str(), "rb");
        if (!f)
            return false;
        std::vector<uint8_t> bytes;
        uint8_t buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(f);
        // Only a decode result of 1 counts as success; on success the caller owns pic and must
        // picture_free it.
        return picture_decode(bytes.data(), (uint32_t)bytes.size(), pic) == 1;
    }

    std::string dir;
};

// Top rows one colour, bottom rows another, channels all different, so that a flip, a
// swapped channel or a lost alpha shows.
TestImage two_bands(int width, int height, bool alpha)
{
    // Every pixel is overwritten below, so only the size and the alpha flag of this solid image
    // matter. With height 4, rows 0 and 1 form the top band and rows 2 and 3 the bottom band.
    TestImage image = test_image_solid(width, height, 0, 0, 0, 255, alpha);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            if (y < height / 2)
                image.set(x, y, 200, 30, 40, alpha ? 128 : 255);
            else
                image.set(x, y, 20, 60, 220, 255);
        }
    return image;
}

void expect_pixel(const Picture& pic, int x, int y, int r, int g, int b, int a, const char* what)
{
    // Pixels are four bytes each, RGBA, row after row with no padding: in an 8-wide picture, (7,3)
    // starts at byte (3*8+7)*4 = 124.
    const uint8_t* p = pic.pixels + ((size_t)y * pic.width + x) * 4;
    EXPECT_EQ(p[0], r) << what << " at " << x << "," << y;
    EXPECT_EQ(p[1], g) << what << " at " << x << "," << y;
    EXPECT_EQ(p[2], b) << what << " at " << x << "," << y;
    EXPECT_EQ(p[3], a) << what << " at " << x << "," << y;
}

TEST_F(InspectPicture, ATextureIsRoundedUpToPowersOfTwoWithItsMipChain)
{
    // 8x4 is already a power of two each way: the top level is the picture, texel for texel.
    ASSERT_TRUE(test_png_write(dir + "/data/hearts/sprite.png", two_bands(8, 4, true)));
    // The name is given as hearts/sprite.png although the file sits under data/, so the tool must
    // look in the show's data directory.
    ToolRun r = run("picture hearts/sprite.png -o top.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("picture: hearts/sprite.png, PNG, 8 x 4, alpha, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bytes from the show's data (data.dat, then data/)\n"), std::string::npos) << r.out;
    // Levels halve each side, down to 1, until both reach 1. The larger side, 8, sets the count:
    // 8, 4, 2, 1 gives four levels.
    EXPECT_NE(r.out.find("\ntexture: 8 x 4, A8R8G8B8, managed pool, 4 levels: 8x4 4x2 2x1 1x1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nwritten: top.png (the top level)\n"), std::string::npos) << r.out;
    Picture top;
    ASSERT_TRUE(read_output("top.png", &top));
    EXPECT_EQ(top.width, 8);
    EXPECT_EQ(top.height, 4);
    EXPECT_EQ(top.hasAlpha, 1);
    for (int x : {0, 7}) {
        expect_pixel(top, x, 0, 200, 30, 40, 128, "top band");
        expect_pixel(top, x, 3, 20, 60, 220, 255, "bottom band");
    }
    picture_free(&top);

    // 5x3 becomes 8x4; an opaque picture becomes X8R8G8B8 and is written without alpha.
    ASSERT_TRUE(test_png_write(dir + "/odd.png", test_image_solid(5, 3, 10, 250, 90)));
    // odd.png sits in the working directory and not under data/, so it is read from the file
    // itself. Each side goes up to the next power of two: 5 becomes 8 and 3 becomes 4.
    r = run("picture odd.png -o odd_top.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("picture: odd.png, PNG, 5 x 3, no alpha, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bytes from the file itself\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntexture: 8 x 4, X8R8G8B8, managed pool, 4 levels: 8x4 4x2 2x1 1x1\n"),
              std::string::npos)
        << r.out;
    ASSERT_TRUE(read_output("odd_top.png", &top));
    EXPECT_EQ(top.width, 8);
    EXPECT_EQ(top.height, 4);
    EXPECT_EQ(top.hasAlpha, 0);
    // The corner texel keeps the single colour whatever resampling filled the 8x4 texture.
    expect_pixel(top, 7, 3, 10, 250, 90, 255, "a flat picture stays flat");
    picture_free(&top);
}

TEST_F(InspectPicture, AFullScreenPictureIsScaledTo640x480InOneLevel)
{
    ASSERT_TRUE(test_png_write(dir + "/screen.png", two_bands(320, 240, false)));
    // An absolute path works too, and it is echoed back in the report as given.
    ToolRun r = run("picture " + dir + "/screen.png --full-screen -o shown.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("picture: " + dir + "/screen.png, PNG, 320 x 240, no alpha, "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\ntexture: 640 x 480, X8R8G8B8, default pool, 1 level\n"), std::string::npos) << r.out;
    Picture shown;
    ASSERT_TRUE(read_output("shown.png", &shown));
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 480);
    EXPECT_EQ(shown.hasAlpha, 0);
    // Away from the band edge the tent filter only sees one colour.
    for (int x : {0, 320, 639}) {
        expect_pixel(shown, x, 0, 200, 30, 40, 255, "top band");
        expect_pixel(shown, x, 200, 200, 30, 40, 255, "top band");
        expect_pixel(shown, x, 280, 20, 60, 220, 255, "bottom band");
        expect_pixel(shown, x, 479, 20, 60, 220, 255, "bottom band");
    }
    picture_free(&shown);

    // Without --full-screen the same file is a 512x256 texture with ten levels.
    r = run("picture screen.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\ntexture: 512 x 256, X8R8G8B8, managed pool, 10 levels: 512x256 "), std::string::npos)
        << r.out;
}

// What the show would load wins over a file of the same name in the working directory.
TEST_F(InspectPicture, TheShowsDataComesFirst)
{
    // The same name exists twice: blue in the working directory and red inside data.dat. The red
    // pixel read back shows that the archive won.
    ASSERT_TRUE(test_png_write(dir + "/title.png", test_image_solid(4, 4, 0, 0, 255)));
    std::vector<uint8_t> red = test_png_encode(test_image_solid(4, 4, 255, 0, 0));
    ASSERT_TRUE(test_file_write(dir + "/data.dat", archive_of({stored("title.png", red)})));
    ToolRun r = run("picture title.png -o seen.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("bytes from the show's data"), std::string::npos) << r.out;
    Picture seen;
    ASSERT_TRUE(read_output("seen.png", &seen));
    expect_pixel(seen, 0, 0, 255, 0, 0, 255, "the archive's picture");
    picture_free(&seen);
}

TEST_F(InspectPicture, APictureThatDoesNotLoadExitsOneWithTheReason)
{
    // The 8-byte PNG signature plus the 17 characters after it make the 25 bytes quoted in the
    // message.
    ASSERT_TRUE(test_file_write(dir + "/data/broken.png", text_bytes("\x89PNG\r\n\x1a\n but nothing else")));
    ToolRun r = run("picture broken.png -o never.png");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\"broken.png\" (25 bytes, PNG) does not load"), std::string::npos) << r.err;
    // When loading fails, no output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.png"));

    r = run("picture missing.png");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no picture \"missing.png\""), std::string::npos) << r.err;

    // A directory named like a picture is refused, not read.
    std::filesystem::create_directories(dir + "/data/folder.png");
    EXPECT_EQ(run("picture folder.png").exitCode, 1);

    // A picture that loads but cannot be written out.
    ASSERT_TRUE(test_png_write(dir + "/fine.png", test_image_solid(2, 2, 1, 2, 3)));
    // The picture itself loads; only the output's parent directories are missing.
    r = run("picture fine.png -o no/such/dir/out.png");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write no/such/dir/out.png"), std::string::npos) << r.err;

    // Help prints usage to standard output and exits 0. Usage mistakes exit 2: no file, a misspelt
    // option, a second file, or -o with no name.
    r = run("picture --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "usage: plenivar-inspect picture FILE [--full-screen] [-o OUT.png]\n");
    EXPECT_EQ(run("picture").exitCode, 2);
    EXPECT_EQ(run("picture fine.png --fullscreen").exitCode, 2);
    EXPECT_EQ(run("picture fine.png other.png").exitCode, 2);
    EXPECT_EQ(run("picture fine.png -o").exitCode, 2);
}

}  // namespace
