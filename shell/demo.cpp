#include "shell/demo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "archive/archive.h"
#include "assets/asset_file.h"
#include "effects/overlay.h"
#include "effects/particles.h"
#include "platform/display/display.h"
#include "platform/gfx/gfx.h"
#include "platform/music/modplayer.h"
#include "render/material.h"
#include "render/texture_table.h"
#include "scene/scene.h"
#include "shell/demo_clock.h"
#include "shell/device.h"
#include "shell/frame_clock.h"
#include "shell/frame_log.h"
#include "shell/scene_parts.h"
#include "shell/startup_prefetch.h"
#include "shell/startup_times.h"
#include "shell/timeline.h"

std::atomic<int32_t> PartIndex{0};

namespace {

// A render target entered into the texture table under a file-like name, so that a
// material naming it samples what was drawn into it.
struct DemoTarget {
  uint32_t width;
  uint32_t height;
  uint32_t usage;
  const char* name;
  const char* createMessage;
  GfxTexture* texture;  // owned by the texture table once registered
  GfxSurface* surface;  // level 0, our reference
  int32_t handle;
};

enum { kTargetFull, kTargetSmall, kTargetScene, kTargetCount };
enum { kPictureCount = 9 };

const char* const kPictureNames[kPictureCount] = {
    "cubeoverlay.png", "ugliest.png", "the_end.png", "announce.png", "title.png",
    "slide0.png",      "slide1.png",  "slide2.png",  "slide3.png",
};
const char* const kSpriteName = "hjertepartikkel.png";
const char* const kModuleName = "q7z_inst.xm";

const uint32_t kBackBufferFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};

// The show's own host opens the music at this rate.
const uint32_t kMusicRate = 44100;

}  // namespace

static struct {
  const DemoHost* host;
  GfxDevice* device;
  DemoTarget targets[kTargetCount];
  TimelinePictures pictures;
  GfxSurface* backBuffer;
  GfxStateBlock* defaultState;
  Scene* scaliheart;  // parts 4 and 5
  Scene* heartcube;   // parts 1 to 3
  SceneParts sceneParts;
  FrameClock frameClock;  // the frame loop's: which moment of the music a frame is drawn for
} demo;

// A deferred warm-up: the part and the draws of its frame made so far.
static struct {
  int pending;
  int levelsMade;  // the targets' smaller levels, a slice of their own first
  int32_t part;
  uint32_t drawsMade;
} deferred;

// The two heart clouds, placed once at start-up and only read afterwards: A is the
// dense one (spread 100), B the sparse one (spread 500).
static ParticleSystem demo_particles[2];

static GfxObject* as_object(void* object) { return static_cast<GfxObject*>(object); }

static void release_object(void* object) {
  if (object) gfx_release(as_object(object));
}

// The level-0 surfaces, the back-buffer reference and the default state block are the
// demo's own references; the texture table releases only the textures.
static void release_device_references(void) {
  for (DemoTarget& target : demo.targets) {
    release_object(target.surface);
    target.surface = nullptr;
  }
  release_object(demo.backBuffer);
  demo.backBuffer = nullptr;
  release_object(demo.defaultState);
  demo.defaultState = nullptr;
}

// The scenes, then the materials their meshes pointed at; the textures those named
// stay with the texture table.
static void free_scenes(void) {
  scene_free(demo.scaliheart);
  demo.scaliheart = nullptr;
  scene_free(demo.heartcube);
  demo.heartcube = nullptr;
  material_release_all();
  demo.sceneParts = SceneParts{};
}

static void close_music(void) {
  modplayer_free_module();
  modplayer_shutdown();
}

void demo_fatal(const char* message) {
  frame_log_close();
  startup_prefetch_end();
  archive_release_cache();
  texture_release_all();
  close_music();
  // Nothing the device made may outlive it, also on the way out.
  screen_effects_release();
  particle_renderer_release();
  free_scenes();
  release_device_references();
  if (demo.host) {
    demo.host->close_device();
  } else {
    device_close();
  }
  demo.device = nullptr;
  if (demo.host) {
    demo.host->show_message(message);
  } else {
    display_message_box(message);
  }
  exit(1);
}

void music_on_sync(uint32_t, uint32_t, uint32_t) { PartIndex.fetch_add(1); }

