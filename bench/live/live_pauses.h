// Moments when the whole machine stood still: a thread that asks to wake every
// millisecond and wakes tens of milliseconds late was not run, and neither was anything
// else at normal priority. A virtual machine whose host stops it shows such pauses. A
// frame that took long across one says nothing about the show's own cost.
//
// pause_watch writes them; live_report sets them beside the frame log's stalls.
#pragma once

#include <stdio.h>

#include <vector>

struct LivePause {
  double fromSeconds, toSeconds;  // CLOCK_MONOTONIC, as the frame log's times
};

// A pause as pause_watch writes it: "from,to" in seconds, one a line.
void live_pause_write(FILE* out, const LivePause& pause);
// Every pause in the file, in order; an empty list when there is none or no file.
std::vector<LivePause> live_pauses_read(const char* path);
// Whether some pause overlaps the time from fromSeconds to toSeconds.
bool live_pauses_overlap(const std::vector<LivePause>& pauses, double fromSeconds, double toSeconds);
