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
