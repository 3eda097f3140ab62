// The measurement's module: silence but for a sharp click on every eighth
// row (0.48 s apart), so that each click in a recording names its row as long
// as the clock is less than 0.24 s off.
#pragma once

#include <stdint.h>

#include <vector>

struct AudiosyncSong {
    std::vector<uint8_t> bytes;  // the XM module
    uint32_t rowsPerOrder;
    uint32_t orderCount;
    uint32_t markEvery;          // a click on rows 0, markEvery, 2 * markEvery, ...
    double rowSeconds;           // one row's length
};

// A module of at least 'seconds' of clicks (at most 250 orders).
AudiosyncSong audiosync_song(double seconds);
