// Code lengths from symbol frequencies and the canonical codes the decoder
// derives from those lengths (shorter codes first, then by symbol number).
#pragma once
#include <cstdint>

enum { PACK_MAX_CODE_LENGTH = 15 };

// Lengths no longer than maxLength; unused symbols get 0. A lone used symbol
// gets length 1 so that it still has a code to send.
void pack_huffman_lengths(const uint32_t* frequencies, int count, int maxLength, uint8_t* lengths);

// Canonical codes, to be sent most significant bit first.
void pack_huffman_codes(const uint8_t* lengths, int count, uint16_t* codes);

// Bits needed to send the symbols with these frequencies through these lengths.
uint64_t pack_huffman_cost(const uint32_t* frequencies, const uint8_t* lengths, int count);
