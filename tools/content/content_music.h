// The show's music: an XM module composed and synthesised here. One 128-row
// pattern per order, so the show's fades (which count 128 rows per order)
// span whole orders; an E8x mark on the first row of each order where a new
// part of the show begins, on a channel that holds nothing else.
#pragma once

#include <stdint.h>

#define CONTENT_MODULE_NAME "q7z_inst.xm"

// Composes the module into a malloc'd XM file image the caller frees.
// 1 on success, 0 on failure (a message says why on standard error).
int content_music_render(uint8_t** outData, uint32_t* outSize);

// The orders that carry a part mark, ascending, as the module is written: the
// show's parts begin on them, so everything timed to the parts reads them
// here. Fills up to capacity entries; returns how many orders are marked.
int content_music_sync_orders(int* orders, int capacity);

// Writes CONTENT_MODULE_NAME into dir (which must exist). 1 on success.
int content_music_write(const char* dir);
