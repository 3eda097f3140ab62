// Plays a module through whichever module player is linked (native or the
// browser's) in offline mode, one frame at a time, and lists where every row
// starts (and its middle: the position is read in half rows), every sync
// effect as it is heard and where the music ends, after what the player says
// of the module:
//   info ORDERS CHANNELS INSTRUMENTS SYNC_EFFECTS
//   orders ROWS_OF_ORDER_0 ... ROWS_OF_ORDER_N (one past the last: 0)
//   row FRAME ORDER HALF_ROWS
//   sync FRAME ORDER ROW X
//   end FRAME
// Frames count what was rendered before: a row starting at frame F shows in
// the position once F frames are out, and its syncs fire then.
#pragma once

#include <stdint.h>

// 1 when the player took the module and the listing was written.
int sync_listing_write(const uint8_t* bytes, uint32_t size, const char* path);

// Lists what the player answers at the edges of its contract (calls before
// init, bad modules and arguments, play positions), one "what: value" a line,
// for the two players to be compared. 1 when written.
int sync_listing_contract(const uint8_t* bytes, uint32_t size, const char* path);
