// plenivar-capture run as a program: on a small show the test writes (a module with
// syncs on known rows, one-colour pictures) and on the show's generated data. The frame
// log is checked against the sync positions the module player reports on its own,
// the pictures against the colours of the parts, the sound against the module's length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/music/modplayer.h"
#include "tests/shell/show_fixture.h"

extern char** environ;

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs plenivar-capture in dir; env entries NAME=value replace the test's own.
ToolRun run_capture(const std::string& dir, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) {
  ToolRun run;
  const char* binary = getenv("PLENIVAR_BINARY_DIR");
  std::string program = std::string(binary ? binary : ".") + "/bin/plenivar-capture";
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> settings;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    bool replaced = false;
    for (const std::string& change : env) replaced |= s.compare(0, change.find('=') + 1, change, 0, change.find('=') + 1) == 0;
    if (!replaced) settings.push_back(s);
  }
  settings.insert(settings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& s : settings) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = read_all(outPath);
  run.err = read_all(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

struct LogRow {
  uint64_t frame;
  double seconds;
  uint32_t order;
  double row;
  double musicTime;
  int32_t part;
};

// Reads frames.csv, checking its header and that every line has the six fields.
std::vector<LogRow> read_log(const std::string& path) {
  std::vector<LogRow> rows;
  std::ifstream in(path);
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "frame,seconds,order,row,music_time,part_index");
  while (std::getline(in, line)) {
    LogRow r;
    unsigned long long frame = 0;
    int used = 0;
    int fields = sscanf(line.c_str(), "%llu,%lf,%u,%lf,%lf,%d%n", &frame, &r.seconds, &r.order, &r.row,
                        &r.musicTime, &r.part, &used);
    EXPECT_EQ(fields, 6) << line;
    EXPECT_EQ((size_t)used, line.size()) << line;
    r.frame = frame;
    rows.push_back(r);
  }
  return rows;
}

// What the module player itself says of a module: where its syncs sit and how long it
// plays, rendered offline in steps of 1/100 s.
struct ModuleFacts {
  std::vector<uint32_t> syncs;  // order | row << 16 of every sync heard
  uint64_t endSample = 0;       // the first step end at which the music no longer plays
};

std::vector<uint32_t>* recording = nullptr;
void record_sync(uint32_t, uint32_t position, uint32_t) { recording->push_back(position); }

ModuleFacts module_facts(const std::string& path) {
  ModuleFacts facts;
  std::string bytes = read_all(path);
  EXPECT_FALSE(bytes.empty()) << path;
  EXPECT_EQ(modplayer_init_offline(44100), 1);
  EXPECT_NE(modplayer_load(bytes.data(), (uint32_t)bytes.size(), 1), 0u);
  recording = &facts.syncs;
  EXPECT_NE(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 0, record_sync, 0), 0u);
  EXPECT_EQ(modplayer_play(0, 0, 1), 1);
  int16_t sound[441 * 2];
  while (modplayer_is_active() && facts.endSample < 44100ull * 3600) {
    modplayer_render(sound, 441);
    facts.endSample += 441;
  }
  modplayer_free_module();
  modplayer_shutdown();
  recording = nullptr;
  return facts;
}

// The part a frame must draw: one step for every sync on a row the frame has reached.
int32_t syncs_reached(const ModuleFacts& facts, uint32_t order, double row) {
  int32_t count = 0;
  for (uint32_t s : facts.syncs) {
    uint32_t syncOrder = s & 0xFFFFu, syncRow = s >> 16;
    if (syncOrder < order || (syncOrder == order && syncRow <= row)) ++count;
  }
  return count;
}

uint32_t wav_frames(const std::string& path) {
  std::string b = read_all(path);
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return UINT32_MAX;
  uint32_t bytes = (uint8_t)b[40] | (uint8_t)b[41] << 8 | (uint8_t)b[42] << 16 | (uint32_t)(uint8_t)b[43] << 24;
  EXPECT_EQ(b.size(), 44u + bytes) << path;
  return bytes / 4;
}

std::string frame_name(uint64_t frame) {
  char name[32];
  snprintf(name, sizeof name, "frame-%06llu.png", (unsigned long long)frame);
  return name;
}

