/*
 * Records named start-up steps, each as the time since the previous mark, in a fixed table of 16
 * entries, and prints them once on standard error together with the total from begin to the last
 * mark. Every call does nothing unless PLENIVAR_STARTUP_TIMES is exactly "1".
 */
#include "shell/startup_times.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum { kMaxSteps = 16 };

struct StartupStep {
  const char* name;
  double milliseconds;
};

struct StartupTimes {
  bool enabled;
  bool reported;
  std::chrono::steady_clock::time_point begin;
  std::chrono::steady_clock::time_point last;
  StartupStep steps[kMaxSteps];
  int count;
};

StartupTimes times;

double milliseconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

void startup_times_begin(void) {
  const char* setting = getenv("PLENIVAR_STARTUP_TIMES");
  // Only the exact string "1" turns timing on; "true" or "2" leave it off.
  times.enabled = setting && strcmp(setting, "1") == 0;
  times.reported = false;
  times.count = 0;
  times.begin = times.last = std::chrono::steady_clock::now();
}

void startup_times_mark(const char* name) {
  // Once 16 steps are stored, later marks are dropped and last stops moving, so the total ends at
  // the 16th mark.
  if (!times.enabled || times.reported || times.count == kMaxSteps) return;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  times.steps[times.count++] = {name, milliseconds_between(times.last, now)};
  times.last = now;
}

void startup_times_report(void) {
  if (!times.enabled || times.reported) return;
  times.reported = true;
  fprintf(stderr, "startup ms:");
  for (int i = 0; i < times.count; i++)
    fprintf(stderr, "%s %s %.1f", i ? "," : "", times.steps[i].name, times.steps[i].milliseconds);
  // The total runs from begin to the last mark, not to this call.
  fprintf(stderr, "; total %.1f\n", milliseconds_between(times.begin, times.last));
}
