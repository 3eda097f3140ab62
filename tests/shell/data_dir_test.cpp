// Which folder the show takes its data from: an explicit one, else the working
// directory when it holds "data.dat" or "data/", else the first installed folder
// that does.
#include "shell/data_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "assets/asset_file.h"
#include "tests/shell/show_fixture.h"

namespace {

class DataDir : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    std::filesystem::create_directories(dir + "/work");
    ASSERT_EQ(chdir((dir + "/work").c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(previous), 0);
    asset_set_root(nullptr);
    TempDirTest::TearDown();
  }
  char previous[4096];
};

TEST_F(DataDir, WorkingDirectoryFirstThenTheInstalledFolders) {
  const std::string first = dir + "/first", second = dir + "/second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second + "/data");
  const char* installed[2] = {first.c_str(), second.c_str()};

  // Nothing here, nothing in the first folder: the second, which has data/.
  EXPECT_STREQ(data_dir_find(nullptr, installed, 2), second.c_str());
  // A "data" that is a file, or a "data.dat" that is a folder, is no data.
  ASSERT_TRUE(write_file(dir + "/work/data", "not a folder"));
  ASSERT_EQ(mkdir("data.dat", 0755), 0);
  EXPECT_STREQ(data_dir_find(nullptr, installed, 2), second.c_str());
  ASSERT_TRUE(write_file(first + "/data.dat", "an archive"));
  EXPECT_STREQ(data_dir_find(nullptr, installed, 2), first.c_str());
  // Data here wins over any installed folder, data.dat or data/ alike.
  std::filesystem::remove("data.dat");
  ASSERT_TRUE(write_file(dir + "/work/data.dat", "an archive"));
  EXPECT_STREQ(data_dir_find(nullptr, installed, 2), "");
  std::filesystem::remove("data.dat");
  std::filesystem::remove("data");
  ASSERT_EQ(mkdir("data", 0755), 0);
  EXPECT_STREQ(data_dir_find(nullptr, installed, 2), "");
  // An explicit folder wins over everything.
  EXPECT_STREQ(data_dir_find("/x", installed, 2), "/x");
  // Nowhere: null.
  std::filesystem::remove("data");
  EXPECT_EQ(data_dir_find(nullptr, installed, 0), nullptr);
}

TEST_F(DataDir, ChoosingSetsTheAssetLayersFolder) {
  ShowModule module;
  ASSERT_TRUE(make_show_data(dir + "/show", module));
  ASSERT_EQ(data_dir_choose((dir + "/show").c_str(), "test"), 1);
  EXPECT_EQ(asset_root(), dir + "/show");
  AssetFile* picture = asset_load("title.png");
  EXPECT_NE(picture, nullptr);
  asset_free(picture);
  // Refused folders leave it as it was.
  testing::internal::CaptureStderr();
  EXPECT_EQ(data_dir_choose((dir + "/missing").c_str(), "test"), 0);
  EXPECT_EQ(data_dir_choose(dir.c_str(), "test"), 0);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("test: --data \"" + dir + "/missing\" is not a directory"), std::string::npos) << errors;
  EXPECT_EQ(asset_root(), dir + "/show");
  // Data in the working directory: the working directory again.
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_EQ(data_dir_choose(nullptr, "test"), 1);
  EXPECT_STREQ(asset_root(), "");
}

}  // namespace
