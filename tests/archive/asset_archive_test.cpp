// asset_load looks in the archive "data.dat" before the data directory.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include "assets/asset_file.h"
#include "tests/archive/rar_builder.h"

static void write_file(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

static Bytes load(const char* name)
{
    AssetFile* file = asset_load(name);
    if (!file)
        return text_bytes("(null)");
    Bytes bytes(file->data, file->data + file->size);
    EXPECT_EQ(file->readPosition, 0u);
    asset_free(file);
    return bytes;
}

// Runs in a fresh working directory holding data.dat and data/.
class AssetArchive : public ::testing::Test {
protected:
    char saved[4096];
    std::string dir;

    void SetUp() override
    {
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        char name[] = "/tmp/asset_archive_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        mkdir("data", 0755);
        mkdir("data/heartcube", 0755);
    }

    void TearDown() override
    {
        unlink("data.dat");
        unlink("data/heartcube/heartcube.zqs");
        unlink("data/only.txt");
        unlink("data/broken.bin");
        rmdir("data/heartcube");
        rmdir("data");
        EXPECT_EQ(chdir(saved), 0);
        rmdir(dir.c_str());
    }
};

TEST_F(AssetArchive, ArchiveMemberWinsOverTheDataDirectory)
{
    Member broken = stored("broken.bin", text_bytes("archive copy, bad crc"));
    broken.dataCrc ^= 1;
    write_file("data.dat", archive_of({stored("HEARTCUBE\\heartcube.zqs", text_bytes("from the archive")),
                                      stored("empty.txt", Bytes()), broken}));
    write_file("data/heartcube/heartcube.zqs", text_bytes("from the directory"));
    write_file("data/only.txt", text_bytes("only in the directory"));
    write_file("data/broken.bin", text_bytes("directory copy"));

    EXPECT_EQ(load("heartcube/heartcube.zqs"), text_bytes("from the archive"));
    EXPECT_EQ(load("only.txt"), text_bytes("only in the directory"));
    EXPECT_EQ(load("broken.bin"), text_bytes("directory copy")); // a member that fails falls through
    EXPECT_EQ(load("empty.txt"), Bytes());
    EXPECT_EQ(load("missing.txt"), text_bytes("(null)"));

    unlink("data.dat");
    EXPECT_EQ(load("heartcube/heartcube.zqs"), text_bytes("from the directory"));
}

// With a data folder set, "data.dat" and "data/" are looked up there, in the
// same order, and the working directory's own are not looked at.
TEST_F(AssetArchive, DataFolderElsewhereIsSearchedInTheSameOrder)
{
    write_file("data.dat", archive_of({stored("a.txt", text_bytes("working directory archive"))}));
    write_file("data/only.txt", text_bytes("working directory folder"));
    mkdir("elsewhere", 0755);
    mkdir("elsewhere/data", 0755);
    write_file("elsewhere/data.dat", archive_of({stored("a.txt", text_bytes("elsewhere archive"))}));
    write_file("elsewhere/data/a.txt", text_bytes("elsewhere folder"));
    write_file("elsewhere/data/b.txt", text_bytes("elsewhere folder b"));

    const std::string absolute = dir + "/elsewhere/";
    for (const char* root : {"elsewhere", absolute.c_str()}) {
        ASSERT_EQ(asset_set_root(root), 1) << root;
        EXPECT_EQ(load("a.txt"), text_bytes("elsewhere archive")) << root;
        EXPECT_EQ(load("b.txt"), text_bytes("elsewhere folder b")) << root;
        EXPECT_EQ(load("only.txt"), text_bytes("(null)")) << root;
    }
    EXPECT_STREQ(asset_root(), (dir + "/elsewhere").c_str()) << "the trailing / is dropped";
    // Without its archive, the folder's data/ answers.
    unlink("elsewhere/data.dat");
    EXPECT_EQ(load("a.txt"), text_bytes("elsewhere folder"));
    // A path too long to keep changes nothing.
    EXPECT_EQ(asset_set_root(std::string(5000, 'x').c_str()), 0);
    EXPECT_EQ(load("b.txt"), text_bytes("elsewhere folder b"));

    ASSERT_EQ(asset_set_root(nullptr), 1);
    EXPECT_STREQ(asset_root(), "");
    EXPECT_EQ(load("a.txt"), text_bytes("working directory archive"));
    EXPECT_EQ(load("only.txt"), text_bytes("working directory folder"));
    unlink("elsewhere/data/a.txt");
    unlink("elsewhere/data/b.txt");
    rmdir("elsewhere/data");
    rmdir("elsewhere");
}

// The memory file answers for its one name before anything on disk; other
// names are looked up as usual, and each load is a copy of its own.
TEST_F(AssetArchive, MemoryFileAnswersForItsNameOnly)
{
    write_file("data.dat", archive_of({stored("m.bin", text_bytes("archive"))}));
    write_file("data/other.txt", text_bytes("folder"));
    const uint8_t bytes[3] = {1, 0, 2};
    asset_set_memory_file("m.bin", bytes, 3);
    AssetFile* first = asset_load("m.bin");
    AssetFile* second = asset_load("m.bin");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Bytes(first->data, first->data + first->size), Bytes({1, 0, 2}));
    EXPECT_NE(first->data, second->data);
    EXPECT_NE(first->data, bytes);
    asset_free(first);
    asset_free(second);
    EXPECT_EQ(load("other.txt"), text_bytes("folder"));
    // A safe name only: the memory file never widens what a name may reach.
    asset_set_memory_file("../m.bin", bytes, 3);
    EXPECT_EQ(load("../m.bin"), text_bytes("(null)"));
    asset_set_memory_file("empty", bytes, 0);
    EXPECT_EQ(load("empty"), Bytes());
    asset_set_memory_file(nullptr, nullptr, 0);
    EXPECT_EQ(load("m.bin"), text_bytes("archive"));
}
