// frames.csv: one row per written frame, so a capture can be checked against the
// music without looking at a single picture.
//
//   frame,seconds,order,row,music_time,part_index
//   50,2.000000,0,71.25,71.25,0
//
// frame counts from the show's start (it names frame-NNNNNN.png); seconds is where the
// frame stands on the sound's clock; order and row (with its fraction) are the player's
// position as the frame read it; music_time is the show's clock; part_index the part
// the frame drew.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct CaptureLogRow {
    uint64_t frame;
    double seconds;
    uint32_t position;  // the player's position word: order low, row x 256 high
    int32_t partIndex;
};

// Opens path and writes the header line; null when it cannot be made.
FILE* capture_log_open(const char* path);
// 1 when the row was written.
int capture_log_write(FILE* log, const CaptureLogRow* row);
