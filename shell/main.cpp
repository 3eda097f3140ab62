// The show's executable. Without arguments it plays full screen, as it always has;
// the few options only ask for help, the version, or a window to play in.
#include <cstdio>
#include <cstring>

#include "shell/data_dir.h"
#include "shell/demo.h"

#ifndef PLENIVAR_VERSION
// When the build defines no version, --version prints "plenivar unknown".
#define PLENIVAR_VERSION "unknown"
#endif

// Help output goes to stdout with exit 0; after a bad argument it goes to stderr with exit 2.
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
          "  --help      show this text and exit\n"
          "  --version   show the version and exit\n");
}

// Arguments are taken left to right, and --help or --version ends the run as soon as it is
// reached, so "--window --help" only prints help; a repeated --data keeps the last directory.
int main(int argc, char** argv) {
  int windowed = 0;
  const char* dataDir = nullptr;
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
    if (strcmp(argv[i], "--data") == 0) {
      // An empty directory name is refused the same way as a missing one.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        fprintf(stderr, "plenivar: --data needs a directory\n\n");
        usage(stderr);
        return 2;
      }
      // The pre-increment consumes the directory, so the loop does not read it as an option.
      dataDir = argv[++i];
      continue;
    }
    fprintf(stderr, "plenivar: unknown argument \"%s\"\n\n", argv[i]);
    usage(stderr);
    return 2;
  }
  // Gets null when no --data was given; a failure exits with 2, like a bad argument.
  if (!data_dir_choose(dataDir, "plenivar")) return 2;
  // Startup, run and shutdown are called in this order with the chosen host.
  demo_startup(windowed ? demo_windowed_host() : demo_window_host());
  demo_run();
  demo_shutdown();
  return 0;
}
