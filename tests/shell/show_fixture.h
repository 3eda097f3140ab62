// Small show directories for the shell's tests: a data folder with tiny pictures and a
// module written by the test itself, and a way to run the show's executable in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ShowModule {
  int orders = 1;         // each order plays its own pattern
  int rows = 16;          // rows of every pattern
  int speed = 1;          // ticks per row
  int bpm = 250;
  std::vector<int> syncRows;  // an E8x effect on these rows of every pattern (order-local)
};

// A fresh empty directory under the system's temporary folder; removed by remove_tree.
std::string make_temp_dir(void);
void remove_tree(const std::string& dir);

// A test that works in a fresh temporary directory, removed after it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { remove_tree(dir); }
  std::string dir;
};

// Writes a w x h RGB PNG filled with one colour.
bool write_png(const std::string& path, int w, int h, unsigned rgb);
bool write_module(const std::string& path, const ShowModule& module);
bool write_file(const std::string& path, const std::string& bytes);

// The two small scenes the fixtures write, each a square of two triangles (material
// colours below, no texture) in the x-z plane at the origin, seen from camera 0 at
// (0, 10, 0) looking down -y, lit by one light, moving along x with the scene's time
// (x = time over a loop of 0 to 4) so that frames at different times differ.
struct ShowScene {
  const char* path;          // under data/
  unsigned clearRgb;         // clear colour, 0xRRGGBB
  float diffuse[3];          // material diffuse, r, g, b
};
extern const ShowScene kShowScaliheart;  // "scaliheart/scaliheart.zqs"
extern const ShowScene kShowHeartcube;   // "heartcube/heartcube.zqs"
bool write_show_scene(const std::string& dataDir, const ShowScene& scene);

// Fills dir/data with the module, the ten pictures and the two scenes the show loads,
// leaving out any file named in skip (a scene by its path, e.g. "heartcube/heartcube.zqs").
bool make_show_data(const std::string& dir, const ShowModule& module, const std::vector<std::string>& skip = {});

struct RunResult {
  int exitCode = -1;       // -1: did not exit normally
  std::string standardError;
  std::string standardOutput;
  bool timedOut = false;   // killed by run_show_within's limit
};

// Runs the show's executable in dir with args (none by default); env holds NAME=value
// settings added to (or, with an empty value after "=", removing from) the test's
// environment.
RunResult run_show(const std::string& dir, const std::vector<std::string>& env = {},
                   const std::vector<std::string>& args = {});

// The same, started in the background: wait_show then collects the result.
struct RunningShow {
  int pid = -1;
  std::string errPath;
  std::string outPath;
};
RunningShow start_show(const std::string& dir, const std::vector<std::string>& env = {},
                       const std::vector<std::string>& args = {});
RunResult wait_show(RunningShow* show);
// run_show for cases that could hang: a show still running after seconds is
// killed and reported with timedOut set.
RunResult run_show_within(const std::string& dir, double seconds, const std::vector<std::string>& env = {});
// Waits (up to a few seconds) until the running show handles the signal itself.
bool wait_until_show_catches(const RunningShow& show, int signal);
