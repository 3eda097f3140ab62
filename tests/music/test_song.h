// Small XM modules for the player's tests, written with the XM writer.
#pragma once

#include "tools/xm/xm_writer.h"

#include <stdint.h>

#include <vector>

struct TestSync {
    int pattern;
    int row;
    int channel;
    uint8_t x;
};

// Any other effect in a cell (jumps, breaks, loops, speed): kept also when
// the sync effects are left out.
struct TestEffect {
    int pattern;
    int row;
    int channel;
    uint8_t effect;
    uint8_t param;
};

struct TestSong {
    int channels = 4;
    int speed = 3;
    int bpm = 125;
    std::vector<int> patternRows = {32};
    std::vector<int> orders = {0};
    std::vector<TestSync> syncs;
    std::vector<TestEffect> effects;
    bool withSyncs = true;    // false leaves the sync effects out (for the audibility check)
    bool jumpBackAtEnd = false;  // B00 on the last row of the last order
    int restartPosition = 0;
};

// The module's XM bytes; every pattern plays notes on channels 0 and 1 so
// there is sound to compare.
std::vector<uint8_t> test_song_bytes(const TestSong& song);
