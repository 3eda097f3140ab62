/*
 * Drives the platform display on SDL's offscreen driver, checking the window it opens, the display
 * modes it offers, how it pumps events and when it counts as lost. One window exists at a time;
 * open makes it and close tears it down, and every query with no window open answers 0. Test hooks
 * stand in for real input: display_test_push_event queues SDL events, the mode mask hides formats,
 * and the recorded swap interval shows what was last asked of the GL context, -1 meaning nothing.
 * TearDown closes and restores every mode so no case leaks into the next.
 */
#include "platform/display/display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

// Every case runs on SDL's offscreen driver (set by ctest), so no real screen is needed.
class DisplayTest : public ::testing::Test {
 protected:
  // Closing here is harmless when the case already closed, as the no-window case shows.
  void TearDown() override {
    display_close_window();
    display_test_set_mode_mask(0xFFFFFFFFu);
  }
};

TEST_F(DisplayTest, FullScreenWindowOffersTheFourFormatsAt640x480) {
  ASSERT_EQ(display_open_window("zub : plenivar", 640, 480, 1), 1);
  int w = 0, h = 0;
  display_drawable_size(&w, &h);
  DisplayMode desktop;
  ASSERT_EQ(display_desktop_mode(&desktop), 1);
  EXPECT_EQ(w, desktop.width);  // borderless at the desktop's size, no mode switch
  EXPECT_EQ(h, desktop.height);
  EXPECT_GT(desktop.refreshRate, 0);

  // Each of formats 21 to 24 offers exactly one mode, 640x480; index 1 is past the end and returns
  // 0.
  for (uint32_t format : {21u, 22u, 23u, 24u}) {
    ASSERT_EQ(display_mode_count(format), 1) << format;
    DisplayMode mode;
    ASSERT_EQ(display_enum_mode(format, 0, &mode), 1);
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.height, 480);
    EXPECT_GT(mode.refreshRate, 0);
    EXPECT_EQ(mode.format, format);
    EXPECT_EQ(display_enum_mode(format, 1, &mode), 0);
  }
  EXPECT_EQ(display_mode_count(20u), 0);
  EXPECT_EQ(display_mode_count(75u), 0);  // a depth format is no display mode

  // Only bit 3, format 23, stays set: 22 vanishes while 23 keeps its one mode.
  display_test_set_mode_mask(1u << (23 - 20));
  EXPECT_EQ(display_mode_count(22u), 0);
  EXPECT_EQ(display_mode_count(23u), 1);
}

TEST_F(DisplayTest, NothingIsOfferedWithoutAWindow) {
  // Without a window every query reports nothing, and pumping sees no quit.
  EXPECT_EQ(display_mode_count(22u), 0);
  DisplayMode mode;
  EXPECT_EQ(display_desktop_mode(&mode), 0);
  EXPECT_EQ(display_pump_messages(), 0);
  EXPECT_EQ(display_is_lost(), 0);
  display_close_window();  // twice, and with nothing open
  display_close_window();
}

