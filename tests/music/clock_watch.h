// Watches the player's clock while it plays: how it moved between reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ClockWatch {
    size_t reads;
    size_t backwards;        // reads that reported an earlier position than the one before
    double largestJump;      // rows moved between two reads beyond what the time between them explains
    uint32_t lastPosition;
    int ended;               // modplayer_is_active turned 0 within the limit
    uint32_t latencyFrames;  // the largest latency the player reported while playing
    int heardPastHandedOut;  // the clock ever ahead of what the output was given
};

// Reads the clock about every 2 ms until the music ends or 'limitSeconds'
// pass. Every pattern of the song has 'rowsPerOrder' rows; 'rowsPerSecond' is
// its tempo.
ClockWatch clock_watch(uint32_t rowsPerOrder, double rowsPerSecond, double limitSeconds);
