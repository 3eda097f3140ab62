// The show's executable. Without arguments it plays full screen, as it always has;
// the few options only ask for help, the version, or a window to play in.
#include <cstdio>
#include <cstring>

#include "shell/demo.h"

#ifndef PLENIVAR_VERSION
#define PLENIVAR_VERSION "unknown"
#endif

static void usage(FILE* out) {
  fprintf(out,
          "usage: plenivar [--window]\n"
          "\n"
          "Plays the show full screen until the music ends, Escape is pressed or the\n"
          "window is closed. Every file comes from the archive \"data.dat\" in the working\n"
          "directory, or else from the folder \"data/\" there.\n"
          "\n"
          "  --window   play in a resizable window (the 640x480 picture scaled at 4:3);\n"
          "             the show plays on when the window loses the focus or is minimised\n"
          "  --help     show this text and exit\n"
          "  --version  show the version and exit\n");
}

int main(int argc, char** argv) {
  int windowed = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("plenivar %s\n", PLENIVAR_VERSION);
      return 0;
    }
    if (strcmp(argv[i], "--window") == 0) {
      windowed = 1;
      continue;
    }
    fprintf(stderr, "plenivar: unknown argument \"%s\"\n\n", argv[i]);
    usage(stderr);
    return 2;
  }
  demo_startup(windowed ? demo_windowed_host() : demo_window_host());
  demo_run();
  demo_shutdown();
  return 0;
}
