// The show's executable: no arguments, no configuration.
#include "shell/demo.h"

int main() {
  demo_startup(demo_window_host());
  demo_run();
  demo_shutdown();
  return 0;
}
