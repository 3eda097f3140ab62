// What a presented frame costs on a real display, with and without waiting for the
// vertical refresh: the show's device (device_open), a cleared 640x480 back buffer
// scaled into the window, Present, the message pump. interval:1 is what the show
// asks for; interval:0 is presenting as fast as the machine draws.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/present_bench
//
// Needs a display: SDL's offscreen driver has no refresh to wait for. The counter
// "taken" is 1 when the driver accepted the interval asked for.
#include <benchmark/benchmark.h>

#include "platform/display/display.h"
#include "platform/gfx/gfx.h"
#include "shell/device.h"

namespace {

void BM_PresentedFrame(benchmark::State& state) {
  const int interval = (int)state.range(0);
  const int fullscreen = (int)state.range(1);
  GfxDevice* dev = device_open("present_bench", 640, 480, D3DFMT_X8R8G8B8, fullscreen);
  if (!dev) {
    state.SkipWithError("no display device");
    return;
  }
  const int taken = display_set_swap_interval(interval);
  uint32_t frame = 0;
  for (auto _ : state) {
    gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | (frame++ * 0x010203u), 1.0f, 0);
    gfx_begin_scene(dev);
    gfx_end_scene(dev);
    if (gfx_present(dev) != D3D_OK) {
      state.SkipWithError("device lost");
      break;
    }
    display_pump_messages();
  }
  int w = 0, h = 0;
  display_drawable_size(&w, &h);
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["taken"] = taken;
  state.counters["window_w"] = w;
  state.counters["window_h"] = h;
  device_close();
}
BENCHMARK(BM_PresentedFrame)
    ->ArgNames({"interval", "fullscreen"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
