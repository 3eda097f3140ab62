// The frame log as the measuring tools read it back: what the frame loop wrote, row for
// row, with lines that are no row left out.
#include "shell/frame_log.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

TEST(FrameLog, ReadsBackWhatWasWritten) {
  char path[] = "/tmp/plenivar-frame-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("PLENIVAR_FRAME_LOG", path, 1);
  const FrameLogRow rows[] = {
      {12766239495LL, 12766242756LL, 0, 0, 0, 0},
      {12766254392LL, 12766259438LL, 1ULL << 40, (1ULL << 40) + 735, 0xFFFFFFFFu, 10},
  };
  frame_log_open_from_environment();
  for (const FrameLogRow& row : rows) frame_log_write(&row);
  frame_log_close();
  unsetenv("PLENIVAR_FRAME_LOG");
  FILE* out = fopen(path, "a");
  ASSERT_NE(out, nullptr);
  fputs("1.0,2.0,cut short\n", out);  // not a row
  fclose(out);

  const std::vector<FrameLogRow> read = frame_log_read(path);
  ASSERT_EQ(read.size(), 2u);  // the header and the broken line skipped
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].readUsec, rows[i].readUsec);
    EXPECT_EQ(read[i].presentUsec, rows[i].presentUsec);
    EXPECT_EQ(read[i].heardFrame, rows[i].heardFrame);
    EXPECT_EQ(read[i].drawnFrame, rows[i].drawnFrame);
    EXPECT_EQ(read[i].position, rows[i].position);
    EXPECT_EQ(read[i].part, rows[i].part);
  }
  unlink(path);
  EXPECT_TRUE(frame_log_read(path).empty());  // no file: no rows
}
