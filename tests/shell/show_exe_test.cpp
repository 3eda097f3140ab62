// The show's executable run in a directory with a fault arranged: exit code 1 and
// exactly its message (on standard error, since no display can show a box here); and
// a run that plays a short module to its end and exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/shell/show_fixture.h"
#include "tools/audiosync/pulse_server.h"

namespace {

struct FatalCase {
  const char* what;
  std::function<bool(const std::string& dir)> arrange;
  std::vector<std::string> env;
  const char* message;
};

class ShowDir : public TempDirTest {};

TEST_F(ShowDir, EveryReachableStartUpFaultEndsWithItsMessage) {
  ShowModule module;
  const FatalCase cases[] = {
      {"no module", [&](const std::string& d) { return make_show_data(d, module, {"q7z_inst.xm"}); }, {},
       "som wierd error"},
      {"nothing at all", [](const std::string&) { return true; }, {}, "som wierd error"},
      {"a module that does not load",
       [&](const std::string& d) {
         return make_show_data(d, module, {"q7z_inst.xm"}) &&
                write_file(d + "/data/q7z_inst.xm", "Extended Module: but nothing after that");
       },
       {}, "yo mama!"},
      {"no usable display", [&](const std::string& d) { return make_show_data(d, module); },
       {"SDL_VIDEODRIVER=no-such-video"}, "failed to initialize Direct3D9"},
      {"a display without OpenGL", [&](const std::string& d) { return make_show_data(d, module); },
       {"SDL_VIDEODRIVER=dummy"}, "failed to initialize Direct3D9"},
      {"no audio output", [&](const std::string& d) { return make_show_data(d, module); },
       {"SDL_AUDIODRIVER=no-such-audio"}, "mothafucka"},
      {"slide3.png missing", [&](const std::string& d) { return make_show_data(d, module, {"slide3.png"}); }, {},
       "shjit!"},
      {"the particle sprite missing",
       [&](const std::string& d) { return make_show_data(d, module, {"hjertepartikkel.png"}); }, {}, "shjit!"},
      {"a picture that does not decode",
       [&](const std::string& d) {
         return make_show_data(d, module) && write_file(d + "/data/title.png", "\x89PNG\r\n\x1a\n broken");
       },
       {}, "shjit!"},
  };
  for (const FatalCase& c : cases) {
    std::string caseDir = dir + "/" + std::to_string(&c - cases);
    ASSERT_TRUE(c.arrange(caseDir)) << c.what;
    std::filesystem::create_directories(caseDir);
    RunResult run = run_show(caseDir, c.env);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(run.standardError, std::string(c.message) + "\n") << c.what;
  }
}

TEST_F(ShowDir, PlaysAShortModuleToItsEndAndExitsZero) {
  ShowModule module;
  module.orders = 2;
  module.rows = 8;
  module.syncRows = {4};
  ASSERT_TRUE(make_show_data(dir, module));
  RunResult run = run_show(dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
}

// With a sound server and no SDL driver named, the music goes to the server: a
// private PulseAudio with a null sink (skipped where pulseaudio cannot start).
TEST_F(ShowDir, PlaysToItsEndThroughASoundServer) {
  PulseServer server;
  const char* why = "";
  if (!pulse_server_start(&server, 44100, &why)) GTEST_SKIP() << "no PulseAudio server here: " << why;
  ShowModule module;
  module.orders = 2;
  module.rows = 8;
  module.syncRows = {4};
  RunResult run;
  if (make_show_data(dir, module)) run = run_show(dir, {"SDL_AUDIODRIVER="});
  pulse_server_stop(&server);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
}

// A pipe, directory or device where the archive or a data file should be is
// "not found", decided at once: a named pipe nobody writes to used to hang
// the show beyond even Ctrl+C.
TEST_F(ShowDir, NonRegularFilesAreNotFoundAndNeverWaitedOn) {
  ShowModule module;
  module.orders = 2;
  module.rows = 8;
  struct Case {
    const char* what;
    const char* path;  // under the show's directory
    std::function<int(const std::string& path)> make;
    int exitCode;
    const char* message;
  } cases[] = {
      {"pipe as the archive", "data.dat", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, 0, ""},
      {"directory as the archive", "data.dat", [](const std::string& p) { return mkdir(p.c_str(), 0755); }, 0, ""},
      {"device as the archive", "data.dat", [](const std::string& p) { return symlink("/dev/zero", p.c_str()); },
       0, ""},
      {"pipe as a picture", "data/title.png", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, 1,
       "shjit!\n"},
      {"directory as a picture", "data/title.png", [](const std::string& p) { return mkdir(p.c_str(), 0755); },
       1, "shjit!\n"},
      {"device as a picture", "data/title.png",
       [](const std::string& p) { return symlink("/dev/null", p.c_str()); }, 1, "shjit!\n"},
      {"pipe as the module", "data/q7z_inst.xm", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, 1,
       "som wierd error\n"},
  };
  for (const Case& c : cases) {
    std::string caseDir = dir + "/" + std::to_string(&c - cases);
    ASSERT_TRUE(make_show_data(caseDir, module, {std::filesystem::path(c.path).filename().string()})) << c.what;
    ASSERT_EQ(c.make(caseDir + "/" + c.path), 0) << c.what;
    RunResult run = run_show_within(caseDir, 60, {});
    EXPECT_FALSE(run.timedOut) << c.what;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(run.standardError, c.message) << c.what;
  }
}

// SDL turns an interrupt into its quit event: Ctrl+C ends the show like closing the window.
TEST_F(ShowDir, InterruptEndsTheShowNormally) {
  ShowModule module;
  module.orders = 4;
  module.rows = 64;
  module.speed = 31;
  module.bpm = 125;  // about a minute
  ASSERT_TRUE(make_show_data(dir, module));
  RunningShow show = start_show(dir);
  ASSERT_GT(show.pid, 0);
  bool caught = wait_until_show_catches(show, SIGINT);
  kill(show.pid, SIGINT);
  RunResult run = wait_show(&show);
  ASSERT_TRUE(caught);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
}

TEST_F(ShowDir, HelpAndVersionPrintAndExitWithoutStartingTheShow) {
  // No data at all: anything that started the show would fail with "som wierd error".
  RunResult help = run_show(dir, {}, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.standardError, "");
  EXPECT_EQ(help.standardOutput.rfind("usage: plenivar [--window] [--data DIR]\n", 0), 0u) << help.standardOutput;
  EXPECT_NE(help.standardOutput.find("--window"), std::string::npos);

  RunResult version = run_show(dir, {}, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.standardError, "");
  EXPECT_EQ(version.standardOutput, "plenivar " PLENIVAR_TEST_VERSION "\n");
}

TEST_F(ShowDir, AnUnknownArgumentPrintsTheUsageAndExitsTwo) {
  ShowModule module;
  ASSERT_TRUE(make_show_data(dir, module));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--fullscreen"}, {"--window", "extra"}, {"-w"}, {"window"}}) {
    RunResult run = run_show(dir, {}, args);
    EXPECT_EQ(run.exitCode, 2) << args.back();
    EXPECT_EQ(run.standardOutput, "") << args.back();
    EXPECT_EQ(run.standardError.rfind("plenivar: unknown argument \"" + args.back() + "\"\n", 0), 0u)
        << run.standardError;
    EXPECT_NE(run.standardError.find("usage: plenivar [--window] [--data DIR]\n"), std::string::npos) << args.back();
  }
}

// --data names the data folder; the working directory's own data then plays no part.
TEST_F(ShowDir, DataOptionNamesTheFolderAndRefusesOneWithoutData) {
  ShowModule module;
  module.orders = 2;
  module.rows = 8;
  ASSERT_TRUE(make_show_data(dir + "/show", module));
  // The working directory holds data that would fail at once.
  ASSERT_TRUE(make_show_data(dir + "/here", module, {"q7z_inst.xm"}));
  std::filesystem::create_directories(dir + "/empty");
  for (const std::string& data : {std::string("../show"), dir + "/show", dir + "/show/"}) {
    RunResult run = run_show(dir + "/here", {}, {"--data", data});
    EXPECT_EQ(run.exitCode, 0) << data;
    EXPECT_EQ(run.standardError, "") << data;
  }
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"--data", dir + "/missing"}, "plenivar: --data \"" + dir + "/missing\" is not a directory\n"},
      {{"--data", dir + "/empty"}, "plenivar: --data \"" + dir + "/empty\" holds neither \"data.dat\" nor \"data/\"\n"},
      {{"--data", dir + "/show/data/title.png"},
       "plenivar: --data \"" + dir + "/show/data/title.png\" is not a directory\n"},
      {{"--data"}, "plenivar: --data needs a directory\n"},
      {{"--data", ""}, "plenivar: --data needs a directory\n"},
  };
  for (const auto& r : refused) {
    RunResult run = run_show(dir + "/here", {}, r.args);
    EXPECT_EQ(run.exitCode, 2) << r.args.back();
    EXPECT_EQ(run.standardError.substr(0, r.message.size()), r.message) << run.standardError;
  }
}

TEST_F(ShowDir, InAWindowAShortModulePlaysToItsEndAndExitsZero) {
  ShowModule module;
  module.orders = 2;
  module.rows = 8;
  module.syncRows = {4};
  ASSERT_TRUE(make_show_data(dir, module));
  RunResult run = run_show(dir, {}, {"--window"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
  // The same faults end it the same way as in full screen.
  ASSERT_TRUE(write_file(dir + "/data/title.png", "\x89PNG\r\n\x1a\n broken"));
  run = run_show(dir, {}, {"--window"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError, "shjit!\n");
}

}  // namespace
