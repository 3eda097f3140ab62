#include "platform/display/display.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

enum { kFormatFirst = 20, kFormatLast = 24 };

static struct {
  SDL_Window* window;
  SDL_GLContext context;
  int videoUp;        // SDL video and its GL library are up (and stay up)
  int fullscreen;
  int cursorHidden;
  int lost;
  int hadFocus;       // input focus arrived since the window opened
  int focusLost;      // ... and went again
  int escapeLatched;  // an Escape press not yet seen by display_escape_pressed
  int swapInterval;   // last asked for since the window opened, -1 before
  uint32_t modeMask;  // bit (format - 20) set: the format is offered
  int modeMaskSet;
  char driver[32];    // the video driver SDL chose last
} display;

static int format_offered(uint32_t format) {
  if (format < kFormatFirst + 1 || format > kFormatLast) return 0;  // 21..24 are the four
  uint32_t mask = display.modeMaskSet ? display.modeMask : 0xFFFFFFFFu;
  return (mask >> (format - kFormatFirst)) & 1u;
}

// Video and the GL library stay loaded once they came up, like a graphics runtime that
// is never freed: unloading the driver at close would drop what it still holds, and a
// later window would pay for loading it again.
static int video_up(void) {
  if (display.videoUp) return 1;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  const char* name = SDL_GetCurrentVideoDriver();
  snprintf(display.driver, sizeof display.driver, "%s", name ? name : "");
  if (SDL_GL_LoadLibrary(nullptr) != 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  display.videoUp = 1;
  return 1;
}

int display_open_window(const char* title, int width, int height, int fullscreen) {
  display_close_window();
  if (!video_up()) return 0;
  // Window and key events left from an earlier window are not this window's business;
  // a quit request still is.
  SDL_FlushEvent(SDL_WINDOWEVENT);
  SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
  display.fullscreen = fullscreen ? 1 : 0;
  display.lost = 0;
  display.hadFocus = 0;
  display.focusLost = 0;
  display.escapeLatched = 0;
  display.swapInterval = -1;

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The back buffer with its depth and stencil lives in the device's own target;
  // the window only receives the scaled picture.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  Uint32 flags = SDL_WINDOW_OPENGL;
  int w = width, h = height;
  if (display.fullscreen) {
    // No mode switch: cover the desktop and let Present scale 4:3 into it.
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      w = desktop.w;
      h = desktop.h;
    }
  } else {
    // A viewer sizes the window at will; Present keeps the picture 4:3 inside it.
    flags |= SDL_WINDOW_RESIZABLE;
  }
  display.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
  if (!display.window) {
    display_close_window();
    return 0;
  }
  display.context = SDL_GL_CreateContext(display.window);
  if (!display.context || SDL_GL_MakeCurrent(display.window, display.context) != 0) {
    display_close_window();
    return 0;
  }
  if (display.fullscreen) {
    SDL_ShowCursor(SDL_DISABLE);
    display.cursorHidden = 1;
  }
  SDL_DisableScreenSaver();
  return 1;
}

void display_close_window(void) {
  if (display.cursorHidden && display.videoUp) SDL_ShowCursor(SDL_ENABLE);
  display.cursorHidden = 0;
  if (display.context) {
    SDL_GL_MakeCurrent(display.window, nullptr);
    SDL_GL_DeleteContext(display.context);
    display.context = nullptr;
  }
  if (display.window) {
    SDL_DestroyWindow(display.window);
    display.window = nullptr;
  }
  display.lost = 0;
  display.hadFocus = 0;
  display.focusLost = 0;
  display.escapeLatched = 0;
  display.swapInterval = -1;
}

int display_desktop_mode(DisplayMode* mode) {
  if (!display.window) return 0;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return 0;
  mode->width = desktop.w;
  mode->height = desktop.h;
  // Drivers that do not know the rate report 0; a real screen refreshes.
  mode->refreshRate = desktop.refresh_rate > 0 ? desktop.refresh_rate : 60;
  switch (SDL_BITSPERPIXEL(desktop.format)) {
    case 15:
      mode->format = 24;  // X1R5G5B5
      break;
    case 16:
      mode->format = 23;  // R5G6B5
      break;
    default:
      mode->format = 22;  // X8R8G8B8
      break;
  }
  return 1;
}

