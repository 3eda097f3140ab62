// The demo's one window in a web page: the canvas "#canvas" with a WebGL 2 context.
//
// The page owns everything a window manager would: it sizes the canvas to the
// window (the device's Present fits the 640x480 picture at 4:3 with black bars),
// and its own button asks for full screen, which the browser leaves on Escape.
// So Escape and the window's close are the browser's, never a quit; the picture
// is lost only when the browser takes the WebGL context away.
#include "platform/display/display.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>

enum { kFormatFirst = 20, kFormatLast = 24, kRefreshRate = 60 };

static struct {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context;
  int swapInterval;   // last asked for since the window opened, -1 before
  uint32_t modeMask;  // bit (format - 20) set: the format is offered
  int modeMaskSet;
  int quitPushed;
  int escapePushed;
} display = {0, -1, 0, 0, 0, 0};

static const char kCanvas[] = "#canvas";

static int format_offered(uint32_t format) {
  if (format < kFormatFirst + 1 || format > kFormatLast) return 0;
  uint32_t mask = display.modeMaskSet ? display.modeMask : 0xFFFFFFFFu;
  return (mask >> (format - kFormatFirst)) & 1u;
}

int display_open_window(const char* title, int width, int height, int fullscreen) {
  display_close_window();
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  // The device draws into its own targets and blits the picture here: the
  // canvas needs no alpha, depth, stencil or multisampling of its own. The
  // drawing buffer is kept so a still frame stays on the canvas for screenshots.
  attributes.alpha = 0;
  attributes.depth = 0;
  attributes.stencil = 0;
  attributes.antialias = 0;
  attributes.preserveDrawingBuffer = 1;
  attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(kCanvas, &attributes);
  if (context <= 0) return 0;
  if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
    emscripten_webgl_destroy_context(context);
    return 0;
  }
  display.context = context;
  display.swapInterval = -1;
  display.quitPushed = display.escapePushed = 0;
  return 1;
}

void display_close_window(void) {
  if (display.context > 0) {
    emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(display.context);
  }
  display.context = 0;
  display.swapInterval = -1;
}

int display_desktop_mode(DisplayMode* mode) {
  if (display.context <= 0) return 0;
  double width = 0, height = 0;
  emscripten_get_element_css_size(kCanvas, &width, &height);
  mode->width = (int)width;
  mode->height = (int)height;
  mode->refreshRate = kRefreshRate;
  mode->format = 22;  // X8R8G8B8: a page is always true colour
  return 1;
}

int display_mode_count(uint32_t format) {
  if (display.context <= 0 || !format_offered(format)) return 0;
  return 1;
}

int display_enum_mode(uint32_t format, int index, DisplayMode* mode) {
  if (index != 0 || display_mode_count(format) != 1) return 0;
  mode->width = 640;
  mode->height = 480;
  mode->refreshRate = kRefreshRate;
  mode->format = format;
  return 1;
}

void display_drawable_size(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (display.context > 0) emscripten_get_canvas_element_size(kCanvas, width, height);
}

// The browser shows what was drawn when the frame callback returns.
void display_swap(void) {}

// Every frame already waits for the browser's next frame, which follows the display.
int display_set_swap_interval(int interval) {
  if (display.context <= 0) return 0;
  display.swapInterval = interval;
  return interval == 1;
}

int display_is_lost(void) {
  if (display.context <= 0) return 0;
  return emscripten_is_webgl_context_lost(display.context);
}

int display_pump_messages(void) {
  int quit = display.quitPushed;
  display.quitPushed = 0;
  return quit;
}

int display_escape_pressed(void) {
  int escape = display.escapePushed;
  display.escapePushed = 0;
  return escape;
}

EM_JS(void, display_web_show_message, (const char* text), {
  const message = UTF8ToString(text);
  console.error(message);
  if (Module["showMessage"]) Module["showMessage"](message);
});

void display_message_box(const char* text) { display_web_show_message(text ? text : ""); }

int display_test_requested_swap_interval(void) { return display.context > 0 ? display.swapInterval : -1; }

void display_test_set_mode_mask(uint32_t mask) {
  display.modeMask = mask;
  display.modeMaskSet = mask != 0xFFFFFFFFu;
}

int display_test_push_event(DisplayTestEvent event) {
  if (display.context <= 0) return 0;
  switch (event) {
    case DISPLAY_TEST_QUIT:
    case DISPLAY_TEST_CLOSE:
      display.quitPushed = 1;
      return 1;
    case DISPLAY_TEST_ESCAPE:
      display.escapePushed = 1;
      return 1;
    case DISPLAY_TEST_FOCUS_LOST:
    case DISPLAY_TEST_MINIMIZED:
      return 1;  // a page plays on behind other windows and tabs
    case DISPLAY_TEST_FOCUS_GAINED:
      return 1;
  }
  return 0;
}