TEST_F(DisplayTest, FullScreenHidesTheCursorAndKeepsTheScreenSaverOff) {
  ASSERT_EQ(display_open_window("t", 640, 480, 1), 1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
  display_close_window();
  // Closing gives the cursor back.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

  ASSERT_EQ(display_open_window("t", 640, 480, 0), 1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);  // a window keeps its cursor
}

TEST_F(DisplayTest, WindowedHasTheRequestedSizeAndCanBeResized) {
  ASSERT_EQ(display_open_window("zub : plenivar", 640, 480, 0), 1);
  int w = 0, h = 0;
  display_drawable_size(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The display draws through a GL context, so the context's current window is the one just
  // opened.
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
  // Present fits the picture into whatever the drawable is now.
  SDL_SetWindowSize(window, 1000, 500);
  display_drawable_size(&w, &h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 500);
  display_close_window();

  ASSERT_EQ(display_open_window("zub : plenivar", 640, 480, 1), 1);
  window = SDL_GL_GetCurrentWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);  // full screen has no frame to drag
}

TEST_F(DisplayTest, SwapIntervalIsAskedOfTheWindowsContext) {
  EXPECT_EQ(display_set_swap_interval(1), 0);  // no window, no context to ask
  EXPECT_EQ(display_test_requested_swap_interval(), -1);
  ASSERT_EQ(display_open_window("t", 640, 480, 1), 1);
  // Opening alone leaves the interval unrecorded; only an explicit request sets it.
  EXPECT_EQ(display_test_requested_swap_interval(), -1);  // opening asks nothing by itself
  // The result is whether the driver accepted; the request is recorded either way, so only an
  // accepted one is checked against SDL.
  int taken = display_set_swap_interval(1);
  EXPECT_EQ(display_test_requested_swap_interval(), 1);
  if (taken) {
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
  }
  display_close_window();
  // Closing drops the context and the recorded interval with it.
  EXPECT_EQ(display_test_requested_swap_interval(), -1);
}

TEST_F(DisplayTest, QuitAndCloseEndThePump) {
  ASSERT_EQ(display_open_window("t", 640, 480, 1), 1);
  EXPECT_EQ(display_pump_messages(), 0);
  // Quit and window close each end the pump once; the second pump returns 0, showing the event was
  // consumed and not latched.
  for (DisplayTestEvent event : {DISPLAY_TEST_QUIT, DISPLAY_TEST_CLOSE}) {
    ASSERT_EQ(display_test_push_event(event), 1);
    EXPECT_EQ(display_pump_messages(), 1) << event;
    EXPECT_EQ(display_pump_messages(), 0) << event;
  }
}

TEST_F(DisplayTest, EscapePressCountsOnceSinceThePreviousQuery) {
  ASSERT_EQ(display_open_window("t", 640, 480, 1), 1);
  EXPECT_EQ(display_escape_pressed(), 0);
  ASSERT_EQ(display_test_push_event(DISPLAY_TEST_ESCAPE), 1);
  EXPECT_EQ(display_pump_messages(), 0);  // Escape is polled, not a quit message
  EXPECT_NE(display_escape_pressed(), 0);
  // Reading the flag clears it, so a second query without a new press returns 0.
  EXPECT_EQ(display_escape_pressed(), 0);
}

// Pushes every event first and pumps once; 0 shows none of them read as a quit.
static void push_and_pump(std::initializer_list<DisplayTestEvent> events) {
  for (DisplayTestEvent event : events) ASSERT_EQ(display_test_push_event(event), 1) << event;
  EXPECT_EQ(display_pump_messages(), 0);
}

// A full-screen display is lost only after focus it once had goes away, or on minimising; a window
// is never lost.
TEST_F(DisplayTest, FocusLossOrMinimiseLosesOnlyTheFullScreenDisplay) {
  struct Case {
    const char* what;
    int fullscreen;
    std::initializer_list<DisplayTestEvent> events;
    int lost;
  } cases[] = {
      {"focus had and lost", 1, {DISPLAY_TEST_FOCUS_GAINED, DISPLAY_TEST_FOCUS_LOST}, 1},
      {"minimised", 1, {DISPLAY_TEST_MINIMIZED}, 1},
      {"focus lost before it ever came", 1, {DISPLAY_TEST_FOCUS_LOST}, 0},
      {"focus only gained", 1, {DISPLAY_TEST_FOCUS_GAINED}, 0},
      {"a window loses focus", 0, {DISPLAY_TEST_FOCUS_GAINED, DISPLAY_TEST_FOCUS_LOST}, 0},
      {"a window is minimised", 0, {DISPLAY_TEST_MINIMIZED}, 0},
      {"a window loses focus, is minimised and comes back", 0,
       {DISPLAY_TEST_FOCUS_GAINED, DISPLAY_TEST_FOCUS_LOST, DISPLAY_TEST_MINIMIZED, DISPLAY_TEST_FOCUS_GAINED}, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(display_open_window("t", 640, 480, c.fullscreen), 1) << c.what;
    EXPECT_EQ(display_is_lost(), 0) << c.what;
    push_and_pump(c.events);
    EXPECT_EQ(display_is_lost(), c.lost) << c.what;
    // Querying does not clear the lost state; only closing the window does.
    EXPECT_EQ(display_is_lost(), c.lost) << c.what;  // and it stays so
    display_close_window();
    EXPECT_EQ(display_is_lost(), 0) << c.what;
  }
}

TEST_F(DisplayTest, HeadlessMessageGoesToStandardError) {
  ASSERT_EQ(display_open_window("t", 640, 480, 1), 1);
  display_close_window();
  testing::internal::CaptureStderr();
  // With no window open the message goes to standard error with a newline appended.
  display_message_box("som wierd error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "som wierd error\n");
}

// Video stays up once it came up, so the driver is chosen in a process of its own.
TEST_F(DisplayTest, UnknownVideoDriverGivesNoWindow) {
  // The threadsafe style re-runs the test binary for the child, so it starts with SDL video not
  // yet up; setenv runs only in that child, leaving this process's driver alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        int opened = display_open_window("t", 640, 480, 1);
        exit(opened == 0 && display_mode_count(22u) == 0 ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}