static void open_display(void) {
  for (uint32_t format : kBackBufferFormats) {
    demo.device = demo.host->open_device(format);
    if (demo.device) return;
  }
  demo_fatal("failed to initialize Direct3D9");
}

static void load_module(void) {
  if (demo.host->init_music() != 1) demo_fatal("mothafucka");
  AssetFile* module = startup_prefetch_take_module();
  if (!module) demo_fatal("som wierd error");
  // The player copies the bytes, so the file goes right after the call.
  int loaded = modplayer_load(module->data, module->size, 9);
  asset_free(module);
  if (!loaded) demo_fatal("yo mama!");
}

static void create_target(DemoTarget* target) {
  GfxTexture* texture = nullptr;
  if (gfx_failed(gfx_create_texture(demo.device, target->width, target->height, 1, target->usage,
                                    D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture)) &&
      gfx_failed(gfx_create_texture(demo.device, target->width, target->height, 1, target->usage,
                                    D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture))) {
    demo_fatal(target->createMessage);
  }
  if (gfx_failed(gfx_texture_get_surface_level(texture, 0, &target->surface)) || !target->surface) {
    target->surface = nullptr;
    release_object(texture);
    demo_fatal("could not get kvasi-backbuffer-surface");
  }
  target->handle = texture_register(demo.device, target->name, texture);
  if (target->handle == -1) {
    release_object(texture);
    demo_fatal("fakk off!");
  }
  target->texture = texture;
}

static void create_targets(void) {
  static const DemoTarget kTargets[kTargetCount] = {
      {640, 480, D3DUSAGE_RENDERTARGET, "rendertexture.jpg",
       "failed to create non-pow2-workaround-rendertarget-texture", nullptr, nullptr, -1},
      {128, 128, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, "rendertexture2.jpg",
       "failed to create rendertarget-texture", nullptr, nullptr, -1},
      {256, 256, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, "rendertexture3.jpg",
       "failed to create rendertarget-texture", nullptr, nullptr, -1},
  };
  for (int i = 0; i < kTargetCount; ++i) {
    demo.targets[i] = kTargets[i];
    create_target(&demo.targets[i]);
  }
}

static void place_particles(void) {
  const Vector3 centre = {0.0f, 0.0f, 0.0f};
  const float spreads[2] = {100.0f, 500.0f};
  // A first, then B: each takes the next 3000 numbers of the shared sequence.
  for (int i = 0; i < 2; ++i) {
    demo_particles[i].count = PARTICLE_SYSTEM_CAPACITY;
    particles_init(demo_particles[i].particles, demo_particles[i].count, centre, spreads[i]);
  }
}

// The pictures in the order start-up loads them (the archive holds them in this order,
// after the module): the screen pictures, then the sprite.
static void begin_prefetch(void) {
  StartupPicture pictures[kPictureCount + 1];
  for (int i = 0; i < kPictureCount; ++i) pictures[i] = {kPictureNames[i], 1};
  pictures[kPictureCount] = {kSpriteName, 0};
  startup_prefetch_begin(kModuleName, pictures, kPictureCount + 1);
}

static void load_pictures(void) {
  int32_t handles[kPictureCount];
  for (int i = 0; i < kPictureCount; ++i) {
    handles[i] = texture_load_prepared(demo.device, kPictureNames[i], startup_prefetch_picture(i));
    if (handles[i] == -1) demo_fatal("shjit!");
  }
  demo.pictures.particleSprite =
      texture_load_prepared(demo.device, kSpriteName, startup_prefetch_picture(kPictureCount));
  if (demo.pictures.particleSprite == -1) demo_fatal("shjit!");

  demo.pictures.cubeOverlay = handles[0];
  demo.pictures.ugliest = handles[1];
  demo.pictures.theEnd = handles[2];
  demo.pictures.announce = handles[3];
  demo.pictures.title = handles[4];
  for (int i = 0; i < 4; ++i) demo.pictures.slides[i] = handles[5 + i];
}

static void capture_default_state(void) {
  gfx_get_render_target(demo.device, 0, &demo.backBuffer);
  gfx_create_state_block(demo.device, D3DSBT_ALL, &demo.defaultState);
  device_set_defaults(demo.device);
  if (demo.defaultState) gfx_state_block_capture(demo.defaultState);
}

