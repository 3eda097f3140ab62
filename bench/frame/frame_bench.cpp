// What each part of the show costs to draw, on the generated show data (build/show),
// through the shell's own start-up on an offscreen 640x480 device and demo_draw_frame
// with the player's position word, as the capture tool draws it.
//
//   build/bin/frame_bench [--scale N] [--msaa N] [--benchmark_min_time=2s]
//
// --scale draws the back buffer at N times 640x480 (1 to 4) and --msaa multisamples
// it (2, 4 or 8), as the show and the capture tool do when asked.
//
// For every part 0 to 10, frames at several music times within the orders the part
// plays in; the offscreen Present waits for the GL work, so a frame's time is all of it.
// Counters per part:
//   p50_ms, p95_ms  median and 95th percentile frame time
//   gl_calls        GL calls per frame (gfx_device_get_stats)
//   screens         pixels the part's draws write, in full 640x480 screens (counted once,
//                   with the device's sample counting on)
//   floor_ms        the fill floor: a frame (clear and Present) of that many full-screen
//                   textured quads drawn the plainest way (no blending, one texture),
//                   fitted from frames of 1 and 8 such quads measured in the same run
//   ratio           p50_ms / floor_ms (goal: at most 1.25, and p50 under 16.7 ms)
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/frame/part_positions.h"
#include "effects/overlay.h"
#include "platform/gfx/gfx.h"
#include "platform/music/modplayer.h"
#include "render/texture_table.h"
#include "shell/demo.h"
#include "shell/timeline.h"

namespace {

GfxDevice* bench_device = nullptr;
int bench_scale = 1, bench_samples = 1;

GfxDevice* bench_open(uint32_t format) {
  if (gfx_failed(gfx_device_create_offscreen_scaled(640, 480, format, bench_scale, bench_samples, &bench_device)))
    bench_device = nullptr;
  return bench_device;
}
void bench_close(void) {
  if (bench_device) gfx_release(reinterpret_cast<GfxObject*>(bench_device));
  bench_device = nullptr;
}
int bench_music(void) { return modplayer_init_offline(44100); }
void bench_message(const char* text) { fprintf(stderr, "frame_bench: %s\n", text); }
const DemoHost kBenchHost = {bench_open, bench_close, bench_music, bench_message, 0};

double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t i = (size_t)(q * (double)(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// A frame of `quads` full-screen textured quads: no blending, no depth test, one
// texture, the overlay's quad; clear and Present as a show frame has them.
void plain_frame(GfxDevice* device, int quads, int32_t picture) {
  gfx_set_render_target(device, 0, demo_back_buffer());
  gfx_clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFFu, 1.0f, 0);
  gfx_begin_scene(device);
  gfx_state_block_apply(overlay_state_block());
  texture_bind(device, 0, picture);
  gfx_set_render_state(device, D3DRS_ALPHABLENDENABLE, FALSE);
  gfx_set_render_state(device, D3DRS_ZENABLE, FALSE);
  gfx_set_fvf(device, D3DFVF_XYZ | D3DFVF_TEX1);
  gfx_set_stream_source(device, 0, overlay_quad(), 0, 20);
  for (int i = 0; i < quads; ++i) gfx_draw_primitive(device, D3DPT_TRIANGLEFAN, 0, 2);
  gfx_end_scene(device);
  gfx_present(device);
}

double plain_frame_ms(int quads, int frames) {
  const int32_t picture = demo_pictures()->slides[0];
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    const double start = now_ms();
    plain_frame(demo_device(), quads, picture);
    times.push_back(now_ms() - start);
  }
  return percentile(times, 0.5);
}

void BM_Part(benchmark::State& state) {
  const int part = (int)state.range(0);
  const std::vector<uint32_t> positions = part_positions(part);
  PartIndex.store(part);
  GfxDevice* device = demo_device();

  // The part's pixels, counted once over all its positions.
  GfxStats before, after;
  gfx_device_count_samples(device, 1);
  gfx_device_get_stats(device, &before);
  for (uint32_t position : positions) demo_draw_frame(position);
  gfx_device_get_stats(device, &after);
  gfx_device_count_samples(device, 0);
  const double screens = (double)(after.samplesPassed - before.samplesPassed) / positions.size() /
                         (640.0 * 480.0 * bench_scale * bench_scale * bench_samples);

  std::vector<double> times;
  size_t next = 0;
  gfx_device_get_stats(device, &before);
  for (auto _ : state) {
    const double start = now_ms();
    demo_draw_frame(positions[next]);
    times.push_back(now_ms() - start);
    next = (next + 1) % positions.size();
  }
  gfx_device_get_stats(device, &after);

  // The floor from the same run: frames of 1 and 8 plain quads give the frame's own
  // cost and the cost of one more full screen.
  const double one = plain_frame_ms(1, 20), eight = plain_frame_ms(8, 20);
  const double perScreen = (eight - one) / 7.0;
  const double floorMs = (one - perScreen) + perScreen * screens;

  const double p50 = percentile(times, 0.5);
  state.counters["p50_ms"] = p50;
  state.counters["p95_ms"] = percentile(times, 0.95);
  state.counters["gl_calls"] = (double)(after.glCalls - before.glCalls) / (double)times.size();
  state.counters["screens"] = screens;
  state.counters["floor_ms"] = floorMs;
  state.counters["ratio"] = p50 / floorMs;
}

BENCHMARK(BM_Part)->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// Takes --scale N and --msaa N out of the command line; 0 on a bad value.
int take_rendering_options(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const bool scale = strcmp(argv[i], "--scale") == 0, msaa = strcmp(argv[i], "--msaa") == 0;
    if (!scale && !msaa) {
      argv[kept++] = argv[i];
      continue;
    }
    if (i + 1 >= *argc) return 0;
    const int value = atoi(argv[++i]);
    if (scale && (value < 1 || value > 4)) return 0;
    if (msaa && value != 1 && value != 2 && value != 4 && value != 8) return 0;
    *(scale ? &bench_scale : &bench_samples) = value;
  }
  *argc = kept;
  argv[kept] = nullptr;
  return 1;
}

int main(int argc, char** argv) {
  if (!take_rendering_options(&argc, argv)) {
    fprintf(stderr, "frame_bench: --scale wants 1 to 4, --msaa 1, 2, 4 or 8\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("render_scale", std::to_string(bench_scale));
  benchmark::AddCustomContext("msaa", std::to_string(bench_samples));
  if (chdir(PLENIVAR_SHOW_DIR) != 0) {
    fprintf(stderr, "frame_bench: no show data in %s (build the plenivar-data target)\n", PLENIVAR_SHOW_DIR);
    return 1;
  }
  demo_startup(&kBenchHost);
  benchmark::RunSpecifiedBenchmarks();
  demo_shutdown();
  benchmark::Shutdown();
  return 0;
}
