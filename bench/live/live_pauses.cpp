/*
 * Keeps pauses as lines of start and end seconds: each is written and flushed on its own, the file
 * is read back whole, and the list is tested against a time span.
 */
#include "bench/live/live_pauses.h"

void live_pause_write(FILE* out, const LivePause& pause) {
  fprintf(out, "%.6f,%.6f\n", pause.fromSeconds, pause.toSeconds);
  fflush(out);
}

std::vector<LivePause> live_pauses_read(const char* path) {
  std::vector<LivePause> pauses;
  FILE* in = fopen(path, "r");
  if (!in) return pauses;
  // A missing file gives an empty list. Reading stops at the first line without two numbers,
  // keeping the pauses before it.
  LivePause pause;
  while (fscanf(in, "%lf,%lf", &pause.fromSeconds, &pause.toSeconds) == 2) pauses.push_back(pause);
  fclose(in);
  return pauses;
}

// The test is strict, so a pause that only touches the span's start or end does not overlap it.
bool live_pauses_overlap(const std::vector<LivePause>& pauses, double fromSeconds, double toSeconds) {
  for (const LivePause& pause : pauses)
    if (pause.fromSeconds < toSeconds && pause.toSeconds > fromSeconds) return true;
  return false;
}
