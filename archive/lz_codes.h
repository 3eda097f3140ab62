// The code tables of the compressed stream, shared by the decoder and the
// archive writer: extra bits and bases of the length, distance and short-match
// codes, and the lengths that long distances add to a match.
#pragma once

#include <stdint.h>

inline constexpr uint8_t lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                           2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint32_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t distanceBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                             7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                             15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
inline constexpr uint32_t distanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
inline constexpr uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
inline constexpr uint32_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};

// Far matches are never short, so the stream codes their length minus these.
inline uint32_t lz_long_bonus(uint32_t distance) { return (distance >= 0x2000) + (distance >= 0x40000); }
// A match at a recent distance codes its length from 2, not 3.
inline uint32_t lz_recent_bonus(uint32_t distance) { return lz_long_bonus(distance) + (distance >= 0x101); }
