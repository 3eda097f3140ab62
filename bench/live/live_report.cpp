// Per-part figures of a live run from the show's frame log (PLENIVAR_FRAME_LOG): frames,
// the median and the worst time between presentations, and the stalls: frames after
// the first presented one that took longer than twice their part's median, or 50 ms,
// whichever is larger. bench/live/live_figures.sh plays the show and calls this.
// Given the pauses pause_watch noted during the run, it also says how many stalls
// spanned one: those the machine made, not the show.
//
//   live_report FRAME_LOG [PAUSES]
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "bench/live/live_pauses.h"
#include "shell/frame_log.h"

namespace {

const double kStallFloorMs = 50.0;

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: live_report FRAME_LOG [PAUSES]\n");
    return 2;
  }
  const bool watched = argc == 3;
  const std::vector<LivePause> pauses = watched ? live_pauses_read(argv[2]) : std::vector<LivePause>();
  std::vector<double> present;
  std::vector<int> part;
  for (const FrameLogRow& row : frame_log_read(argv[1])) {
    present.push_back(row.presentUsec * 1e-6);
    part.push_back(row.part);
  }
  if (present.size() < 2) {
    fprintf(stderr, "live_report: fewer than two frames in %s\n", argv[1]);
    return 1;
  }
  // A frame's time is from the presentation before it to its own; the first presented
  // frame has none.
  struct FrameTime {
    double ms;
    bool paused;  // a machine pause fell within it
  };
  int parts = *std::max_element(part.begin(), part.end()) + 1;
  std::vector<std::vector<FrameTime>> times((size_t)parts);
  for (size_t i = 1; i < present.size(); ++i)
    times[(size_t)part[i]].push_back(
        {(present[i] - present[i - 1]) * 1000.0, live_pauses_overlap(pauses, present[i - 1], present[i])});
  printf("part  frames  median ms  worst ms  stalls (> max(2 x median, %.0f ms))%s\n", kStallFloorMs,
         watched ? "  of them across a machine pause" : "");
  int totalStalls = 0, totalPaused = 0;
  double worstAll = 0;
  for (int p = 0; p < parts; ++p) {
    const std::vector<FrameTime>& t = times[(size_t)p];
    if (t.empty()) continue;
    std::vector<double> ms;
    for (const FrameTime& f : t) ms.push_back(f.ms);
    const double m = median(ms);
    const double limit = std::max(2 * m, kStallFloorMs);
    const double worst = *std::max_element(ms.begin(), ms.end());
    int stalls = 0, paused = 0;
    for (const FrameTime& f : t) {
      stalls += f.ms > limit;
      paused += f.ms > limit && f.paused;
    }
    totalStalls += stalls;
    totalPaused += paused;
    worstAll = std::max(worstAll, worst);
    printf("%4d  %6zu  %9.1f  %8.1f  %d", p, t.size(), m, worst, stalls);
    if (watched) printf("  %d", paused);
    printf("\n");
  }
  printf("all   %6zu  %9s  %8.1f  %d", present.size() - 1, "", worstAll, totalStalls);
  if (watched) printf("  %d (%zu machine pauses in all)", totalPaused, pauses.size());
  printf("  (%.1f s from the first to the last presentation)\n", present.back() - present.front());
  return 0;
}
