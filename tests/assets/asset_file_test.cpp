#include "assets/asset_file.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// Each test runs in a fresh working directory with its own "data/" folder,
// and a "secret.txt" beside it that no data name may reach.
class AssetDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/plenivar-assets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
        ASSERT_EQ(mkdir("data", 0755), 0);
        write("secret.txt", "outside");
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(previous), 0);
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void write(const char* path, const std::string& bytes)
    {
        FILE* file = fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        fclose(file);
    }
    std::string root;
    char previous[4096];
};

// A file over caller-owned bytes, as asset_load would hand it out.
AssetFile memory_file(const void* bytes, uint32_t size, uint32_t position)
{
    AssetFile file;
    file.size = size;
    file.data = (uint8_t*)bytes;
    file.readPosition = position;
    return file;
}

TEST_F(AssetDirectory, LoadsWholeFileFromDataDirectory)
{
    ASSERT_EQ(mkdir("data/heartcube", 0755), 0);
    write("data/heartcube/heartcube.zqs", std::string("ZQS0\0\x01\x02", 7));
    AssetFile* file = asset_load("heartcube/heartcube.zqs");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 7u);
    EXPECT_EQ(file->readPosition, 0u);
    EXPECT_EQ(memcmp(file->data, "ZQS0\0\x01\x02", 7), 0);
    asset_free(file);

    // Nothing is cached: the same name read again sees the file as it is now.
    write("data/heartcube/heartcube.zqs", "ab");
    file = asset_load("heartcube/heartcube.zqs");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 2u);
    asset_free(file);
}

// A file read ahead answers every load of its name, ahead of the folder, until dropped.
TEST_F(AssetDirectory, KeptFileAnswersEveryLoadUntilDropped)
{
    ASSERT_EQ(mkdir("data/heartcube", 0755), 0);
    write("data/heartcube/heart.zqo", "on disk");
    static const char kKept[] = "kept bytes";
    uint8_t* bytes = (uint8_t*)malloc(sizeof kKept);
    ASSERT_NE(bytes, nullptr);
    memcpy(bytes, kKept, sizeof kKept);
    AssetFile* kept = (AssetFile*)malloc(sizeof(AssetFile));
    ASSERT_NE(kept, nullptr);
    *kept = memory_file(bytes, sizeof kKept, 0);
    ASSERT_EQ(asset_keep("HEARTCUBE\\Heart.zqo", kept), 1);

    // Four copies of one mesh: four loads, each a file of its own.
    AssetFile* loads[4] = {};
    for (AssetFile*& load : loads) {
        load = asset_load("heartcube/heart.zqo");
        ASSERT_NE(load, nullptr);
        ASSERT_EQ(load->size, sizeof kKept);
        EXPECT_EQ(memcmp(load->data, kKept, sizeof kKept), 0);
    }
    EXPECT_NE(loads[0]->data, loads[1]->data);
    loads[0]->data[0] = 'X';
    EXPECT_EQ(loads[3]->data[0], 'k');
    for (AssetFile* load : loads)
        asset_free(load);

    asset_drop_kept();
    AssetFile* file = asset_load("heartcube/heart.zqo");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string((const char*)file->data, file->size), "on disk");
    asset_free(file);
}

TEST_F(AssetDirectory, ZeroLengthFileLoadsAndReadsNothing)
{
    write("data/empty.bin", "");
    AssetFile* file = asset_load("empty.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 0u);
    uint8_t byte = 0x5A;
    EXPECT_EQ(asset_read(&byte, 1, 1, file), 0u);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(file->readPosition, 0u);
    asset_free(file);
}

TEST_F(AssetDirectory, NamesThatLoadNothing)
{
    ASSERT_EQ(mkdir("data/heartcube", 0755), 0);
    ASSERT_EQ(mkdir("data/sub", 0755), 0);
    write("data/sub/x.txt", "inner");
    const char* refused[] = {
        "",                       // empty reference
        "heartcube/",             // a directory, not a file
        "heartcube",              // same, without the separator
        "missing.png",            // in neither place
        "../secret.txt",          // climbs out of data/
        "sub/../../secret.txt",   // climbs out through a subfolder
        "sub\\..\\..\\secret.txt",
        "sub/..",                 // ".." as the last segment
        "sub/../sub/x.txt",       // any ".." segment is refused, even one that stays inside
        "/etc/hostname",          // absolute
        "\\etc\\hostname",
    };
    for (const char* name : refused) {
        AssetFile* file = asset_load(name);
        EXPECT_EQ(file, nullptr) << "name \"" << name << "\"";
        asset_free(file);
    }
    EXPECT_EQ(asset_load(nullptr), nullptr);
}

// Pipes, devices and directories are no data, in the archive's place or a
// file's: an ordinary "not found", decided without waiting on a pipe that
// nobody writes to (which would hang the show for good).
TEST_F(AssetDirectory, WhatIsNotARegularFileIsNotFound)
{
    alarm(20); // a blocking open ends the test instead of hanging it
    write("data/title.png", "picture bytes");
    struct Case {
        const char* what;
        std::function<int(const char*)> make;
    } cases[] = {
        {"named pipe", [](const char* path) { return mkfifo(path, 0600); }},
        {"directory", [](const char* path) { return mkdir(path, 0755); }},
        {"device", [](const char* path) { return symlink("/dev/zero", path); }},
        {"empty device", [](const char* path) { return symlink("/dev/null", path); }},
    };
    for (const Case& c : cases) {
        // In place of the archive: the data directory is used instead.
        ASSERT_EQ(c.make("data.dat"), 0) << c.what;
        AssetFile* file = asset_load("title.png");
        ASSERT_NE(file, nullptr) << c.what;
        EXPECT_EQ(std::string((const char*)file->data, file->size), "picture bytes") << c.what;
        asset_free(file);
        // In place of a data file: not found.
        ASSERT_EQ(c.make("data/slide1.png"), 0) << c.what;
        EXPECT_EQ(asset_load("slide1.png"), nullptr) << c.what;
        ASSERT_EQ(remove("data.dat"), 0);
        ASSERT_EQ(remove("data/slide1.png"), 0);
    }
    alarm(0);
}

TEST_F(AssetDirectory, DotsInsideANameAreNotASegment)
{
    write("data/..notes", "a");
    write("data/a..b.txt", "bb");
    AssetFile* first = asset_load("..notes");
    AssetFile* second = asset_load("a..b.txt");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->size, 1u);
    EXPECT_EQ(second->size, 2u);
    asset_free(first);
    asset_free(second);
}

