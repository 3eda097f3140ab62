// The yardstick for the show's memory: an empty SDL program with the same window and
// OpenGL 3.3 core context the show opens (full screen at the desktop's size, double
// buffered, no depth), clearing and presenting a few hundred frames. Whatever its peak
// resident size is, the software GL driver, SDL and the C++ runtime take on their own;
// the show's peak beyond it is what the show itself holds.
//
//   xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/time -v build/bin/gl_baseline
//
// bench/memory/measure_memory.sh runs this and the show the same way and prints both.
#include <SDL.h>
#include <SDL_opengl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

// With PLENIVAR_FRAME_LOG set, the first presentation is logged as the show logs its
// frames (bench/startup/startup_probe reads it).
static void log_first_present(void) {
  const char* path = getenv("PLENIVAR_FRAME_LOG");
  if (!path || !*path) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  FILE* out = fopen(path, "w");
  if (!out) return;
  const double seconds = (double)now.tv_sec + now.tv_nsec * 1e-9;
  fprintf(out, "read_s,present_s\n%.6f,%.6f\n", seconds, seconds);
  fclose(out);
}

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 300;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "gl_baseline: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  int w = 640, h = 480;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    w = desktop.w;
    h = desktop.h;
  }
  SDL_Window* window =
      SDL_CreateWindow("gl_baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    fprintf(stderr, "gl_baseline: %s\n", SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  typedef void (*ClearColorFn)(float, float, float, float);
  typedef void (*ClearFn)(unsigned);
  ClearColorFn clearColor = (ClearColorFn)SDL_GL_GetProcAddress("glClearColor");
  ClearFn clear = (ClearFn)SDL_GL_GetProcAddress("glClear");
  for (int i = 0; i < frames; ++i) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    if (clearColor && clear) {
      clearColor((float)(i % 64) / 64.0f, 0.5f, 0.25f, 1.0f);
      clear(GL_COLOR_BUFFER_BIT);
    }
    SDL_GL_SwapWindow(window);
    if (i == 0) log_first_present();
  }
  printf("gl_baseline: %d frames at %dx%d, renderer %s\n", frames, w, h,
         (const char*)((const unsigned char* (*)(unsigned))SDL_GL_GetProcAddress("glGetString"))(GL_RENDERER));
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
