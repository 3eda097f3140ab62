// The spine in process: start-up order and what it leaves in the texture table, the
// frame, the part counter against the offline player's clock, the ways the loop ends,
// and what the fatal exit releases.
#include "shell/demo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/particles.h"
#include "platform/display/display.h"
#include "platform/gfx/gfx.h"
#include "platform/music/modplayer.h"
#include "render/material.h"
#include "render/texture_table.h"
#include "tests/shell/show_fixture.h"

namespace {

// The capture tool's kind of host: an offscreen device and the offline player.
GfxDevice* offline_device = nullptr;

GfxDevice* offline_open(uint32_t format) {
  if (gfx_failed(gfx_device_create_offscreen(640, 480, format, &offline_device))) offline_device = nullptr;
  return offline_device;
}

void offline_close(void) {
  if (offline_device) gfx_release(reinterpret_cast<GfxObject*>(offline_device));
  offline_device = nullptr;
}

int offline_music(void) { return modplayer_init_offline(44100); }

// What is left once the fatal exit has released its part, for the death tests to see.
void offline_message(const char* text) {
  const TextureTable* table = texture_table_state();
  fprintf(stderr, "%s|textures %d|live %d\n", text, table->count, gfx_live_object_count());
}

const DemoHost kOfflineHost = {offline_open, offline_close, offline_music, offline_message, 0};
// The same, leaving the parts' warm-up for after the first frame, as the live hosts do.
const DemoHost kDeferringHost = {offline_open, offline_close, offline_music, offline_message, 1};

// The display keeps the GL driver loaded for the rest of the process once it has been
// up; bringing it up first keeps the offscreen devices of these tests from unloading
// the driver under what it still holds whenever the last of them goes.
class KeepGlLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    if (display_open_window("t", 640, 480, 0)) display_close_window();
  }
};
const ::testing::Environment* const kKeepGlLoaded = ::testing::AddGlobalTestEnvironment(new KeepGlLoaded);

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home = here;
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    PartIndex.store(0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(home.c_str()), 0);
    remove_tree(dir);
  }
  void enter(const ShowModule& module, const std::vector<std::string>& skip = {}) {
    ASSERT_TRUE(make_show_data(dir, module, skip));
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  std::string home;
  std::string dir;
};

// A death test's child runs in a directory of its own; it leaves nothing behind.
std::string child_dir;
void remove_child_dir(void) { remove_tree(child_dir); }
void remove_dir_at_exit(const std::string& dir) {
  child_dir = dir;
  atexit(remove_child_dir);
}

int32_t handle_of(const char* name) {
  const TextureTable* table = texture_table_state();
  for (int32_t i = 0; i < table->count; ++i) {
    if (strcmp(table->entries[i].name, name) == 0) return i;
  }
  return -1;
}

std::vector<uint8_t> read_back_buffer(void) {
  std::vector<uint8_t> pixels(640 * 480 * 4);
  EXPECT_FALSE(gfx_failed(gfx_surface_read_pixels(demo_back_buffer(), pixels.data())));
  return pixels;
}

uint32_t position_word(uint32_t order, uint32_t row, uint32_t fraction) {
  return order | ((row * 256u + fraction) << 16);
}

TEST_F(DemoTest, StartUpFillsTheTableInOrderAndShutdownReleasesEverything) {
  enter(ShowModule{});
  demo_startup(&kOfflineHost);
  ASSERT_NE(demo_device(), nullptr);
  ASSERT_NE(demo_back_buffer(), nullptr);

  // The blur's targets come first, then the show's, then the nine pictures in their
  // order, the sprite last: a missing "slide3.png" therefore stops start-up after the
  // other eight loaded.
  const char* order[] = {"radialblur_rtt_dill0.jpg", "radialblur_rtt_dill1.jpg", "glowtexture.jpg", "rendertexture.jpg", "rendertexture2.jpg", "rendertexture3.jpg", "cubeoverlay.png",
                         "ugliest.png",       "the_end.png",        "announce.png",       "title.png",
                         "slide0.png",        "slide1.png",         "slide2.png",         "slide3.png",
                         "hjertepartikkel.png"};
  int32_t previous = -1;
  for (const char* name : order) {
    int32_t handle = handle_of(name);
    EXPECT_GT(handle, previous) << name;
    previous = handle;
  }
  EXPECT_EQ(previous, texture_table_state()->count - 1);
  EXPECT_EQ(handle_of("radialblur_rtt_dill0.jpg"), 0);

  GfxSurfaceDesc desc;
  GfxTexture* sceneTarget = texture_get(handle_of("rendertexture3.jpg"));
  ASSERT_NE(sceneTarget, nullptr);
  ASSERT_FALSE(gfx_failed(gfx_texture_get_level_desc(sceneTarget, 0, &desc)));
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, (uint32_t)D3DUSAGE_RENDERTARGET);
  EXPECT_EQ(modplayer_is_active(), 1);
  EXPECT_EQ(PartIndex.load(), 0);
  // The two scenes brought their materials into the cache.
  EXPECT_EQ(material_cache_state()->count, 2u);

  demo_shutdown();
  EXPECT_EQ(material_cache_state()->count, 0u);
  EXPECT_EQ(texture_table_state()->count, 0);
  EXPECT_EQ(gfx_live_object_count(), 0);
  EXPECT_EQ(modplayer_is_active(), 0);
}