static void load_scenes(void) {
  // The scenes' files were read (and their pictures decoded) ahead, on the worker.
  startup_prefetch_keep_the_rest();
  demo.scaliheart = scene_load(demo.device, "scaliheart/scaliheart.zqs");
  if (!demo.scaliheart) demo_fatal("failed to load 3d scene");
  demo.heartcube = scene_load(demo.device, "heartcube/heartcube.zqs");
  if (!demo.heartcube) demo_fatal("failed to load 3d scene");
  startup_prefetch_end();

  demo.sceneParts.heartcube = demo.heartcube;
  demo.sceneParts.scaliheart = demo.scaliheart;
  demo.sceneParts.denseCloud = &demo_particles[0];
  demo.sceneParts.sparseCloud = &demo_particles[1];
  demo.sceneParts.sceneTarget = demo.targets[kTargetScene].surface;
  demo.sceneParts.sceneTargetHandle = demo.targets[kTargetScene].handle;
  demo.sceneParts.backBuffer = demo.backBuffer;
}

// A frame of the part into the back buffer, from the default state and the white clear.
static void draw_timeline_frame(int32_t partIndex, float rowPosition, float musicTime) {
  gfx_set_render_target(demo.device, 0, demo.backBuffer);
  if (demo.defaultState) gfx_state_block_apply(demo.defaultState);
  gfx_clear(demo.device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFFu, 1.0f, 0);
  gfx_begin_scene(demo.device);
  TimelineFrame frame;
  frame.partIndex = partIndex;
  frame.rowPosition = rowPosition;
  frame.musicTime = musicTime;
  frame.pictures = demo.pictures;
  frame.scenes = &demo.sceneParts;
  timeline_draw(demo.device, &frame);
  gfx_end_scene(demo.device);
}

// The warm-up draws one unseen frame of every part, mid-order so that the fades show:
// the programs the device generates, the targets' framebuffers and the rebuilt levels
// are then all made before the part plays rather than in the middle of it.
const int32_t kWarmUpLastPart = 10;  // 10 and above draw the same

// The glowing parts leave the glow material at full red; the show finds it as the
// file gave it until they first play.
static void draw_warm_up_frame(int32_t part) {
  Material* glow = scene_parts_glow_material(demo.scaliheart);
  const float glowRed = glow ? glow->deviceMaterial.Diffuse.r : 0.0f;
  draw_timeline_frame(part, 64.0f, 64.0f);
  if (glow) glow->deviceMaterial.Diffuse.r = glowRed;
}

// All of it before the first frame. Reading each picture back waits for its drawing,
// so that the driver holds one frame's work at a time, as when the show presents, and
// the first presented frame carries none of it.
static void warm_up(void) {
  GfxSurfaceDesc desc;
  if (gfx_failed(gfx_surface_get_desc(demo.backBuffer, &desc))) return;
  uint8_t* pixels = static_cast<uint8_t*>(malloc((size_t)desc.Width * desc.Height * 4u));
  for (int32_t part = 0; part <= kWarmUpLastPart; ++part) {
    draw_warm_up_frame(part);
    if (pixels) gfx_surface_read_pixels(demo.backBuffer, pixels);
  }
  free(pixels);
}

// Long enough for a slice to cover many prepared draws, short enough that a slice with
// one program to make stays well under a stall.
const uint32_t kWarmUpSliceUsec = 4000;

int demo_warm_up_step(uint32_t budgetUsec) {
  if (!deferred.pending || !demo.device) return 0;
  if (!deferred.levelsMade) {
    // What makes the targets' smaller levels is made in a slice of its own, apart
    // from the programs of the draw that would first need them.
    for (const DemoTarget& target : demo.targets) gfx_texture_generate_mip_sub_levels(target.texture);
    deferred.levelsMade = 1;
    return 1;
  }
  gfx_device_open_draw_window(demo.device, deferred.drawsMade, budgetUsec);
  draw_warm_up_frame(deferred.part);
  uint32_t handed = 0, made = 0;
  gfx_device_close_draw_window(demo.device, &handed, &made);
  deferred.drawsMade += made;
  if (deferred.drawsMade >= handed) {
    deferred.drawsMade = 0;
    if (++deferred.part > kWarmUpLastPart) deferred.pending = 0;
  }
  return deferred.pending;
}

