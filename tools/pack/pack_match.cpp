/*
 * Finds LZ77 matches with hash chains over a 1 MiB window. Positions are first entered with
 * pack_match_insert_to, which links each 3-byte hash into head and previous and records the latest
 * position of each 2-byte pair. pack_match_find returns the longest match at a position,
 * pack_match_find_all each length improvement along the chain, and pack_match_pair the distance
 * back to the same two bytes. The finder keeps the data pointer, so the data must outlive it.
 */
#include "tools/pack/pack_match.h"

#include <cstdlib>
#include <cstring>

enum {
    HASH_BITS = 17,
    HASH_SIZE = 1 << HASH_BITS,
    WINDOW_SIZE = 0x100000,
    WINDOW_MASK = WINDOW_SIZE - 1,
};

// Marks an empty head or pair slot; the 0xFF fill in pack_match_init puts it in every slot.
static const uint32_t NONE = 0xFFFFFFFFu;

static uint32_t hash3(const uint8_t* p)
{
    uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

int pack_match_init(PackMatchFinder* finder, const uint8_t* data, size_t size, int chainDepth)
{
    memset(finder, 0, sizeof *finder);
    finder->data = data;
    finder->size = size;
    // A depth of 0 or less still walks one chain link.
    finder->chainDepth = chainDepth > 0 ? chainDepth : 1;
    // From depth 256 up, a search stops early only at PACK_MATCH_MAX; lower depths stop as soon as
    // a match reaches 128 bytes.
    finder->niceLength = chainDepth >= 256 ? PACK_MATCH_MAX : 128;
    finder->head = (uint32_t*)malloc(HASH_SIZE * sizeof(uint32_t));
    finder->previous = (uint32_t*)malloc(WINDOW_SIZE * sizeof(uint32_t));
    finder->lastPair = (uint32_t*)malloc(65536 * sizeof(uint32_t));
    // Any allocation that did succeed is freed; the memset above leaves the others null.
    if (!finder->head || !finder->previous || !finder->lastPair) {
        pack_match_free(finder);
        return 0;
    }
    memset(finder->head, 0xFF, HASH_SIZE * sizeof(uint32_t));
    memset(finder->lastPair, 0xFF, 65536 * sizeof(uint32_t));
    return 1;
}

void pack_match_free(PackMatchFinder* finder)
{
    free(finder->head);
    free(finder->previous);
    free(finder->lastPair);
    finder->head = finder->previous = finder->lastPair = nullptr;
}

void pack_match_insert_to(PackMatchFinder* finder, size_t end)
{
    const uint8_t* data = finder->data;
    // Continues from the last inserted position, so repeated calls with a growing end enter each
    // position once; a smaller end changes nothing.
    for (size_t pos = finder->inserted; pos < end; pos++) {
        // The last two positions have no full 3-byte hash and the last one no pair, so they are
        // never entered.
        if (pos + 2 < finder->size) {
            uint32_t h = hash3(data + pos);
            finder->previous[pos & WINDOW_MASK] = finder->head[h];
            finder->head[h] = (uint32_t)pos;
        }
        if (pos + 1 < finder->size)
            finder->lastPair[data[pos] | (data[pos + 1] << 8)] = (uint32_t)pos;
    }
    if (end > finder->inserted)
        finder->inserted = end;
}

uint32_t pack_match_length(const uint8_t* data, size_t pos, uint32_t distance, uint32_t maxLength)
{
    const uint8_t* a = data + pos;
    const uint8_t* b = a - distance;
    uint32_t n = 0;
    while (n < maxLength && a[n] == b[n])
        n++;
    return n;
}

uint32_t pack_match_find(const PackMatchFinder* finder, size_t pos, uint32_t maxLength, uint32_t* distance)
{
    if (maxLength < 3 || pos + 2 >= finder->size)
        return 0;
    const uint8_t* data = finder->data;
    // Starting best at 2 means only matches of 3 or more bytes are reported.
    uint32_t best = 2;
    uint32_t bestDistance = 0;
    uint32_t candidate = finder->head[hash3(data + pos)];
    // Chain links are only trusted within the window: beyond it the slot may
    // already hold a newer position.
    for (int depth = finder->chainDepth; candidate != NONE && depth > 0; depth--) {
        // A trial parse that was not kept may have entered positions ahead of pos.
        if (candidate >= pos) {
            candidate = finder->previous[candidate & WINDOW_MASK];
            continue;
        }
        size_t d = pos - candidate;
        // Links lead to older positions, so once the distance limit is passed the walk ends.
        if (d > PACK_MAX_DISTANCE)
            break;
        // A candidate can only beat best if the byte at offset best matches, so this one
        // comparison rejects most candidates before the full length count.
        if (data[candidate + best] == data[pos + best]) {
            uint32_t n = pack_match_length(data, pos, (uint32_t)d, maxLength);
            if (n > best) {
                best = n;
                bestDistance = (uint32_t)d;
                if (n >= (uint32_t)finder->niceLength || n >= maxLength)
                    break;
            }
        }
        candidate = finder->previous[candidate & WINDOW_MASK];
    }
    if (!bestDistance)
        return 0;
    *distance = bestDistance;
    return best;
}

int pack_match_find_all(const PackMatchFinder* finder, size_t pos, uint32_t maxLength, uint32_t* lengths,
                        uint32_t* distances, int maxCount)
{
    if (maxLength < 3 || pos + 2 >= finder->size)
        return 0;
    const uint8_t* data = finder->data;
    uint32_t best = 2;
    int found = 0;
    uint32_t candidate = finder->head[hash3(data + pos)];
    for (int depth = finder->chainDepth; candidate != NONE && depth > 0 && found < maxCount; depth--) {
        // A trial parse that was not kept may have entered positions ahead of pos.
        if (candidate >= pos) {
            candidate = finder->previous[candidate & WINDOW_MASK];
            continue;
        }
        size_t d = pos - candidate;
        if (d > PACK_MAX_DISTANCE)
            break;
        if (data[candidate + best] == data[pos + best]) {
            uint32_t n = pack_match_length(data, pos, (uint32_t)d, maxLength);
            // Each recorded match is longer than the one before, and the first candidate to reach
            // a length is the nearest, so lengths rise and each carries the smallest distance
            // found for it.
            if (n > best) {
                best = n;
                lengths[found] = n;
                distances[found] = (uint32_t)d;
                found++;
                if (n >= (uint32_t)finder->niceLength || n >= maxLength)
                    break;
            }
        }
        candidate = finder->previous[candidate & WINDOW_MASK];
    }
    return found;
}

uint32_t pack_match_pair(const PackMatchFinder* finder, size_t pos)
{
    if (pos + 1 >= finder->size)
        return 0;
    uint32_t last = finder->lastPair[finder->data[pos] | (finder->data[pos + 1] << 8)];
    // 0 means no earlier occurrence of these two bytes; an entry at or after pos is ignored, as in
    // the chain walks.
    if (last == NONE || last >= pos)
        return 0;
    return (uint32_t)(pos - last);
}