// The two clouds are placed right after the targets, the dense one first: it takes the
// sequence's outputs 1 to 3000 and the sparse one 3001 to 6000.
TEST_F(DemoTest, StartUpPlacesTheDenseCloudThenTheSparseOne) {
  enter(ShowModule{});
  particles_reset_random_for_tests();
  demo_startup(&kOfflineHost);
  uint64_t state = 1;
  auto next = [&state]() {
    state = (state * 214013u + 2531011u) % 4294967296u;
    return int((state >> 16) & 0x7FFF);
  };
  auto offset = [](int r, double spread) { return float((r % 32767 - 16383) * spread * double(1.0f / 32767.0f)); };
  const ParticleSystem* clouds[2] = {demo_particles_a(), demo_particles_b()};
  const double spreads[2] = {100.0, 500.0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(clouds[i], nullptr);
    EXPECT_EQ(clouds[i]->count, 1000);
    for (int k = 0; k < 1000; ++k) {
      const int x = next(), y = next(), z = next();
      if (k != 0 && k != 999) continue;
      const Particle& p = clouds[i]->particles[k];
      EXPECT_EQ(p.position.x, offset(x, spreads[i])) << i << " " << k;
      EXPECT_EQ(p.position.y, offset(y, spreads[i])) << i << " " << k;
      EXPECT_EQ(p.position.z, offset(z, spreads[i])) << i << " " << k;
      EXPECT_EQ(p.size, 15.0f);
    }
  }
  demo_shutdown();
  EXPECT_EQ(gfx_live_object_count(), 0);
}

// The generator's own starting state, as the show meets it: in a process of its own
// (this test's body runs again in a freshly started copy of the test program), with
// nothing reset, start-up places the dense cloud from outputs 1 to 3 on.
TEST_F(DemoTest, AFreshProcessPlacesTheCloudsFromTheGeneratorsFirstOutputs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enter(ShowModule{});
  auto start_and_report = []() {
    demo_startup(&kOfflineHost);
    const Particle& dense = demo_particles_a()->particles[0];
    const Particle& sparse = demo_particles_b()->particles[0];
    // Outputs 1, 2, 3 are 41, 18467, 6334; 3001 is the sparse cloud's first x.
    const bool first = dense.position.x == float((41 - 16383) * 100.0 * double(1.0f / 32767.0f)) &&
                       dense.position.y == float((18467 - 16383) * 100.0 * double(1.0f / 32767.0f)) &&
                       dense.position.z == float((6334 - 16383) * 100.0 * double(1.0f / 32767.0f));
    uint64_t state = 1;
    int r = 0;
    for (int output = 0; output < 3001; ++output) {
      state = (state * 214013u + 2531011u) % 4294967296u;
      r = int((state >> 16) & 0x7FFF);
    }
    const bool second = sparse.position.x == float((r % 32767 - 16383) * 500.0 * double(1.0f / 32767.0f));
    fprintf(stderr, "dense %g %g %g, sparse x %g\n", dense.position.x, dense.position.y, dense.position.z,
            sparse.position.x);
    demo_shutdown();
    exit(first && second ? 0 : 1);
  };
  EXPECT_EXIT(start_and_report(), testing::ExitedWithCode(0), "dense -49.87");
}