// The centre pixel of a frame as 0xRRGGBB.
uint32_t centre_rgb(const std::string& path) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xFF000000u;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return 0xFF000000u;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  const uint8_t* p = &rgb[(240 * 640 + 320) * 3];
  return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
}

void expect_near_rgb(uint32_t actual, uint32_t expected, int tolerance, const std::string& what) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = (int)(actual >> shift & 0xFF), e = (int)(expected >> shift & 0xFF);
    EXPECT_LE(std::abs(a - e), tolerance) << what << std::hex << ": got " << actual << ", want " << expected;
  }
}

// A frame's pixels as R,G,B bytes; empty when it cannot be read.
std::vector<uint8_t> frame_rgb_sized(const std::string& path, uint32_t* width, uint32_t* height);
std::vector<uint8_t> frame_rgb(const std::string& path) {
  uint32_t width = 0, height = 0;
  return frame_rgb_sized(path, &width, &height);
}

// Pixels whose colour differs by more than a few steps in any channel.
int pixels_apart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int apart = 0;
  for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
    apart += std::abs(a[i] - b[i]) > 8 || std::abs(a[i + 1] - b[i + 1]) > 8 || std::abs(a[i + 2] - b[i + 2]) > 8;
  }
  return apart;
}

// Pixels away from the frame's most common colour: 0 for a blank frame.
int pixels_off_background(const std::vector<uint8_t>& rgb) {
  std::map<uint32_t, int> counts;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) ++counts[(uint32_t)rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]];
  int most = 0;
  for (const auto& c : counts) most = std::max(most, c.second);
  return (int)(rgb.size() / 3) - most;
}

// Checks what holds for every capture: one row per written frame in order, time
// moving forward, the part counter matching the syncs reached, the sound covering
// exactly the written frames.
void expect_consistent_capture(const std::string& out, const std::vector<LogRow>& rows, const ModuleFacts& facts,
                               uint32_t fps) {
  ASSERT_FALSE(rows.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    const LogRow& r = rows[i];
    SCOPED_TRACE("frame " + std::to_string(r.frame));
    if (i > 0) {
      ASSERT_EQ(r.frame, rows[i - 1].frame + 1);
      EXPECT_GT(r.seconds, rows[i - 1].seconds);
      EXPECT_GE(r.musicTime, rows[i - 1].musicTime);
      EXPECT_GE(r.part, rows[i - 1].part);
    }
    EXPECT_NEAR(r.seconds, std::llround(r.frame * 44100.0 / fps) / 44100.0, 1e-6);
    EXPECT_EQ(r.musicTime, r.order * 128.0 + r.row);
    EXPECT_EQ(r.part, syncs_reached(facts, r.order, r.row));
    EXPECT_TRUE(exists(out + "/" + frame_name(r.frame)));
  }
  EXPECT_FALSE(exists(out + "/" + frame_name(rows.front().frame - 1)));
  EXPECT_FALSE(exists(out + "/" + frame_name(rows.back().frame + 1)));
  const uint64_t first = std::llround(rows.front().frame * 44100.0 / fps);
  const uint64_t end = std::llround((rows.back().frame + 1) * 44100.0 / fps);
  EXPECT_EQ(wav_frames(out + "/sound.wav"), end - first);
}

class CaptureRunTest : public TempDirTest {};

// Five orders of 16 rows, two rows a frame at 100 fps (speed 2 at 250 bpm: 20 ms a
// row), syncs on rows 3 and 9 of every order: the part counter runs 0 to 10.
ShowModule small_show(void) {
  ShowModule module;
  module.orders = 5;
  module.rows = 16;
  module.speed = 2;
  module.bpm = 250;
  module.syncRows = {3, 9};
  return module;
}

// One colour for each picture the test looks for, far from white and from each other.
const uint32_t kAnnounce = 0x2050A0, kSlide0 = 0x30C040, kSlide3 = 0xD02060, kTheEnd = 0x102030;

bool make_small_show(const std::string& dir) {
  return make_show_data(dir, small_show()) && write_png(dir + "/data/announce.png", 16, 16, kAnnounce) &&
         write_png(dir + "/data/slide0.png", 16, 16, kSlide0) && write_png(dir + "/data/slide3.png", 16, 16, kSlide3) &&
         write_png(dir + "/data/the_end.png", 16, 16, kTheEnd);
}

