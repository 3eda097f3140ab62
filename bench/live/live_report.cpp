// Per-part figures of a live run from the show's frame log (PLENIVAR_FRAME_LOG): frames,
// the median and the worst time between presentations, and the stalls: frames after
// the first presented one that took longer than twice their part's median, or 50 ms,
// whichever is larger. bench/live/live_figures.sh plays the show and calls this.
//
//   live_report FRAME_LOG
#include <stdio.h>

#include <algorithm>
#include <vector>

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
  if (argc != 2) {
    fprintf(stderr, "usage: live_report FRAME_LOG\n");
    return 2;
  }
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
  int parts = *std::max_element(part.begin(), part.end()) + 1;
  std::vector<std::vector<double>> times((size_t)parts);
  for (size_t i = 1; i < present.size(); ++i) times[(size_t)part[i]].push_back((present[i] - present[i - 1]) * 1000.0);
  printf("part  frames  median ms  worst ms  stalls (> max(2 x median, %.0f ms))\n", kStallFloorMs);
  int totalStalls = 0;
  double worstAll = 0;
  for (int p = 0; p < parts; ++p) {
    const std::vector<double>& t = times[(size_t)p];
    if (t.empty()) continue;
    const double m = median(t);
    const double limit = std::max(2 * m, kStallFloorMs);
    const double worst = *std::max_element(t.begin(), t.end());
    int stalls = 0;
    for (double v : t) stalls += v > limit;
    totalStalls += stalls;
    worstAll = std::max(worstAll, worst);
    printf("%4d  %6zu  %9.1f  %8.1f  %d\n", p, t.size(), m, worst, stalls);
  }
  printf("all   %6zu  %9s  %8.1f  %d  (%.1f s from the first to the last presentation)\n", present.size() - 1, "",
         worstAll, totalStalls, present.back() - present.front());
  return 0;
}