TEST_F(AssetDirectory, NameTooLongForThePathBufferLoadsNothing)
{
    // "data/" + 250 characters = 255 fits the 256-byte buffer; one more does not.
    std::string fits(250, 'f');
    std::string tooLong(251, 'g');
    write(("data/" + fits).c_str(), "ok");
    write(("data/" + tooLong).c_str(), "no");
    AssetFile* file = asset_load(fits.c_str());
    ASSERT_NE(file, nullptr);
    asset_free(file);
    EXPECT_EQ(asset_load(tooLong.c_str()), nullptr);
}

TEST(AssetRead, WholeItemsLikeFread)
{
    struct Case {
        const char* what;
        uint32_t size;
        uint32_t position;
        uint32_t itemSize;
        uint32_t count;
        uint32_t expectedItems;
        uint32_t expectedPosition;
    };
    const Case cases[] = {
        {"count 0 changes nothing", 32, 4, 4, 0, 0, 4},
        {"3 bytes left, one 4-byte item", 32, 29, 4, 1, 0, 29},
        {"22 bytes left, ten 4-byte items", 32, 10, 4, 10, 5, 30},
        {"exact fit", 32, 0, 8, 4, 4, 32},
        {"at the end", 32, 32, 1, 1, 0, 32},
        {"record larger than the file", 32, 0, 33, 1, 0, 0},
        {"item size that would wrap a 32-bit sum", 32, 8, 0xFFFFFFFCu, 1, 0, 8},
    };
    uint8_t bytes[32];
    for (int i = 0; i < 32; i++)
        bytes[i] = (uint8_t)i;
    for (const Case& c : cases) {
        AssetFile file = memory_file(bytes, c.size, c.position);
        uint8_t dest[64];
        memset(dest, 0xEE, sizeof(dest));
        EXPECT_EQ(asset_read(dest, c.itemSize, c.count, &file), c.expectedItems) << c.what;
        EXPECT_EQ(file.readPosition, c.expectedPosition) << c.what;
        uint32_t copied = c.expectedItems * c.itemSize;
        for (uint32_t b = 0; b < copied; b++)
            EXPECT_EQ(dest[b], bytes[c.position + b]) << c.what << " byte " << b;
        // An item that does not fit is not copied in part.
        if (copied < sizeof(dest)) {
            EXPECT_EQ(dest[copied], 0xEE) << c.what;
        }
    }
}

TEST(AssetRead, StringsAdvancePastTheirTerminator)
{
    const char bytes[] = {'h', 'i', '\0', '\0', 'x', 'y'};
    AssetFile file = memory_file(bytes, sizeof(bytes), 0);

    char* first = asset_read_string(&file);
    EXPECT_STREQ(first, "hi");
    EXPECT_EQ(file.readPosition, 3u);
    char* second = asset_read_string(&file);
    EXPECT_STREQ(second, "");
    EXPECT_EQ(file.readPosition, 4u);
    // No terminator before the end: the rest comes back, nothing past the data is read.
    char* cut = asset_read_string(&file);
    EXPECT_STREQ(cut, "xy");
    EXPECT_EQ(file.readPosition, 6u);
    char* after = asset_read_string(&file);
    EXPECT_STREQ(after, "");
    EXPECT_EQ(file.readPosition, 6u);
    free(first);
    free(second);
    free(cut);
    free(after);
}

TEST(PathDirectory, PrefixUpToTheLastSeparator)
{
    const char* cases[][2] = {
        {"heartcube/heartcube.zqs", "heartcube/"},
        {"title.png", ""},
        {"heartcube/", "heartcube/"},
        {"", ""},
        {"a/b/c.zqo", "a/b/"},
        {"a/b\\c.zqm", "a/b\\"},
        {"a\\b/c.png", "a\\b/"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        char* directory = path_directory(c[0]);
        ASSERT_NE(directory, nullptr);
        EXPECT_STREQ(directory, c[1]) << "path \"" << c[0] << "\"";
        free(directory);
    }
}

}  // namespace
