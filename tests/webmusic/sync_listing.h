// Plays a module through whichever module player is linked (native or the
// browser's) in offline mode, one frame at a time, and lists where every row
// starts, every sync effect as it is heard and where the music ends:
//   row FRAME ORDER ROW
//   sync FRAME ORDER ROW X
//   end FRAME
// Frames count what was rendered before: a row starting at frame F shows in
// the position once F frames are out, and its syncs fire then.
#pragma once

#include <stdint.h>

// 1 when the player took the module and the listing was written.
int sync_listing_write(const uint8_t* bytes, uint32_t size, const char* path);
