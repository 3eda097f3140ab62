// The music clock: the player's position word turned into the timeline values.
//
// The position holds the order in its low 16 bits and row x 256 (plus the fraction of
// the row in the low 8 bits of that) in its high 16 bits. RowPosition counts rows within
// the current order; MusicTime counts 128 per order whatever the pattern lengths, so it
// jumps at an order change when a pattern is shorter or longer than 128 rows.
#pragma once

#include <cstdint>

struct DemoClock {
  float rowPosition;  // RowPosition
  float musicTime;    // MusicTime
};

DemoClock demo_clock_from_position(uint32_t position);
