// The show's executable. Without arguments it plays full screen, as it always has;
// the few options only ask for help, the version, or a window to play in.
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "shell/data_dir.h"
#include "shell/demo.h"
#include "shell/device.h"

#ifndef PLENIVAR_VERSION
#define PLENIVAR_VERSION "unknown"
#endif

static void usage(FILE* out) {
  fprintf(out,
          "usage: plenivar [--window] [--data DIR]\n"
          "\n"
          "Plays the show full screen until the music ends, Escape is pressed or the\n"
          "window is closed. Every file comes from the archive \"data.dat\" in the data\n"
          "folder, or else from the folder \"data/\" there. The data folder is the working\n"
          "directory when it holds either, else the installed one (share/plenivar).\n"
          "\n"
          "  --window    play in a resizable window (the 640x480 picture scaled at 4:3);\n"
          "              the show plays on when the window loses the focus or is minimised\n"
          "  --data DIR  take the data from DIR instead\n"
          "  --scale N   draw at N times 640x480 (N from 1 to 4; default 1) for a sharper\n"
          "              picture on a large display; auto: the largest that fits\n"
          "  --msaa N    smooth the edges with N samples a pixel: 2, 4 or 8\n"
          "  --help      show this text and exit\n"
          "  --version   show the version and exit\n");
}

// --scale N|auto and --msaa N; 0 with a message when the value is not one of those.
static int parse_rendering(const char* option, const char* value, int* scale, int* samples) {
  if (strcmp(option, "--scale") == 0) {
    if (strcmp(value, "auto") == 0) {
      *scale = 0;
      return 1;
    }
    if (value[0] >= '1' && value[0] <= '4' && value[1] == '\0') {
      *scale = value[0] - '0';
      return 1;
    }
    fprintf(stderr, "plenivar: --scale wants 1 to 4 or auto, not \"%s\"\n", value);
    return 0;
  }
  for (const char* allowed : {"1", "2", "4", "8"}) {
    if (strcmp(value, allowed) == 0) {
      *samples = value[0] - '0';
      return 1;
    }
  }
  fprintf(stderr, "plenivar: --msaa wants 2, 4 or 8 samples (1: none), not \"%s\"\n", value);
  return 0;
}

int main(int argc, char** argv) {
  int windowed = 0;
  const char* dataDir = nullptr;
  int scale = 1, samples = 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--scale") == 0 || strcmp(argv[i], "--msaa") == 0) {
      if (i + 1 >= argc) {
        fprintf(stderr, "plenivar: %s needs a value\n\n", argv[i]);
        usage(stderr);
        return 2;
      }
      if (!parse_rendering(argv[i], argv[i + 1], &scale, &samples)) return 2;
      ++i;
      continue;
    }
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
    if (strcmp(argv[i], "--data") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        fprintf(stderr, "plenivar: --data needs a directory\n\n");
        usage(stderr);
        return 2;
      }
      dataDir = argv[++i];
      continue;
    }
    fprintf(stderr, "plenivar: unknown argument \"%s\"\n\n", argv[i]);
    usage(stderr);
    return 2;
  }
  if (!data_dir_choose(dataDir, "plenivar")) return 2;
  device_request_rendering(scale, samples);
  demo_startup(windowed ? demo_windowed_host() : demo_window_host());
  demo_run();
  demo_shutdown();
  return 0;
}
