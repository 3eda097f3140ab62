// The content generator's command line: `plenivar-content --out DIR` writes
// the module and the pictures into DIR (made if missing).
#pragma once

// Runs the generator with a command line; returns the process exit code
// (0 success, 1 failure, 2 bad usage).
int content_run(int argc, char** argv);
