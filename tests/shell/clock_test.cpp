#include "shell/demo_clock.h"

#include <gtest/gtest.h>

static uint32_t position_word(uint32_t order, uint32_t row, uint32_t fraction256) {
  return order | ((row * 256u + fraction256) << 16);
}

TEST(DemoClock, TableOfPositions) {
  struct Case {
    uint32_t order, row, fraction;
    float rowPosition, musicTime;
  } cases[] = {
      {0, 0, 0, 0.0f, 0.0f},          // the very start: part 0's picture fully transparent
      {3, 16, 128, 16.5f, 400.5f},    // the worked example: high word 4224, low word 3
      {2, 32, 128, 32.5f, 288.5f},    // the frame of part 1 in the overview
      {0, 64, 0, 64.0f, 64.0f},
      {1, 0, 1, 0.00390625f, 128.00390625f},
      {255, 255, 255, 255.99609375f, 32895.99609375f},  // the largest row a pattern has
  };
  for (const Case& c : cases) {
    DemoClock clock = demo_clock_from_position(position_word(c.order, c.row, c.fraction));
    EXPECT_FLOAT_EQ(clock.rowPosition, c.rowPosition) << c.order << ":" << c.row;
    EXPECT_FLOAT_EQ(clock.musicTime, c.musicTime) << c.order << ":" << c.row;
  }
  EXPECT_EQ(position_word(3, 16, 128), (4224u << 16) | 3u);
}

// A module whose patterns are 64 rows long still counts 128 per order: the clock jumps
// from 63.x to 128 when the order changes, and never runs backwards.
TEST(DemoClock, ShortPatternsJumpAtOrderChange) {
  float previous = -1.0f;
  for (uint32_t order = 0; order < 3; ++order) {
    for (uint32_t row = 0; row < 64; ++row) {
      DemoClock clock = demo_clock_from_position(position_word(order, row, 0));
      EXPECT_FLOAT_EQ(clock.rowPosition, (float)row);
      EXPECT_FLOAT_EQ(clock.musicTime, (float)(order * 128 + row));
      EXPECT_GT(clock.musicTime, previous);
      previous = clock.musicTime;
    }
  }
  DemoClock last = demo_clock_from_position(position_word(0, 63, 255));
  DemoClock next = demo_clock_from_position(position_word(1, 0, 0));
  EXPECT_FLOAT_EQ(next.musicTime - last.musicTime, 128.0f - 63.99609375f);
}

// A pattern longer than 128 rows runs RowPosition past 128 within the same order.
TEST(DemoClock, LongPatternRunsPast128) {
  DemoClock clock = demo_clock_from_position(position_word(1, 200, 0));
  EXPECT_FLOAT_EQ(clock.rowPosition, 200.0f);
  EXPECT_FLOAT_EQ(clock.musicTime, 328.0f);
}
