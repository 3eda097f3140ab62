// Frames of one part drawn for an instruction count that other work on the machine
// cannot disturb: the part's frames (the same positions frame_bench times) are drawn
// once so that every program and texture is ready, then again inside measure_frames,
// which callgrind counts on its own. With LP_NUM_THREADS=0 llvmpipe rasterises on the
// calling thread, so the count holds the pixels too.
//
//   LP_NUM_THREADS=0 valgrind --tool=callgrind --instr-atstart=no
//       --toggle-collect='measure_frames*' --callgrind-out-file=/tmp/part3.cg
//       build/bin/frame_instr 3                                      (one line)
//   callgrind_annotate /tmp/part3.cg | head        # total = instructions of all its frames
//
// It prints the number of frames, the programs the device built before and during the
// measured frames, a hash of the warm-up frames' pixels, and how long the part's first
// frame after start-up took (a frame that has to make programs stands out).
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "bench/frame/part_positions.h"
#include "platform/gfx/gfx.h"
#include "platform/music/modplayer.h"
#include "shell/demo.h"
#include "shell/timeline.h"

namespace {

GfxDevice* instr_device = nullptr;

GfxDevice* instr_open(uint32_t format) {
  if (gfx_failed(gfx_device_create_offscreen(640, 480, format, &instr_device))) instr_device = nullptr;
  return instr_device;
}
void instr_close(void) {
  if (instr_device) gfx_release(reinterpret_cast<GfxObject*>(instr_device));
  instr_device = nullptr;
}
int instr_music(void) { return modplayer_init_offline(44100); }
void instr_message(const char* text) { fprintf(stderr, "frame_instr: %s\n", text); }
const DemoHost kInstrHost = {instr_open, instr_close, instr_music, instr_message, 0};

double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

}  // namespace

__attribute__((noinline)) void measure_frames(const std::vector<uint32_t>& positions) {
  for (uint32_t position : positions) demo_draw_frame(position);
}

// Only the measured frames are instrumented (with --instr-atstart=no), which spares
// start-up the slow path.
static void measure(const std::vector<uint32_t>& positions) {
  CALLGRIND_START_INSTRUMENTATION;
  measure_frames(positions);
  CALLGRIND_STOP_INSTRUMENTATION;
}

int main(int argc, char** argv) {
  const int part = argc > 1 ? atoi(argv[1]) : -1;
  if (part < 0 || part > 10) {
    fprintf(stderr, "usage: frame_instr PART   (0 to 10)\n");
    return 2;
  }
  if (chdir(PLENIVAR_SHOW_DIR) != 0) {
    fprintf(stderr, "frame_instr: no show data in %s (build the plenivar-data target)\n", PLENIVAR_SHOW_DIR);
    return 1;
  }
  demo_startup(&kInstrHost);
  const std::vector<uint32_t> positions = part_positions(part);
  PartIndex.store(part);
  // The warm-up frames' pixels, hashed: a change that must not alter the picture
  // keeps this figure.
  std::vector<uint8_t> pixels(640 * 480 * 4);
  uint64_t hash = 1469598103934665603ull;
  double firstMs = -1.0;
  for (uint32_t position : positions) {
    const double start = now_ms();
    demo_draw_frame(position);
    if (firstMs < 0.0) firstMs = now_ms() - start;
    if (gfx_failed(gfx_surface_read_pixels(demo_back_buffer(), pixels.data()))) return 1;
    for (uint8_t byte : pixels) hash = (hash ^ byte) * 1099511628211ull;
  }
  GfxStats warm, done;
  gfx_device_get_stats(demo_device(), &warm);
  measure(positions);
  gfx_device_get_stats(demo_device(), &done);
  printf("part %d: %zu frames, programs %u after warm-up, %u after the measured frames, pixels %016llx, "
         "first frame %.1f ms\n",
         part, positions.size(), warm.programCount, done.programCount, (unsigned long long)hash, firstMs);
  demo_shutdown();
  return 0;
}
