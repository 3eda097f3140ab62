#include "bench/live/live_pauses.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

namespace {

// A frame overlaps a pause when they share any stretch of time; touching ends share none.
TEST(LivePauses, OverlapIsAnySharedStretch) {
  const std::vector<LivePause> pauses = {{10.000, 10.050}, {130.000, 130.040}};
  const struct {
    double from, to;
    bool overlap;
  } cases[] = {
      {9.990, 10.010, true},     // the frame ends inside the pause
      {10.040, 10.060, true},    // it starts inside
      {9.900, 10.100, true},     // the pause lies within the frame
      {10.010, 10.020, true},    // the frame lies within the pause
      {9.950, 10.000, false},    // ends where the pause starts
      {10.050, 10.070, false},   // starts where it ends
      {60.000, 60.100, false},   // between the two
      {130.039, 130.060, true},  // the second pause counts too
  };
  for (const auto& c : cases)
    EXPECT_EQ(live_pauses_overlap(pauses, c.from, c.to), c.overlap) << c.from << " to " << c.to;
  EXPECT_FALSE(live_pauses_overlap({}, 0.0, 1e9));
}

TEST(LivePauses, WrittenPausesReadBackInOrder) {
  char path[] = "/tmp/plenivar-pauses-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* out = fdopen(fd, "w");
  ASSERT_NE(out, nullptr);
  live_pause_write(out, LivePause{21116.300123, 21116.357637});
  live_pause_write(out, LivePause{21236.317679, 21236.356762});
  fclose(out);
  const std::vector<LivePause> pauses = live_pauses_read(path);
  unlink(path);
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_NEAR(pauses[0].fromSeconds, 21116.300123, 1e-6);
  EXPECT_NEAR(pauses[0].toSeconds, 21116.357637, 1e-6);
  EXPECT_NEAR(pauses[1].fromSeconds, 21236.317679, 1e-6);
  EXPECT_NEAR(pauses[1].toSeconds, 21236.356762, 1e-6);
  EXPECT_TRUE(live_pauses_read("/nonexistent/pauses").empty());
}

}  // namespace
