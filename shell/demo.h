// The demo's spine: start-up in its fixed order, the frame, the frame loop, shutdown and
// the fatal exit.
//
// The show's executable is only:
//
//   demo_startup(demo_window_host());  // every failure ends the process with its message
//   demo_run();                        // until Escape, the window closes or the music ends
//   demo_shutdown();
//   return 0;
//
// A host says how the device is opened and the module player initialised, so another
// program can run the very same start-up, frames and shutdown without a window: the
// capture tool opens an offscreen device and the offline player, then for each frame
// advances the player itself and calls demo_draw_frame with the player's position,
// reading the picture back through demo_back_buffer() before it calls demo_shutdown.
//
// The music player calls music_on_sync from its own playback context; PartIndex is the
// only value the two share, an atomic counter that only music_on_sync changes.
#pragma once

#include <atomic>
#include <cstdint>

struct GfxDevice;
struct GfxSurface;
struct ParticleSystem;
struct SceneParts;
struct TimelinePictures;

struct DemoHost {
  // Opens the 640x480 display with one back-buffer format (start-up tries four in
  // turn); null when this format cannot be used, with nothing left open.
  GfxDevice* (*open_device)(uint32_t format);
  // Closes what open_device made; safe in any state, also twice.
  void (*close_device)(void);
  // Initialises the module player; 1 on success, any other value is a failure.
  int (*init_music)(void);
  // Shows a fatal message; the device is already closed when it is called.
  void (*show_message)(const char* text);
  // 1: the parts' programs and resources are made after the first frame, a slice
  // between two frames of part 0 (demo_step), so that the show appears at once;
  // 0: start-up makes them all before the first frame (the offline hosts).
  int deferWarmUp;
};

// The show's own host: full-screen window, audio output, message box.
const DemoHost* demo_window_host(void);
// The same in a resizable window: losing the focus or being minimised loses nothing,
// so the show plays on behind other windows.
const DemoHost* demo_windowed_host(void);

// Start-up: display, music, module, particle renderer, overlay and blur resources,
// render targets, particle clouds, pictures, default state, the two scenes, playback.
// Returns only when everything is ready and the music plays.
void demo_startup(const DemoHost* host);
// One frame drawn for a player position word (order low, row x 256 high) and presented.
// A lost device is fatal.
void demo_draw_frame(uint32_t position);
// One turn of the frame loop: a frame drawn and presented on the player's clock, then
// the window's messages. 0 when the show is over (Escape, the window closed, the music
// ended). A host that owns the loop itself (a browser's frame callback) calls this.
int demo_step(void);
// The frame loop on the player's clock: demo_step until it returns 0.
void demo_run(void);
// One unseen slice of a deferred warm-up (demo_step calls it after a frame of part 0):
// one part's frame drawn from where the last slice stopped, as many draws as fit in
// `budgetUsec` and at least one. 1 while draws remain; 0 when none do (or the host
// did not defer).
int demo_warm_up_step(uint32_t budgetUsec);
// Releases everything start-up made, in order; the process may then exit with 0.
void demo_shutdown(void);
// Releases the textures, the music, everything else the device made (scenes and
// materials too) and the device, shows the message, exits with 1.
[[noreturn]] void demo_fatal(const char* message);

// The player's sync procedure: one call per sync effect heard.
void music_on_sync(uint32_t sync, uint32_t data, uint32_t user);
extern std::atomic<int32_t> PartIndex;

GfxDevice* demo_device(void);
GfxSurface* demo_back_buffer(void);
// What the timeline draws with after start-up, for tools and tests that draw a part
// at a time of their choosing (timeline_draw, scene_parts_draw).
const TimelinePictures* demo_pictures(void);
const SceneParts* demo_scene_parts(void);
// The heart clouds placed at start-up: A of spread 100 (the dense one), B of spread 500.
const ParticleSystem* demo_particles_a(void);
const ParticleSystem* demo_particles_b(void);
