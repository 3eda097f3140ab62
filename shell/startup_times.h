// Opt-in timing of the show's start-up, for finding what keeps the first
// frame waiting. With PLENIVAR_STARTUP_TIMES=1 in the environment, one line
// goes to standard error after the first frame was presented:
//
//   startup ms: display 61.2, music 12.0, ... first frame 4.1; total 131.9
//
// Without it every call returns at once and nothing is printed.
#pragma once

// Starts the clock (the first step begins here).
void startup_times_begin(void);
// Ends the step running since the last mark (or the beginning) under name.
void startup_times_mark(const char* name);
// Prints the steps once, the first time it is called after a beginning.
void startup_times_report(void);
