// The demo's one window, its OpenGL context, input and the fatal message box, on SDL2.
//
// display_open_window makes the window (borderless at the desktop's size in full screen,
// a captioned, resizable width x height window otherwise) with an OpenGL 3.3 core
// context and leaves that context current, so the graphics device can be created on it.
// The presenter functions (drawable size, swap, lost, swap interval) are what the
// device's Present needs. While the full-screen window exists the cursor is hidden and
// the screen saver stays off; losing the input focus it had (and not having it back when
// Present asks) or being minimised marks the display lost until it is closed. A window
// that is not full screen is never lost: the show plays on behind other windows.
//
// display_pump_messages plays the part of the message pump and the window procedure:
// closing the window or SDL's quit event is reported as a quit. display_escape_pressed
// answers like polling the key: down now, or pressed since the previous query.
//
// Only one window exists at a time. Headless runs use SDL's offscreen video driver.
#pragma once

#include <cstdint>

struct DisplayMode {
  int width;
  int height;
  int refreshRate;
  uint32_t format;  // a D3DFORMAT value
};

// Opens SDL video and the window; 1 on success, 0 when there is no usable display.
int display_open_window(const char* title, int width, int height, int fullscreen);
// Destroys the context and the window and shows the cursor again; safe in any state.
void display_close_window(void);

// The modes offered for a back-buffer format: our back buffer is an offscreen target
// scaled into the window, so 640x480 is offered in each of the four formats the demo
// tries, at the desktop's refresh rate. Needs SDL video (display_open_window) to answer.
int display_mode_count(uint32_t format);
int display_enum_mode(uint32_t format, int index, DisplayMode* mode);
int display_desktop_mode(DisplayMode* mode);

// For the device's Present.
void display_drawable_size(int* width, int* height);
void display_swap(void);
int display_is_lost(void);
// Asks that each swap wait for that many vertical refreshes of the display (0: never
// wait). 1 when the driver took it; 0 without a window or where the driver offers no
// such control, and swaps then go as fast as the driver lets them.
int display_set_swap_interval(int interval);

// Handles every pending event; returns 1 when the window was closed or a quit arrived.
int display_pump_messages(void);
int display_escape_pressed(void);

// Shows text in a message box, or writes it to standard error where no display
// can show one (no video driver, or the offscreen and dummy drivers).
void display_message_box(const char* text);

// Test hooks: restrict the offered modes to the formats in a bit mask (bit = format
// value - 20; all bits set restores the default), and feed an event as if SDL had
// delivered it (SDL_QUIT, Escape pressed, window events). The offscreen driver never
// gives a window the focus, so a pushed focus loss after a pushed gain stays a loss.
void display_test_set_mode_mask(uint32_t mask);
// The interval last asked of display_set_swap_interval since the window opened, or -1.
int display_test_requested_swap_interval(void);
enum DisplayTestEvent {
  DISPLAY_TEST_QUIT,
  DISPLAY_TEST_CLOSE,
  DISPLAY_TEST_ESCAPE,
  DISPLAY_TEST_FOCUS_GAINED,
  DISPLAY_TEST_FOCUS_LOST,
  DISPLAY_TEST_MINIMIZED
};
int display_test_push_event(DisplayTestEvent event);
