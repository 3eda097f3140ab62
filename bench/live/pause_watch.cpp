// Writes the machine's pauses (see live_pauses.h) to OUT until it is stopped: asks to
// wake every millisecond and notes each wake-up that came more than 15 ms after the
// one before.
//
//   pause_watch OUT &   ...   kill $!
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include "bench/live/live_pauses.h"

namespace {

const double kPauseSeconds = 0.015;
volatile sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pause_watch OUT\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (!out) {
    perror(argv[1]);
    return 1;
  }
  signal(SIGTERM, stop);
  signal(SIGINT, stop);
  const struct timespec millisecond = {0, 1000000};
  double last = now_seconds();
  while (!stopping) {
    nanosleep(&millisecond, nullptr);
    const double now = now_seconds();
    if (now - last > kPauseSeconds) live_pause_write(out, LivePause{last, now});
    last = now;
  }
  return fclose(out) == 0 ? 0 : 1;
}
