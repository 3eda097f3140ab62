// The show's entry points in a web page. The page fetches the data into the
// in-memory file system first, then calls one of these (they wait on the
// browser's picture decoder, so the page calls them as asynchronous exports):
//
//   web_play()          plays the show, one frame per browser frame, and calls the
//                       page's Module.onShowEnd() when the music has ended
//   web_still(seconds)  draws the one frame the capture tool draws at that time of
//                       the music (offline, no sound), then calls Module.onStillReady()
//   web_redraw_still()  draws that frame again
//
// A fatal condition shows its message through the display (in the page) and ends.
#include <emscripten.h>
#include <stdint.h>

#include <cmath>

#include "platform/display/display.h"
#include "platform/music/modplayer.h"
#include "shell/demo.h"
#include "shell/device.h"

enum { kSampleRate = 44100, kStillChunk = 1764 };  // one frame of sound at 25 frames per second

static GfxDevice* page_open_device(uint32_t format) { return device_open("plenivar", 640, 480, format, 0); }

static int still_init_music(void) { return modplayer_init_offline(kSampleRate); }

static const DemoHost kStillHost = {page_open_device, device_close, still_init_music, display_message_box, 0};

// The page keeps count of frames, parts and the clock (its console log and tests).
EM_JS(void, web_frame_drawn, (uint32_t position, int part), {
  if (Module["onFrame"]) Module["onFrame"](position >>> 0, part);
});

static void show_step(void) {
  const int more = demo_step();
  web_frame_drawn(modplayer_get_position(), PartIndex.load());
  if (more) return;
  emscripten_cancel_main_loop();
  demo_shutdown();
  EM_ASM({
    if (Module["onShowEnd"]) Module["onShowEnd"]();
  });
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_play(void) {
  demo_startup(demo_windowed_host());
  emscripten_set_main_loop(show_step, 0, 0);
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_still(double seconds) {
  demo_startup(&kStillHost);
  // The capture tool's frames.csv gives each frame's time as its first sample
  // over the rate; the frame shows the music as heard at that sample.
  const uint64_t target = seconds > 0 ? (uint64_t)llround(seconds * kSampleRate) : 0;
  static int16_t sound[kStillChunk * 2];
  for (uint64_t done = 0; done < target && modplayer_is_active();) {
    const uint32_t frames = target - done < kStillChunk ? (uint32_t)(target - done) : kStillChunk;
    modplayer_render(sound, frames);
    done += frames;
  }
  demo_draw_frame(modplayer_get_position());
  EM_ASM({
    if (Module["onStillReady"]) Module["onStillReady"]();
  });
}

// The still's frame drawn again, for timing it (the page's bench mode).
extern "C" EMSCRIPTEN_KEEPALIVE void web_redraw_still(void) { demo_draw_frame(modplayer_get_position()); }

int main(void) { return 0; }