int display_mode_count(uint32_t format) {
  if (!display.window || !format_offered(format)) return 0;
  return 1;
}

int display_enum_mode(uint32_t format, int index, DisplayMode* mode) {
  if (index != 0 || display_mode_count(format) != 1) return 0;
  DisplayMode desktop;
  if (!display_desktop_mode(&desktop)) return 0;
  mode->width = 640;
  mode->height = 480;
  mode->refreshRate = desktop.refreshRate;
  mode->format = format;
  return 1;
}

void display_drawable_size(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (display.window) SDL_GL_GetDrawableSize(display.window, width, height);
}

void display_swap(void) {
  if (display.window) SDL_GL_SwapWindow(display.window);
}

int display_set_swap_interval(int interval) {
  if (!display.context) return 0;
  display.swapInterval = interval;
  return SDL_GL_SetSwapInterval(interval) == 0 ? 1 : 0;
}

// Window managers may move the focus away and back while a window goes full screen;
// only a loss after the window had the focus, and not given back by the time Present
// asks, counts. Once lost, the display stays lost.
int display_is_lost(void) {
  if (!display.lost && display.focusLost && display.window &&
      !(SDL_GetWindowFlags(display.window) & SDL_WINDOW_INPUT_FOCUS)) {
    display.lost = 1;
  }
  return display.lost;
}

// The window procedure's part: what ends the show, what loses the device.
static int handle_event(const SDL_Event* event) {
  switch (event->type) {
    case SDL_QUIT:
      return 1;
    case SDL_KEYDOWN:
      if (event->key.keysym.sym == SDLK_ESCAPE) display.escapeLatched = 1;
      return 0;
    case SDL_WINDOWEVENT:
      switch (event->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          display.hadFocus = 1;
          return 0;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (display.fullscreen && display.hadFocus) display.focusLost = 1;
          return 0;
        case SDL_WINDOWEVENT_MINIMIZED:
          if (display.fullscreen) display.lost = 1;
          return 0;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

int display_pump_messages(void) {
  if (!display.window) return 0;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (handle_event(&event)) return 1;
  }
  return 0;
}

int display_escape_pressed(void) {
  int pressed = display.escapeLatched;
  display.escapeLatched = 0;
  if (display.window) {
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (keys && keys[SDL_SCANCODE_ESCAPE]) pressed = 1;
  }
  return pressed;
}

void display_message_box(const char* text) {
  // Nobody can see a box drawn by the offscreen or dummy driver.
  int headless = strcmp(display.driver, "offscreen") == 0 || strcmp(display.driver, "dummy") == 0;
  if (!headless && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr) == 0) return;
  fprintf(stderr, "%s\n", text);
  fflush(stderr);
}

int display_test_requested_swap_interval(void) { return display.window ? display.swapInterval : -1; }

void display_test_set_mode_mask(uint32_t mask) {
  display.modeMask = mask;
  display.modeMaskSet = mask != 0xFFFFFFFFu;
}

int display_test_push_event(DisplayTestEvent kind) {
  if (!display.window) return 0;
  SDL_Event event;
  memset(&event, 0, sizeof event);
  switch (kind) {
    case DISPLAY_TEST_QUIT:
      event.type = SDL_QUIT;
      break;
    case DISPLAY_TEST_ESCAPE:
      event.type = SDL_KEYDOWN;
      event.key.state = SDL_PRESSED;
      event.key.keysym.sym = SDLK_ESCAPE;
      event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
      break;
    case DISPLAY_TEST_CLOSE:
    case DISPLAY_TEST_FOCUS_GAINED:
    case DISPLAY_TEST_FOCUS_LOST:
    case DISPLAY_TEST_MINIMIZED:
      event.type = SDL_WINDOWEVENT;
      event.window.windowID = SDL_GetWindowID(display.window);
      event.window.event = kind == DISPLAY_TEST_CLOSE          ? SDL_WINDOWEVENT_CLOSE
                           : kind == DISPLAY_TEST_FOCUS_GAINED ? SDL_WINDOWEVENT_FOCUS_GAINED
                           : kind == DISPLAY_TEST_FOCUS_LOST   ? SDL_WINDOWEVENT_FOCUS_LOST
                                                               : SDL_WINDOWEVENT_MINIMIZED;
      break;
  }
  return SDL_PushEvent(&event) == 1;
}
