// RAR 2.0 decompressor: LZ over a 1 MiB window with stream-carried Huffman
// tables, plus the multimedia (audio) predictor mode. Reads its input through
// archive_read_packed and writes into the wanted member's output while the
// archive reader has it marked found. The state carries over to the next
// member when that one is flagged solid.
#pragma once

#include <stdint.h>

enum {
    UNPACK_WINDOW_SIZE = 0x100000,
    // The most one decoding step writes: length code 27 with every extra bit,
    // plus two increments for a far distance (or three for a recent one).
    UNPACK_MAX_STEP_WRITE = 260,
};

// Decodes one member. Returns 0 when the packed data ran out before the member
// was complete (a damaged stream), 1 otherwise; a wrong result that decodes
// to the end still shows as a CRC-32 mismatch.
int unpack_run(uint8_t* window);