void demo_startup(const DemoHost* host) {
  demo.host = host;
  // A run starts at part 0; from here on only the sync procedure moves it.
  PartIndex.store(0);
  startup_times_begin();
  begin_prefetch();
  open_display();
  startup_times_mark("display");
  load_module();
  startup_times_mark("music");
  if (!particle_renderer_create(demo.device)) demo_fatal("failed to initialize");
  if (!screen_effects_init(demo.device)) demo_fatal("fuck a duck");
  startup_times_mark("screen effects");
  create_targets();
  place_particles();
  startup_times_mark("render targets");
  load_pictures();
  startup_times_mark("pictures");
  capture_default_state();
  startup_times_mark("default state");
  load_scenes();
  startup_times_mark("scenes");
  // Nothing is read from the archive after start-up: its decode window would
  // only sit in memory for the whole show.
  archive_release_cache();
  // Part 0 plays first, and its first frame makes what it needs itself.
  deferred = {host->deferWarmUp, 0, 1, 0};
  if (!deferred.pending) warm_up();
  startup_times_mark("warm-up");

  modplayer_set_position_scaler(256);
  modplayer_set_sync(3, 1, music_on_sync, 0);
  modplayer_play(0, 4, 1);
  startup_times_mark("music start");
  frame_clock_init(&demo.frameClock, kMusicRate, device_refresh_usec());
}

void demo_draw_frame(uint32_t position) {
  DemoClock clock = demo_clock_from_position(position);
  draw_timeline_frame(PartIndex.load(), clock.rowPosition, clock.musicTime);
  if (gfx_present(demo.device) == D3DERR_DEVICELOST) {
    demo_fatal("fakkin lost device. keep your hands off alt-tab, looser.");
  }
  startup_times_mark("first frame");
  startup_times_report();
}

static int64_t steady_usec(void) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int demo_step(void) {
  frame_log_open_from_environment();
  FrameLogRow row;
  row.readUsec = steady_usec();
  row.heardFrame = modplayer_get_heard_frame();
  row.drawnFrame = frame_clock_frame_for(&demo.frameClock, row.heardFrame, row.readUsec);
  row.position = modplayer_get_position_at(row.drawnFrame);
  demo_draw_frame(row.position);
  row.presentUsec = steady_usec();
  frame_clock_presented(&demo.frameClock, row.presentUsec);
  row.part = PartIndex.load();
  frame_log_write(&row);
  // Between the frames of part 0, which asks little of each: later parts would make
  // what they need where they play.
  if (deferred.pending) {
    if (row.part == 0)
      demo_warm_up_step(kWarmUpSliceUsec);
    else
      deferred.pending = 0;
  }
  if (display_pump_messages()) return 0;
  if (display_escape_pressed()) return 0;
  return modplayer_is_active();
}

void demo_run(void) {
  while (demo_step()) {
    const int64_t wait = frame_clock_pace_usec(&demo.frameClock, steady_usec());
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }
}

void demo_shutdown(void) {
  deferred.pending = 0;
  frame_log_close();
  archive_release_cache();
  close_music();
  screen_effects_release();
  particle_renderer_release();
  free_scenes();
  texture_release_all();
  release_device_references();
  demo.host->close_device();
  demo.device = nullptr;
  demo.host = nullptr;
}

GfxDevice* demo_device(void) { return demo.device; }
GfxSurface* demo_back_buffer(void) { return demo.backBuffer; }
const TimelinePictures* demo_pictures(void) { return &demo.pictures; }
const SceneParts* demo_scene_parts(void) { return &demo.sceneParts; }
const ParticleSystem* demo_particles_a(void) { return &demo_particles[0]; }
const ParticleSystem* demo_particles_b(void) { return &demo_particles[1]; }

// The show's own host.
static GfxDevice* window_open_device(uint32_t format) {
  return device_open("zub : plenivar", 640, 480, format, 1);
}

static int window_init_music(void) { return modplayer_init(-1, kMusicRate, 36); }

static GfxDevice* windowed_open_device(uint32_t format) {
  return device_open("zub : plenivar", 640, 480, format, 0);
}

static const DemoHost kWindowHost = {window_open_device, device_close, window_init_music, display_message_box, 1};
static const DemoHost kWindowedHost = {windowed_open_device, device_close, window_init_music, display_message_box,
                                       1};

const DemoHost* demo_window_host(void) { return &kWindowHost; }
const DemoHost* demo_windowed_host(void) { return &kWindowedHost; }
