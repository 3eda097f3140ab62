// How long a program takes from its launch to its first presented frame: starts
// PROGRAM ARGS... with PLENIVAR_FRAME_LOG naming a fresh file and PLENIVAR_STARTUP_TIMES=1,
// waits until it has presented a frame, stops it, and prints the milliseconds. The
// moment is the first presentation the program logged (CLOCK_MONOTONIC seconds in the
// second column of the log's second line, as the show's frame log has it); a program
// that logs no frames (an older build of the show) is timed by when its "startup ms"
// line, printed right after its first presentation, arrives. That line is passed on
// to standard error.
//
//   startup_probe build/bin/plenivar            (in the show's directory)
//   startup_probe build/bin/gl_baseline 1       (the empty SDL2 + GL 3.3 yardstick)
//
// bench/startup/measure_startup.sh runs the two alternately and compares.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// The first presentation logged, or -1 while there is none.
static double first_present(const char* path) {
  FILE* in = fopen(path, "r");
  if (!in) return -1;
  char line[512];
  double present = -1;
  if (fgets(line, sizeof line, in) && fgets(line, sizeof line, in) && strchr(line, '\n')) {
    double read = 0;
    if (sscanf(line, "%lf,%lf", &read, &present) != 2) present = -1;
  }
  fclose(in);
  return present;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: startup_probe PROGRAM [ARGS...]\n");
    return 2;
  }
  char log[] = "/tmp/plenivar-startup-XXXXXX";
  int fd = mkstemp(log);
  if (fd < 0) return 1;
  close(fd);
  setenv("PLENIVAR_FRAME_LOG", log, 1);
  setenv("PLENIVAR_STARTUP_TIMES", "1", 1);
  int errors[2];
  if (pipe(errors) != 0) return 1;
  const double launched = now_seconds();
  pid_t pid = fork();
  if (pid == 0) {
    // Only the milliseconds go to standard output.
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    dup2(errors[1], 2);
    close(errors[0]);
    close(errors[1]);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  close(errors[1]);
  fcntl(errors[0], F_SETFL, O_NONBLOCK);
  std::string said;
  double lineSeen = -1;
  double present = -1;
  int status = 0;
  int exited = 0;
  while (present < 0 && lineSeen < 0 && now_seconds() - launched < 60) {
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(errors[0], chunk, sizeof chunk)) > 0) said.append(chunk, (size_t)got);
    if (said.find("startup ms") != std::string::npos && said.find('\n', said.find("startup ms")) != std::string::npos)
      lineSeen = now_seconds();
    present = first_present(log);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = 1;
      break;
    }
    usleep(500);
  }
  if (!exited) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  if (present < 0) present = first_present(log);
  if (present < 0) present = lineSeen;
  char chunk[4096];
  ssize_t got = 0;
  fcntl(errors[0], F_SETFL, 0);
  while ((got = read(errors[0], chunk, sizeof chunk)) > 0) said.append(chunk, (size_t)got);
  close(errors[0]);
  const size_t at = said.find("startup ms");
  if (at != std::string::npos) fprintf(stderr, "%s\n", said.substr(at, said.find('\n', at) - at).c_str());
  unlink(log);
  if (present < 0) {
    fprintf(stderr, "startup_probe: %s presented no frame\n", argv[1]);
    return 1;
  }
  printf("%.1f\n", (present - launched) * 1000.0);
  return 0;
}
