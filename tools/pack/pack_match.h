// Match finding over the 1 MiB history: hash chains on three-byte prefixes
// for ordinary matches and a direct table of the last place of every
// two-byte pair for the cheap two-byte matches at short distances.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    PACK_MAX_DISTANCE = 0xFFFFF,
    PACK_MATCH_MAX = 258,
};

struct PackMatchFinder {
    const uint8_t* data;
    size_t size;
    uint32_t* head;     // newest position of each three-byte hash
    uint32_t* previous; // older position with the same hash, by position in the window
    uint32_t* lastPair; // newest position of each two-byte pair
    size_t inserted;    // positions below this are in the tables
    int chainDepth;
    int niceLength;
};

int pack_match_init(PackMatchFinder* finder, const uint8_t* data, size_t size, int chainDepth);
void pack_match_free(PackMatchFinder* finder);

// Enters every position below end that is not in the tables yet.
void pack_match_insert_to(PackMatchFinder* finder, size_t end);

// Longest earlier match at pos of at most maxLength bytes (at least 3 to
// count); positions below pos must have been inserted. Returns its length, 0 if none.
uint32_t pack_match_find(const PackMatchFinder* finder, size_t pos, uint32_t maxLength, uint32_t* distance);

// Every match at pos that is longer than all nearer ones (so lengths rise
// as distances grow), at most maxCount of them; returns how many.
int pack_match_find_all(const PackMatchFinder* finder, size_t pos, uint32_t maxLength, uint32_t* lengths,
                        uint32_t* distances, int maxCount);

// Distance to the newest earlier copy of the two bytes at pos, 0 if none.
uint32_t pack_match_pair(const PackMatchFinder* finder, size_t pos);

// Bytes that agree between pos and pos - distance, at most maxLength.
uint32_t pack_match_length(const uint8_t* data, size_t pos, uint32_t distance, uint32_t maxLength);
