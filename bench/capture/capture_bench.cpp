// What one captured frame costs, step by step, on the show's generated data: drawing
// a frame, reading the back buffer, writing the PNG at a few compression levels
// (with the size it comes to), and the WAV for one frame of sound at 25 fps.
//
//   build/bin/capture_bench     (needs the build's show data in build/show)
//
// The capture tool's own summary line gives the whole figure: frames drawn per second
// against the frame rate asked for.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/music/modplayer.h"
#include "shell/demo.h"
#include "tools/capture/capture_png.h"
#include "tools/capture/capture_wav.h"

namespace {

GfxDevice* bench_device = nullptr;

GfxDevice* bench_open(uint32_t format) {
  if (gfx_failed(gfx_device_create_offscreen(640, 480, format, &bench_device))) bench_device = nullptr;
  return bench_device;
}
void bench_close(void) {
  if (bench_device) gfx_release(bench_device);
  bench_device = nullptr;
}
int bench_music(void) { return modplayer_init_offline(44100); }
void bench_message(const char* text) { fprintf(stderr, "capture_bench: %s\n", text); }
const DemoHost kBenchHost = {bench_open, bench_close, bench_music, bench_message, 0};

// A slide (part index 6) at order 13, or the announcement half faded in (part index 0) at row 64.
uint32_t position_for_part(int part) { return part == 0 ? (64u * 256) << 16 : 13u; }

std::string scratch_path(const char* name) { return std::string(P_tmpdir) + "/plenivar-capture-bench-" + name; }

void BM_DrawFrame(benchmark::State& state) {
  const int part = (int)state.range(0);
  PartIndex.store(part);
  // The offscreen device finishes the frame at Present, so this is the whole draw.
  for (auto _ : state) demo_draw_frame(position_for_part(part));
}

void BM_ReadBackBuffer(benchmark::State& state) {
  PartIndex.store(6);
  demo_draw_frame(position_for_part(6));
  std::vector<uint8_t> pixels(640 * 480 * 4);
  for (auto _ : state) {
    gfx_surface_read_pixels(demo_back_buffer(), pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
}

void BM_WritePng(benchmark::State& state) {
  const int part = (int)state.range(0);
  const int level = (int)state.range(1);
  PartIndex.store(part);
  demo_draw_frame(position_for_part(part));
  std::vector<uint8_t> pixels(640 * 480 * 4);
  gfx_surface_read_pixels(demo_back_buffer(), pixels.data());
  const std::string path = scratch_path("frame.png");
  for (auto _ : state) {
    if (!capture_png_write(path.c_str(), pixels.data(), 640, 480, level)) state.SkipWithError("cannot write");
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) state.counters["png_kib"] = (double)info.st_size / 1024;
  unlink(path.c_str());
}

void BM_WavOneFrame(benchmark::State& state) {
  const std::string path = scratch_path("sound.wav");
  CaptureWav wav;
  if (!capture_wav_open(&wav, path.c_str(), 44100)) {
    state.SkipWithError("cannot write");
    return;
  }
  std::vector<int16_t> sound(1764 * 2, 1000);
  for (auto _ : state) capture_wav_append(&wav, sound.data(), 1764);
  capture_wav_close(&wav);
  unlink(path.c_str());
}

BENCHMARK(BM_DrawFrame)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePng)->ArgsProduct({{0, 6}, {1, 3, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (chdir(PLENIVAR_SHOW_DIR) != 0) {
    fprintf(stderr, "capture_bench: no show data in %s (build the plenivar-data target)\n", PLENIVAR_SHOW_DIR);
    return 1;
  }
  demo_startup(&kBenchHost);
  benchmark::RunSpecifiedBenchmarks();
  demo_shutdown();
  benchmark::Shutdown();
  return 0;
}