TEST_F(CaptureRunTest, WholeSmallShowFollowsTheSyncsToTheMusicsEnd) {
  ASSERT_TRUE(make_small_show(dir));
  const ModuleFacts facts = module_facts(dir + "/data/q7z_inst.xm");
  ASSERT_EQ(facts.syncs.size(), 10u);
  EXPECT_EQ(facts.syncs[0], 3u << 16);        // order 0, row 3
  EXPECT_EQ(facts.syncs[9], 4u | 9u << 16);   // order 4, row 9

  ToolRun run = run_capture(dir, {"--out", "frames", "--fps", "100"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("frames drawn"), std::string::npos) << run.err;  // progress on standard error
  const std::string out = dir + "/frames";
  const std::vector<LogRow> rows = read_log(out + "/frames.csv");
  expect_consistent_capture(out, rows, facts, 100);
  if (HasFailure()) return;

  // Each picture shows the music at its own time: a row lasts 20 ms, an order 320 ms.
  for (const LogRow& r : rows) {
    if (r.seconds >= 1.6) break;  // the music's end
    EXPECT_EQ(r.order, (uint32_t)(r.seconds / 0.32 + 1e-9)) << "frame " << r.frame;
    EXPECT_NEAR(r.row, std::fmod(r.seconds + 1e-9, 0.32) / 0.02, 1.0 / 256) << "frame " << r.frame;
  }
  EXPECT_EQ(rows.front().frame, 0u);
  EXPECT_EQ(rows.front().part, 0);
  EXPECT_EQ(rows.front().musicTime, 0.0);
  // It ends with the music: the first frame drawn once the end was heard is the last.
  EXPECT_EQ(rows.back().part, 10);
  EXPECT_EQ(rows.back().order, 4u);
  EXPECT_GE(rows.back().seconds * 44100, (double)facts.endSample - 441);
  EXPECT_LT(rows[rows.size() - 2].seconds * 44100, (double)facts.endSample);
  // The sound: the module's length, to within the last frame or two.
  const uint32_t sound = wav_frames(out + "/sound.wav");
  EXPECT_GE(sound + 441, facts.endSample);
  EXPECT_LE(sound, facts.endSample + 2 * 441);

  // The pictures show the parts: the announcement at its fade (row / 128 over white),
  // a slide and the end picture at full strength.
  for (const LogRow& r : rows) {
    const std::string path = out + "/" + frame_name(r.frame);
    SCOPED_TRACE(path);
    if (r.part == 0 && r.frame == 2) {
      double alpha = r.row / 128.0;
      auto blend = [&](int shift) { return (uint32_t)std::lround(255 * (1 - alpha) + (kAnnounce >> shift & 0xFF) * alpha); };
      expect_near_rgb(centre_rgb(path), blend(16) << 16 | blend(8) << 8 | blend(0), 2, "announcement");
    }
    if (r.part == 6) expect_near_rgb(centre_rgb(path), kSlide0, 1, "slide0");
    if (r.part == 9) expect_near_rgb(centre_rgb(path), kSlide3, 1, "slide3");
    if (r.part == 10) expect_near_rgb(centre_rgb(path), kTheEnd, 1, "the end");
  }
}

TEST_F(CaptureRunTest, PartOfTheShowIsTheSameAsInTheFullRun) {
  ASSERT_TRUE(make_small_show(dir));
  ToolRun full = run_capture(dir, {"--out", "full", "--fps", "100"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  ToolRun again = run_capture(dir, {"--out", "again", "--fps", "100"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ToolRun part = run_capture(dir, {"--out", "part", "--fps", "100", "--from", "0.5", "--to", "1.2", "--wav",
                               "part.wav"});
  ASSERT_EQ(part.exitCode, 0) << part.err;

  const std::string fullLog = read_all(dir + "/full/frames.csv");
  EXPECT_EQ(read_all(dir + "/again/frames.csv"), fullLog);
  EXPECT_EQ(read_all(dir + "/again/sound.wav"), read_all(dir + "/full/sound.wav"));

  // Frames 50 to 119, each as in the full run; the log's lines and the sound too.
  const std::vector<LogRow> rows = read_log(dir + "/part/frames.csv");
  ASSERT_EQ(rows.size(), 70u);
  EXPECT_EQ(rows.front().frame, 50u);
  EXPECT_FALSE(exists(dir + "/part/sound.wav"));
  const std::string partLog = read_all(dir + "/part/frames.csv");
  const std::string header = "frame,seconds,order,row,music_time,part_index\n";
  const size_t from = fullLog.find("\n50,") + 1;
  ASSERT_NE(from, std::string::npos + 1);
  EXPECT_EQ(partLog, header + fullLog.substr(from, partLog.size() - header.size()));
  for (uint64_t frame = 0; frame < 130; ++frame) {
    const std::string name = frame_name(frame);
    const std::string fullFrame = read_all(dir + "/full/" + name);
    EXPECT_EQ(read_all(dir + "/again/" + name), fullFrame) << name;
    if (frame >= 50 && frame < 120) {
      EXPECT_EQ(read_all(dir + "/part/" + name), fullFrame) << name;
    } else {
      EXPECT_FALSE(exists(dir + "/part/" + name)) << name;
    }
  }
  const std::string fullSound = read_all(dir + "/full/sound.wav");
  const std::string partSound = read_all(dir + "/part.wav");
  ASSERT_EQ(partSound.size(), 44u + 70 * 441 * 4);
  EXPECT_EQ(partSound.substr(44), fullSound.substr(44 + 50 * 441 * 4, 70 * 441 * 4));
  EXPECT_NE(partSound.substr(44), std::string(70 * 441 * 4, '\0'));  // there is music in it
}

TEST_F(CaptureRunTest, BadInputAndMissingDataEndWithAMessage) {
  ToolRun help = run_capture(dir, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: plenivar-capture --out DIR"), std::string::npos) << help.out;

  ToolRun bad = run_capture(dir, {"--out", "frames", "--fps", "fast"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--fps wants a whole number"), std::string::npos) << bad.err;

  // No "data.dat" and no "data/": the show's own start-up message, and exit 1.
  ToolRun empty = run_capture(dir, {"--out", "frames"});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.err.find("plenivar-capture: som wierd error"), std::string::npos) << empty.err;

  // Data named with --data; --out still counts from the working directory.
  ASSERT_TRUE(make_small_show(dir + "/show"));
  ToolRun named = run_capture(dir, {"--out", "named", "--data", "show", "--fps", "10", "--to", "0.2"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(exists(dir + "/named/" + frame_name(1)));
  EXPECT_FALSE(exists(dir + "/show/named"));
  ToolRun nowhere = run_capture(dir, {"--out", "unmade", "--data", "nowhere"});
  EXPECT_EQ(nowhere.exitCode, 2);
  EXPECT_NE(nowhere.err.find("plenivar-capture: --data \"nowhere\" is not a directory"), std::string::npos)
      << nowhere.err;
  EXPECT_FALSE(exists(dir + "/unmade"));

  ASSERT_TRUE(make_small_show(dir));
  ASSERT_TRUE(write_file(dir + "/taken", "a file, not a directory"));
  ToolRun notDir = run_capture(dir, {"--out", "taken/frames"});
  EXPECT_EQ(notDir.exitCode, 1);
  EXPECT_NE(notDir.err.find("cannot make the directory \"taken/frames\""), std::string::npos) << notDir.err;

  // Asking for a video without ffmpeg fails at once, before any frame is made.
  ToolRun noFfmpeg = run_capture(dir, {"--out", "video", "--video", "show.mp4"}, {"PATH=" + dir + "/nowhere"});
  EXPECT_EQ(noFfmpeg.exitCode, 1);
  EXPECT_NE(noFfmpeg.err.find("--video needs ffmpeg"), std::string::npos) << noFfmpeg.err;
  EXPECT_FALSE(exists(dir + "/video"));

  // A start past the music's end writes no frame, and says so.
  ToolRun late = run_capture(dir, {"--out", "late", "--from", "60", "--fps", "10"});
  EXPECT_EQ(late.exitCode, 1);
  EXPECT_NE(late.err.find("no frame written"), std::string::npos) << late.err;
  EXPECT_FALSE(exists(dir + "/late/" + frame_name(600)));
}

// The same with the frame's size.
std::vector<uint8_t> frame_rgb_sized(const std::string& path, uint32_t* width, uint32_t* height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return rgb;
}

// At --scale 2 on a frame 3 pixels wider and 41 taller than the picture, the bars are
// 1 and 2 pixels wide left and right, 20 and 21 above and below, and black; the
// picture (a one-colour slide) fills the rest to its edges.
TEST_F(CaptureRunTest, FrameCentresTheScaledPictureBetweenBlackBars) {
  ASSERT_TRUE(make_small_show(dir));
  ToolRun run = run_capture(dir, {"--out", "frames", "--fps", "10", "--from", "1.0", "--to", "1.1", "--scale", "2",
                                  "--frame", "1283x1001"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<LogRow> rows = read_log(dir + "/frames/frames.csv");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].part, 6);  // slide0, one colour
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> rgb = frame_rgb_sized(dir + "/frames/" + frame_name(rows[0].frame), &width, &height);
  ASSERT_EQ(width, 1283u);
  ASSERT_EQ(height, 1001u);
  int wrong = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[((size_t)y * width + x) * 3];
      const uint32_t got = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
      const bool picture = x >= 1 && x < 1281 && y >= 20 && y < 980;
      const bool ok = picture ? std::abs((int)p[0] - (int)(kSlide0 >> 16)) <= 1 &&
                                    std::abs((int)p[1] - (int)(kSlide0 >> 8 & 0xFF)) <= 1 &&
                                    std::abs((int)p[2] - (int)(kSlide0 & 0xFF)) <= 1
                              : got == 0;
      if (!ok && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(CaptureRunTest, BadScaleMultisamplingAndFrameValuesExitTwo) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--scale", "0"}, "plenivar-capture: --scale wants 1 to 4 or auto, not \"0\"\n"},
      {{"--scale", "9"}, "plenivar-capture: --scale wants 1 to 4 or auto, not \"9\"\n"},
      {{"--msaa", "3"}, "plenivar-capture: --msaa wants 2, 4 or 8 samples (1: none), not \"3\"\n"},
      {{"--frame", "100x100"}, "plenivar-capture: --frame 100x100 is smaller than the picture (640x480 at --scale 1)\n"},
      {{"--scale", "3", "--frame", "1920x1080"},
       "plenivar-capture: --frame 1920x1080 is smaller than the picture (1920x1440 at --scale 3)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--out", "frames"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = run_capture(dir, args);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_EQ(run.err, c.message);
  }
  EXPECT_FALSE(exists(dir + "/frames"));
}

TEST_F(CaptureRunTest, VideoWithTheSoundWhenFfmpegIsThere) {
  if (!exists("/usr/bin/ffmpeg") || !exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg here";
  ASSERT_TRUE(make_small_show(dir));
  ToolRun run = run_capture(dir, {"--out", "frames", "--fps", "25", "--from", "0.4", "--to", "1.2", "--video",
                              "show.mp4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(exists(dir + "/show.mp4"));

  const std::string probe = dir + "/probe.txt";
  const std::string command = "/usr/bin/ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
                              "-of csv=p=0 '" + dir + "/show.mp4' > '" + probe + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string streams = read_all(probe);
  EXPECT_NE(streams.find("video,20"), std::string::npos) << streams;  // frames 10 to 29
  EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

// The video takes the whole frame, bars and all, at the scale that fits it, also
// when the frames go straight to ffmpeg.
TEST_F(CaptureRunTest, VideoOfAFrameWithBarsWhenFfmpegIsThere) {
  if (!exists("/usr/bin/ffmpeg") || !exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg here";
  ASSERT_TRUE(make_small_show(dir));
  ToolRun run = run_capture(dir, {"--fps", "10", "--from", "1.0", "--to", "1.3", "--scale", "auto",
                                  "--frame", "1920x1080", "--video", "show.mp4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("1920x1080 (picture 1280x960)"), std::string::npos) << run.err;
  const std::string probe = dir + "/probe.txt";
  const std::string command = "/usr/bin/ffprobe -v error -select_streams v -show_entries stream=width,height "
                              "-of csv=p=0 '" + dir + "/show.mp4' > '" + probe + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(read_all(probe), "1920,1080\n");
}

// Without --out the frames go straight to ffmpeg: a video with its sound, and not one
// PNG file or frame log anywhere.
TEST_F(CaptureRunTest, VideoWithoutOutWritesNoFrameFiles) {
  if (!exists("/usr/bin/ffmpeg") || !exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg here";
  ASSERT_TRUE(make_small_show(dir));
  ToolRun run = run_capture(dir, {"--fps", "25", "--from", "0.4", "--to", "1.2", "--video", "piped.mp4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(exists(dir + "/piped.mp4"));
  EXPECT_NE(run.err.find("frames/s"), std::string::npos) << run.err;  // the progress line
  EXPECT_NE(run.err.find(" left"), std::string::npos) << run.err;

  const std::string probe = dir + "/probe.txt";
  const std::string command = "/usr/bin/ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
                              "-of csv=p=0 '" + dir + "/piped.mp4' > '" + probe + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string streams = read_all(probe);
  EXPECT_NE(streams.find("video,20"), std::string::npos) << streams;  // frames 10 to 29
  EXPECT_NE(streams.find("audio"), std::string::npos) << streams;

  const std::string listing = dir + "/listing.txt";
  // The show's own pictures lie under data/; nothing else may be a frame.
  ASSERT_EQ(system(("find '" + dir + "' -path '" + dir + "/data' -prune -o \\( -name '*.png' -o -name 'frames.csv' -o "
                    "-name '*.wav' \\) -print > '" + listing + "'").c_str()),
            0);
  EXPECT_EQ(read_all(listing), "");
}

// The show's own data as the build generates it (skipped where it was not generated):
// the whole show at one frame a second walks the parts 0 to 10, one step at each
// order that holds a sync, and its sound lasts as long as the module.
TEST_F(CaptureRunTest, GeneratedShowWalksEveryPart) {
  const char* binary = getenv("PLENIVAR_BINARY_DIR");
  const std::string show = std::string(binary ? binary : ".") + "/show";
  if (!exists(show + "/data/q7z_inst.xm")) GTEST_SKIP() << "no generated show data in " << show;
  const ModuleFacts facts = module_facts(show + "/data/q7z_inst.xm");
  ASSERT_EQ(facts.syncs.size(), 10u);

  // One frame a second keeps the test short; PLENIVAR_SHOW_FPS=10 (or more) runs the
  // same checks on a denser capture.
  const char* fpsSetting = getenv("PLENIVAR_SHOW_FPS");
  const uint32_t fps = fpsSetting && atoi(fpsSetting) > 0 ? (uint32_t)atoi(fpsSetting) : 1;
  const std::string out = dir + "/frames";
  ToolRun run = run_capture(show, {"--out", out, "--fps", std::to_string(fps)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<LogRow> rows = read_log(out + "/frames.csv");
  expect_consistent_capture(out, rows, facts, fps);
  if (HasFailure()) return;

  std::vector<int32_t> parts;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].part != rows[i - 1].part) {
      parts.push_back(rows[i].part);
      if (i > 0) {
        // The step lands in the order of the sync that made it.
        EXPECT_EQ(rows[i].order, facts.syncs[rows[i].part - 1] & 0xFFFFu) << "frame " << rows[i].frame;
      }
    }
  }
  EXPECT_EQ(parts, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // The scene parts show their scenes: no frame of parts 1 to 5 is blank, and from one
  // frame to the next the picture changes (the scenes and the clouds' camera move), so
  // no two neighbouring frames of a part are the same.
  for (int32_t part = 1; part <= 5; ++part) {
    SCOPED_TRACE("part " + std::to_string(part));
    std::vector<uint8_t> previous;
    int frames = 0;
    for (const LogRow& r : rows) {
      if (r.part != part) continue;
      const std::vector<uint8_t> rgb = frame_rgb(out + "/" + frame_name(r.frame));
      ASSERT_EQ(rgb.size(), 640u * 480 * 3) << r.frame;
      EXPECT_GT(pixels_off_background(rgb), 640 * 480 / 20) << "frame " << r.frame << " is (nearly) blank";
      if (!previous.empty()) {
        EXPECT_GT(pixels_apart(previous, rgb), 640 * 480 / 50 / (int)fps) << "frame " << r.frame << " hardly moved";
      }
      previous = rgb;
      ++frames;
    }
    EXPECT_GE(frames, 2);
  }
  const uint32_t sound = wav_frames(out + "/sound.wav");
  EXPECT_GE(sound + 441, facts.endSample);
  EXPECT_LE(sound, facts.endSample + 2 * 44100 / fps);
}

}  // namespace
