#include "shell/demo_clock.h"

DemoClock demo_clock_from_position(uint32_t position) {
  uint32_t order = position & 0xFFFFu;
  uint32_t scaledRow = position >> 16;
  DemoClock clock;
  clock.rowPosition = (float)scaledRow * 0.00390625f;
  // The product stays an integer before it becomes a float, as the timeline expects.
  clock.musicTime = (float)(int32_t)(order * 128u) + clock.rowPosition;
  return clock;
}
