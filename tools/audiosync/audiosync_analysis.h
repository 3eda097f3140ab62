// The arithmetic of the audio-sync measurement, apart from any sound server.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Frames where a click starts. A click is found where the magnitude reaches
// 'threshold' after at least 'quietFrames' frames below it; it starts at the
// earliest frame up to 'lookback' frames before that whose magnitude reaches
// 'startLevel' (the mixer fades a note in over a hundred frames or so, and
// the recording is digital silence between clicks).
std::vector<uint64_t> audiosync_find_onsets(const int16_t* samples, size_t count, int threshold, uint32_t quietFrames,
                                            int startLevel, uint32_t lookback);

// One read of the clock: when (seconds, CLOCK_MONOTONIC) and where (rows from
// the start, fraction included).
struct AudiosyncClockRead {
    double time;
    double rows;
};

// When the clock first reported 'row' or later, interpolated linearly between
// the two reads around it; -1 when no read reached it.
double audiosync_crossing_time(const std::vector<AudiosyncClockRead>& reads, double row);

// Where the clock stood at 'time', interpolated between the reads around it
// (the first or last read's position outside them); 0 without reads.
double audiosync_rows_at(const std::vector<AudiosyncClockRead>& reads, double time);

// Value at fraction q (0..1) of the sorted values, interpolated; 0 when empty.
double audiosync_quantile(std::vector<double> values, double q);

struct AudiosyncSummary {
    size_t count;
    double median;     // of the signed offsets
    double p95;        // 95th percentile of the offsets' magnitudes
    double worst;      // largest magnitude
    double lowest, highest;
};

AudiosyncSummary audiosync_summarise(const std::vector<double>& offsets);

// How the clock moved between consecutive reads while it played.
struct AudiosyncSteps {
    size_t backwards;     // reads that went back
    double largestStep;   // rows
    double largestJump;   // rows beyond what the time between the two reads explains
};

AudiosyncSteps audiosync_steps(const std::vector<AudiosyncClockRead>& reads, double rowsPerSecond);

// One read of a recording: frames read so far, and when (CLOCK_MONOTONIC
// seconds) frame 0 would have played were the recording unbroken.
struct AudiosyncOriginRead {
    uint64_t frames;
    double origin;
};

// The origin that holds around 'frame': the median of the reads within
// 'window' frames of it that lie in the same unbroken stretch of recording
// (a break is where consecutive reads' origins differ by 'breakSeconds' or
// more). -1 when no read comes at or after the frame; *spread (may be null)
// gets the distance between their 10th and 90th percentiles.
double audiosync_origin_near(const std::vector<AudiosyncOriginRead>& reads, uint64_t frame, uint64_t window,
                             double breakSeconds, double* spread);

// The marked row (a multiple of 'every') nearest to 'rows'.
double audiosync_nearest_mark(double rows, uint32_t every);