TEST_F(DemoTest, FrameStartsWhiteFromTheDefaultStateAndShowsThePart) {
  enter(ShowModule{});
  demo_startup(&kOfflineHost);

  struct Case {
    int32_t part;
    uint32_t position;
    float r, g, b;  // expected colour everywhere
  } cases[] = {
      {0, position_word(0, 0, 0), 255, 255, 255},  // announcement at alpha 0: the white clear
      // announce.png is 0x5070B0, at alpha 0.5 over white
      {0, position_word(0, 64, 0), (0x50 + 255) / 2.0f, (0x70 + 255) / 2.0f, (0xB0 + 255) / 2.0f},
      {10, position_word(5, 3, 0), 0x40, 0x60, 0xA0},  // the_end.png, opaque
      {7, position_word(4, 0, 0), 0x80, 0xA0, 0xE0},   // slide1.png
  };
  for (const Case& c : cases) {
    PartIndex.store(c.part);
    demo_draw_frame(c.position);
    std::vector<uint8_t> pixels = read_back_buffer();
    for (int pixel : {0, 640 * 240 + 320, 640 * 480 - 1}) {
      EXPECT_NEAR(pixels[pixel * 4 + 2], c.r, 2.0f) << "part " << c.part;
      EXPECT_NEAR(pixels[pixel * 4 + 1], c.g, 2.0f) << "part " << c.part;
      EXPECT_NEAR(pixels[pixel * 4 + 0], c.b, 2.0f) << "part " << c.part;
    }
  }
  // What a frame left set does not reach the next one: it starts from the default state.
  gfx_set_render_state(demo_device(), D3DRS_CULLMODE, D3DCULL_NONE);
  gfx_set_render_state(demo_device(), D3DRS_LIGHTING, FALSE);
  PartIndex.store(0);
  demo_draw_frame(position_word(0, 0, 0));  // draws nothing over the clear
  uint32_t cull = 0, lighting = 0;
  gfx_get_render_state(demo_device(), D3DRS_CULLMODE, &cull);
  gfx_get_render_state(demo_device(), D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(cull, (uint32_t)D3DCULL_CCW);
  EXPECT_EQ(lighting, 1u);
  demo_shutdown();
  EXPECT_EQ(gfx_live_object_count(), 0);
}

// Three orders of 16 rows with a sync effect on row 8 of each: read the way a frame
// does, the part counter always equals the syncs at or before the position shown, so
// no frame shows the next part with the previous order's rows.
TEST_F(DemoTest, PartIndexFollowsTheSyncRowsOfTheOfflineClock) {
  ShowModule module;
  module.orders = 3;
  module.rows = 16;
  module.speed = 3;
  module.syncRows = {8};
  enter(module);
  demo_startup(&kOfflineHost);

  std::vector<int16_t> audio(2 * 441);
  int frames = 0;
  int changes = 0;
  int32_t last = 0;
  while (modplayer_is_active() && frames < 10000) {
    ASSERT_EQ(modplayer_render(audio.data(), 441), 1);  // 100 frames per second
    uint32_t position = modplayer_get_position();
    int32_t part = PartIndex.load();
    if (position != MODPLAYER_NO_POSITION) {
      uint32_t order = position & 0xFFFF, row = (position >> 16) / 256;
      ASSERT_EQ(part, (int32_t)order + (row >= 8 ? 1 : 0)) << "order " << order << " row " << row;
    }
    if (part != last) ++changes;
    ASSERT_GE(part, last);
    last = part;
    if (frames % 25 == 0) demo_draw_frame(position);
    ++frames;
  }
  EXPECT_EQ(PartIndex.load(), 3);  // once per effect
  EXPECT_EQ(changes, 3);           // 48 rows apart: never two in one frame
  EXPECT_EQ(modplayer_is_active(), 0);
  // 3 orders x 16 rows x 3 ticks of 10 ms at 250 BPM: the music ends after 1.44 s of sound.
  EXPECT_NEAR(frames / 100.0, 1.44, 0.03);
  demo_shutdown();
}

// Where the build generates the show's own data.
std::string generated_show_dir(void) {
  const char* binary = getenv("PLENIVAR_BINARY_DIR");
  return std::string(binary ? binary : ".") + "/show";
}

// The show's own data as the build generates it (skipped where it was not generated),
// played to its end at a frame a second as the capture tool plays it: every program a
// frame uses was made during start-up, so no frame stops to make one.
TEST_F(DemoTest, GeneratedShowMakesNoProgramAfterStartUp) {
  const std::string show = generated_show_dir();
  if (access((show + "/data/q7z_inst.xm").c_str(), R_OK) != 0) GTEST_SKIP() << "no generated show data in " << show;
  ASSERT_EQ(chdir(show.c_str()), 0);
  demo_startup(&kOfflineHost);
  GfxStats started, ended;
  gfx_device_get_stats(demo_device(), &started);
  EXPECT_GT(started.programCount, 0u);

  std::vector<int16_t> audio(2 * 44100);
  int32_t lastPart = 0;
  int frames = 0;
  while (modplayer_is_active() && frames < 1000) {
    demo_draw_frame(modplayer_get_position());
    lastPart = PartIndex.load();
    ASSERT_EQ(modplayer_render(audio.data(), 44100), 1);
    ++frames;
  }
  gfx_device_get_stats(demo_device(), &ended);
  EXPECT_EQ(lastPart, 10);  // the whole show was drawn
  EXPECT_EQ(ended.programCount, started.programCount);
  demo_shutdown();
}

uint64_t device_draws(void) {
  GfxStats s;
  gfx_device_get_stats(demo_device(), &s);
  return s.draws;
}

// Deferred, start-up makes nothing for the parts; the slices then make it all (the
// targets' levels first), in one draw per slice when there is no time to spare and a
// whole part per slice when there is plenty, after which the whole show makes no program.
TEST_F(DemoTest, DeferredWarmUpMakesInSlicesWhatTheShowNeeds) {
  const std::string show = generated_show_dir();
  if (access((show + "/data/q7z_inst.xm").c_str(), R_OK) != 0) GTEST_SKIP() << "no generated show data in " << show;
  ASSERT_EQ(chdir(show.c_str()), 0);

  demo_startup(&kDeferringHost);
  GfxStats started;
  gfx_device_get_stats(demo_device(), &started);
  EXPECT_EQ(started.programCount, 0u);  // not even part 0's: its first frame makes that
  EXPECT_EQ(started.draws, 0u);
  // First the targets' levels, which draw nothing.
  EXPECT_EQ(demo_warm_up_step(0), 1);
  EXPECT_EQ(device_draws(), 0u);
  int slices = 0;
  for (int more = 1; more && slices < 5000; ++slices) {
    const uint64_t before = device_draws();
    more = demo_warm_up_step(0);
    ASSERT_EQ(device_draws() - before, 1u) << "slice " << slices;
  }
  const uint64_t oneDrawSlices = (uint64_t)slices;
  EXPECT_EQ(demo_warm_up_step(0), 0);  // done: nothing more is drawn
  EXPECT_EQ(device_draws(), oneDrawSlices);
  demo_shutdown();

  demo_startup(&kDeferringHost);
  slices = 0;
  while (demo_warm_up_step(1000000000u) && slices < 100) ++slices;
  EXPECT_EQ(slices + 1, 11);  // the levels, then parts 1 to 10, one each
  EXPECT_EQ(device_draws(), oneDrawSlices);  // the same draws, however sliced
  GfxStats warmed, ended;
  gfx_device_get_stats(demo_device(), &warmed);
  EXPECT_GT(warmed.programCount, 0u);

  // Part 0 is left to its own first frame, and was all that was left.
  demo_draw_frame(modplayer_get_position());
  GfxStats firstFrame;
  gfx_device_get_stats(demo_device(), &firstFrame);
  std::vector<int16_t> audio(2 * 44100);
  int32_t lastPart = 0;
  for (int frames = 0; modplayer_is_active() && frames < 1000; ++frames) {
    ASSERT_EQ(modplayer_render(audio.data(), 44100), 1);
    demo_draw_frame(modplayer_get_position());
    lastPart = PartIndex.load();
  }
  gfx_device_get_stats(demo_device(), &ended);
  EXPECT_EQ(lastPart, 10);
  EXPECT_EQ(ended.programCount, firstFrame.programCount);
  demo_shutdown();
}

TEST_F(DemoTest, MissingSlide3IsFatalAndTheFatalExitFreesTheTable) {
  enter(ShowModule{}, {"slide3.png"});
  EXPECT_EXIT((remove_dir_at_exit(dir), demo_startup(&kOfflineHost)), ::testing::ExitedWithCode(1),
              "^shjit!\\|textures 0\\|live 0\n$");
}

TEST_F(DemoTest, NoModuleIsFatalAfterTheDeviceOpened) {
  enter(ShowModule{}, {"q7z_inst.xm"});
  EXPECT_EXIT((remove_dir_at_exit(dir), demo_startup(&kOfflineHost)), ::testing::ExitedWithCode(1),
              "^som wierd error\\|textures 0\\|live 0\n$");
}

// Device resources running out at each step of start-up that makes them, at the first
// and the last resource of the step: every step ends with its own message and leaves
// nothing behind.
TEST_F(DemoTest, ResourceFailuresAtEachStartUpStepAreFatalWithTheirMessages) {
  struct Step {
    const char* what;
    int resources;  // made by this step, in order
    const char* message;
  };
  const Step steps[] = {
      {"particle renderer: vertex buffer, index buffer, state block", 3, "failed to initialize"},
      {"overlay quad and state block", 2, "fuck a duck"},
      {"blur targets 0, 1 and the glow target: texture and surface each", 6, "fuck a duck"},
      {"full-screen target", 1, "failed to create non-pow2-workaround-rendertarget-texture"},
      {"its surface", 1, "could not get kvasi-backbuffer-surface"},
      {"small target", 1, "failed to create rendertarget-texture"},
      {"its surface", 1, "could not get kvasi-backbuffer-surface"},
      {"scene target", 1, "failed to create rendertarget-texture"},
      {"its surface", 1, "could not get kvasi-backbuffer-surface"},
      {"nine pictures and the sprite", 10, "shjit!"},
      // Its failure is ignored; the scene load after it is what stops.
      {"default state block", 1, "failed to load 3d scene"},
      {"the first scene's first resource", 1, "failed to load 3d scene"},
  };
  enter(ShowModule{});
  int before = 0;
  for (const Step& step : steps) {
    for (int successes : {before, before + step.resources - 1}) {
      SCOPED_TRACE(std::string(step.what) + ", after " + std::to_string(successes) + " resources");
      EXPECT_EXIT((gfx_debug_fail_resources_after(successes), demo_startup(&kOfflineHost)),
                  ::testing::ExitedWithCode(1), std::string("^") + step.message + "\\|textures 0\\|live 0\n$");
    }
    before += step.resources;
  }
}

// The texture table unable to take a new entry: the blur targets' names come first
// (the overlay and blur set-up fails), then the three render targets of start-up.
TEST_F(DemoTest, ATargetTheTableCannotTakeIsFatal) {
  struct Case {
    int entries;  // entries the table still takes
    const char* message;
  };
  const Case cases[] = {
      {0, "fuck a duck"},  // "radialblur_rtt_dill0.jpg"
      {2, "fuck a duck"},  // "glowtexture.jpg"
      {3, "fakk off!"},    // "rendertexture.jpg"
      {4, "fakk off!"},    // "rendertexture2.jpg"
      {5, "fakk off!"},    // "rendertexture3.jpg"
      {6, "shjit!"},       // "cubeoverlay.png"
  };
  enter(ShowModule{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    EXPECT_EXIT((texture_debug_fail_entries_after(c.entries), demo_startup(&kOfflineHost)),
                ::testing::ExitedWithCode(1), std::string("^") + c.message + "\\|textures 0\\|live 0\n$");
  }
}

// Either scene missing or refused stops start-up; the scaliheart scene, loaded first,
// is freed with its materials by the fatal exit.
TEST_F(DemoTest, AMissingOrBrokenSceneIsFatal) {
  struct Case {
    const char* what;
    const char* file;      // under data/
    const char* contents;  // null: the file is left out
  } cases[] = {
      {"no scaliheart scene", "scaliheart/scaliheart.zqs", nullptr},
      {"no heartcube scene", "heartcube/heartcube.zqs", nullptr},
      {"a heartcube scene with a wrong magic", "heartcube/heartcube.zqs", "ZQX0 and then nothing"},
      {"a scaliheart mesh cut short", "scaliheart/square.zqo", "ZQO0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string caseDir = dir + "/" + std::to_string(&c - cases);
    ASSERT_TRUE(make_show_data(caseDir, ShowModule{}, {c.file}));
    if (c.contents) {
      ASSERT_TRUE(write_file(caseDir + "/data/" + c.file, c.contents));
    }
    ASSERT_EQ(chdir(caseDir.c_str()), 0);
    EXPECT_EXIT(demo_startup(&kOfflineHost), ::testing::ExitedWithCode(1),
                "^failed to load 3d scene\\|textures 0\\|live 0\n$");
  }
}

// The show's own host on SDL's offscreen video and dummy audio drivers.
class WindowDemoTest : public DemoTest {};

// Long enough (about a minute) that the music cannot end during a test.
ShowModule long_module(void) {
  ShowModule module;
  module.orders = 4;
  module.rows = 64;
  module.speed = 31;
  module.bpm = 125;
  return module;
}

TEST_F(WindowDemoTest, QuitCloseAndEscapeEndTheLoopWhileTheMusicPlays) {
  enter(long_module());
  for (DisplayTestEvent event : {DISPLAY_TEST_QUIT, DISPLAY_TEST_CLOSE, DISPLAY_TEST_ESCAPE}) {
    demo_startup(demo_window_host());
    ASSERT_EQ(display_test_push_event(event), 1);
    demo_run();
    EXPECT_EQ(modplayer_is_active(), 1) << event;  // it was the event, not the music's end
    demo_shutdown();
    EXPECT_EQ(gfx_live_object_count(), 0);
  }
}

// The four back-buffer formats are tried in turn; the first one the display offers wins.
TEST_F(WindowDemoTest, StartUpFallsBackThroughTheBackBufferFormats) {
  enter(ShowModule{});
  struct Case {
    uint32_t offered;  // formats the display offers
    uint32_t chosen;
  } cases[] = {
      {(1u << 1) | (1u << 2) | (1u << 3) | (1u << 4), D3DFMT_X8R8G8B8},
      {(1u << 1) | (1u << 3) | (1u << 4), D3DFMT_A8R8G8B8},
      {(1u << 3) | (1u << 4), D3DFMT_X1R5G5B5},
      {1u << 3, D3DFMT_R5G6B5},
  };
  for (const Case& c : cases) {
    display_test_set_mode_mask(c.offered);
    demo_startup(demo_window_host());
    GfxSurfaceDesc desc;
    ASSERT_FALSE(gfx_failed(gfx_surface_get_desc(demo_back_buffer(), &desc)));
    EXPECT_EQ(desc.Format, c.chosen);
    demo_shutdown();
  }
  display_test_set_mode_mask(0xFFFFFFFFu);
  EXPECT_EQ(gfx_live_object_count(), 0);
}

TEST_F(WindowDemoTest, NoOfferedFormatIsFatal) {
  enter(ShowModule{});
  EXPECT_EXIT(
      {
        remove_dir_at_exit(dir);
        display_test_set_mode_mask(0);
        demo_startup(demo_window_host());
      },
      ::testing::ExitedWithCode(1), "^failed to initialize Direct3D9\n$");
}

TEST_F(WindowDemoTest, TheLoopEndsWithTheMusic) {
  ShowModule shortModule;
  shortModule.orders = 2;
  shortModule.rows = 8;
  shortModule.syncRows = {0};
  enter(shortModule);
  demo_startup(demo_window_host());
  demo_run();
  EXPECT_EQ(modplayer_is_active(), 0);
  EXPECT_EQ(PartIndex.load(), 2);
  demo_shutdown();
}

TEST_F(WindowDemoTest, ALostDeviceIsFatal) {
  enter(long_module());
  EXPECT_EXIT(
      {
        remove_dir_at_exit(dir);
        demo_startup(demo_window_host());
        display_test_push_event(DISPLAY_TEST_FOCUS_GAINED);
        display_test_push_event(DISPLAY_TEST_FOCUS_LOST);
        demo_run();
      },
      ::testing::ExitedWithCode(1), "^fakkin lost device. keep your hands off alt-tab, looser.\n$");
}

// In a window the show plays on behind other windows and while minimised: what would
// lose the full-screen device loses nothing, and the music ends the loop as usual.
TEST_F(WindowDemoTest, TheWindowedShowPlaysOnThroughFocusLossAndMinimising) {
  ShowModule shortModule;
  shortModule.orders = 2;
  shortModule.rows = 8;
  shortModule.syncRows = {0};
  enter(shortModule);
  demo_startup(demo_windowed_host());
  GfxSurfaceDesc desc;
  ASSERT_FALSE(gfx_failed(gfx_surface_get_desc(demo_back_buffer(), &desc)));
  EXPECT_EQ(desc.Width, 640u);
  EXPECT_EQ(desc.Height, 480u);
  for (DisplayTestEvent event : {DISPLAY_TEST_FOCUS_GAINED, DISPLAY_TEST_FOCUS_LOST, DISPLAY_TEST_MINIMIZED}) {
    ASSERT_EQ(display_test_push_event(event), 1);
  }
  demo_run();
  EXPECT_EQ(modplayer_is_active(), 0);
  EXPECT_EQ(PartIndex.load(), 2);
  EXPECT_EQ(display_is_lost(), 0);
  EXPECT_EQ(gfx_present(demo_device()), D3D_OK);
  demo_shutdown();
  EXPECT_EQ(gfx_live_object_count(), 0);
}

}  // namespace
