/*
 * Compresses a run of members as one continuous bit stream and returns each member's share as its
 * own buffer. pack_encode builds one match finder over all members laid end to end, then
 * encode_segment goes through each member chunk by chunk, picking LZ parsing (greedy or optimal)
 * or audio deltas and appending entries to one shared list while counting symbol frequencies in
 * the current Block. Switching blocks appends a switch symbol and, after an LZ block, retunes the
 * parser's prices. Once every member is parsed, block_finish builds each block's Huffman codes and
 * emit writes the entries member by member, with each block's tables placed right after the switch
 * that opens it. History, predictor state, prices and the decoder's last table lengths carry over
 * from one member to the next.
 */
#include "tools/pack/pack_encoder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/lz_codes.h"
#include "tools/pack/pack_audio.h"
#include "tools/pack/pack_huffman.h"
#include "tools/pack/pack_match.h"

// Sizes of the three LZ tables and the four audio channel tables; in a block's arrays the LZ
// tables lie back to back as literal, distance, repeat, while audio channel c holds slots c*257 to
// c*257+256.
enum {
    LITERAL_SYMBOLS = 298,
    DISTANCE_SYMBOLS = 48,
    REPEAT_SYMBOLS = 28,
    AUDIO_SYMBOLS = 257,
    LZ_TABLE_SIZE = LITERAL_SYMBOLS + DISTANCE_SYMBOLS + REPEAT_SYMBOLS, // 374
    MAX_TABLE_SIZE = 4 * AUDIO_SYMBOLS,                                 // 1028
    DISTANCE_OFFSET = LITERAL_SYMBOLS,
    REPEAT_OFFSET = LITERAL_SYMBOLS + DISTANCE_SYMBOLS,

    // Literal-table symbols above the 256 byte values: 256 repeats the last match, 257..260 pick
    // recent distance 1..4, 261..268 are short-match codes, 269 switches block and 270..297 are
    // long-match length codes; in an audio table 256 is the switch and 0..255 are deltas.
    SYMBOL_LAST_MATCH = 256,
    SYMBOL_RECENT = 256, // + 1..4
    SYMBOL_SHORT = 261,
    SYMBOL_SWITCH = 269,
    SYMBOL_LONG = 270,
    AUDIO_SWITCH = 256,

    // Bytes decided at a time between LZ and audio, and the entry counts after which a block gets
    // fresh tables; those counts are checked only at chunk starts, so a block can run past them by
    // up to one chunk.
    CHUNK_SIZE = 32768,
    LZ_BLOCK_ENTRIES = 0x10000,
    AUDIO_BLOCK_ENTRIES = 0x40000,
    PRICE_SCALE = 16, // prices are in sixteenths of a bit
    AUDIO_MARGIN_PERCENT = 3,
};


// An entry is one piece of the stream: a symbol of one of the tables, or raw
// extra bits. Top 4 bits: the table (0 literal, 1 distance, 2 repeat, 3..6
// audio channel 0..3, 7 raw); raw entries keep the bit count in the next 5.
enum { TABLE_LITERAL = 0, TABLE_DISTANCE = 1, TABLE_REPEAT = 2, TABLE_AUDIO = 3, TABLE_RAW = 7 };

static uint32_t entry_symbol(uint32_t table, uint32_t symbol)
{
    return (table << 28) | symbol;
}

// Example: entry_raw(3, 5) is 0x70000000 | 0x01800000 | 5; the value has to fit in the 23 bits
// below the count.
static uint32_t entry_raw(uint32_t bitCount, uint32_t value)
{
    return ((uint32_t)TABLE_RAW << 28) | (bitCount << 23) | value;
}

static uint32_t entry_table(uint32_t entry)
{
    return entry >> 28;
}

// Index of an entry's symbol in the table-read layout of the lengths.
static uint32_t entry_slot(uint32_t entry)
{
    uint32_t table = entry_table(entry);
    // The 23-bit mask drops the count field that raw entries keep; symbol entries have only the
    // table bits above it.
    uint32_t symbol = entry & 0x7FFFFF;
    if (table == TABLE_LITERAL)
        return symbol;
    if (table == TABLE_DISTANCE)
        return DISTANCE_OFFSET + symbol;
    if (table == TABLE_REPEAT)
        return REPEAT_OFFSET + symbol;
    // Audio tables follow one another: channel 1 (table 4), symbol 10 lands in slot 267.
    return (table - TABLE_AUDIO) * AUDIO_SYMBOLS + symbol;
}

// The match history the stream's symbols refer to: a ring of four recent distances written at
// recentIndex & 3, plus the last match's distance and length for the repeat-last symbol. Every
// match kind updates all of it; literals change none of it.
struct LzState {
    uint32_t recent[4];
    uint32_t recentIndex;
    uint32_t lastDistance;
    uint32_t lastLength;
};

// One table set: frequencies grow as entries are appended, then block_finish fills lengths and
// codes. Slots follow entry_slot, so an audio block uses channels*257 slots and an LZ block 374.
struct Block {
    int audio;
    int channels;
    size_t entryCount;
    uint32_t frequencies[MAX_TABLE_SIZE];
    uint8_t lengths[MAX_TABLE_SIZE];
    uint16_t codes[MAX_TABLE_SIZE];
    int harmless[4]; // slot of a symbol that is safe to leave after the end, per channel
};

static int block_size(const Block* block)
{
    return block->audio ? block->channels * AUDIO_SYMBOLS : LZ_TABLE_SIZE;
}

// State shared by all members: entries holds every member's stream in order, blocks the table sets
// it uses, segmentFirst[s] the entry index where member s begins (segmentFirst[count] is the end),
// and price the parsers' estimate for each LZ slot in sixteenths of a bit.
struct Encoder {
    const uint8_t* data;
    size_t size;
    const PackEncodeOptions* options;
    PackMatchFinder finder;
    LzState lz;
    PackAudioState audio;
    std::vector<uint32_t> entries;
    std::vector<Block*> blocks;
    std::vector<size_t> segmentFirst;
    uint32_t price[LZ_TABLE_SIZE];
    uint32_t literalPrice;
};

enum { OPTION_LITERAL, OPTION_LAST, OPTION_RECENT, OPTION_SHORT, OPTION_LONG };

// One candidate coding of the bytes at a position, with its gain measured against sending the same
// bytes as literals at literalPrice.
struct Option {
    int kind;
    int recent; // 1..4 for OPTION_RECENT
    uint32_t length;
    uint32_t distance;
    int32_t gain; // sixteenths of a bit saved against sending literals
};

// Maps a coded length to the largest c (at most 27) with lengthBase[c] <= value, from a table
// built on the first call; value must be below 256.
static int length_code(uint32_t value)
{
    // The parsers ask for every length at every position.
    static uint8_t code[256];
    static int ready;
    if (!ready) {
        for (uint32_t v = 0, c = 0; v < 256; v++) {
            // Since v only grows, c only moves forwards, so the whole table takes one pass over
            // the bases.
            while (c < 27 && lengthBase[c + 1] <= v)
                c++;
            code[v] = (uint8_t)c;
        }
        ready = 1;
    }
    return code[value];
}

// Codes 4 to 33 come in pairs per power of two; from 34 on each spans 65536.
static int distance_code(uint32_t value)
{
    if (value < 4)
        return (int)value;
    if (value >= 131072)
        return 34 + (int)((value - 131072) >> 16);
    // Example: 6 has top bit 2, so its code is 2*2 + bit 1 of 6 = 5; 131072 + 70000 gives 34 + 1 =
    // 35.
    int top = 31 - __builtin_clz(value);
    return 2 * top + (int)((value >> (top - 1)) & 1);
}

// Scans down from 7 to the first shortBase not above value, so it needs shortBase[0] <= value.
static int short_code(uint32_t value)
{
    int c = 7;
    while (shortBase[c] > value)
        c--;
    return c;
}

static int distance_usable(size_t pos, uint32_t distance)
{
    // A distance has to point back into bytes already seen and lie inside the window; distance 0,
    // as in a ring slot never filled, fails.
    return distance >= 1 && distance <= pos && distance <= PACK_MAX_DISTANCE;
}

// Prices before any LZ block has been learned: 8 bits per literal-table symbol, 5 per distance
// symbol, 4 per repeat-length symbol, and 8 for the average literal.
static void prices_default(Encoder* enc)
{
    for (int i = 0; i < LZ_TABLE_SIZE; i++)
        enc->price[i] = 8 * PRICE_SCALE;
    for (int i = DISTANCE_OFFSET; i < REPEAT_OFFSET; i++)
        enc->price[i] = 5 * PRICE_SCALE;
    for (int i = REPEAT_OFFSET; i < LZ_TABLE_SIZE; i++)
        enc->price[i] = 4 * PRICE_SCALE;
    enc->literalPrice = 8 * PRICE_SCALE;
}

// The next block will look much like the last one, so its code lengths are
// the best guess of what each choice will cost.
static void prices_learn(Encoder* enc, const Block* block)
{
    uint8_t lengths[LZ_TABLE_SIZE];
    pack_huffman_lengths(block->frequencies, LITERAL_SYMBOLS, PACK_MAX_CODE_LENGTH, lengths);
    pack_huffman_lengths(block->frequencies + DISTANCE_OFFSET, DISTANCE_SYMBOLS, PACK_MAX_CODE_LENGTH,
                         lengths + DISTANCE_OFFSET);
    pack_huffman_lengths(block->frequencies + REPEAT_OFFSET, REPEAT_SYMBOLS, PACK_MAX_CODE_LENGTH,
                         lengths + REPEAT_OFFSET);
    // A symbol the last block never used is priced at 13 bits, which makes it dear without ruling
    // it out.
    for (int i = 0; i < LZ_TABLE_SIZE; i++)
        enc->price[i] = (lengths[i] ? lengths[i] : 13) * PRICE_SCALE;
    // literalPrice is the frequency-weighted mean code length of byte literals only: 100 literals
    // taking 600 bits give 6 * 16 = 96.
    uint64_t bits = 0, count = 0;
    for (int i = 0; i < 256; i++) {
        bits += (uint64_t)block->frequencies[i] * lengths[i];
        count += block->frequencies[i];
    }
    enc->literalPrice = count ? (uint32_t)(bits * PRICE_SCALE / count) : 8 * PRICE_SCALE;
    if (enc->literalPrice < 2 * PRICE_SCALE)
        enc->literalPrice = 2 * PRICE_SCALE;
}

// Greedy choice at pos. Repeat-last, the four recent distances, a 2-byte short match and the
// finder's longest match are each priced with the current prices plus their raw extra bits, and
// the one with the largest gain over literals wins. The default is a literal with gain 0, so
// callers see gain <= 0 when no match pays.
static Option best_option(const Encoder* enc, const LzState* lz, size_t pos, size_t end)
{
    Option best = {OPTION_LITERAL, 0, 1, 0, 0};
    // Matches stop at 1024 bytes and at the bytes left before end.
    uint32_t remaining = (uint32_t)(end - pos < 1024 ? end - pos : 1024);
    const uint8_t* data = enc->data;
    const uint32_t* price = enc->price;
    int32_t literal = (int32_t)enc->literalPrice;
    auto consider = [&](int kind, int recent, uint32_t length, uint32_t distance, uint32_t cost) {
        int32_t gain = (int32_t)length * literal - (int32_t)cost;
        // Equal gains go to the longer match, but a tie never displaces the literal default.
        if (gain > best.gain || (gain == best.gain && best.kind != OPTION_LITERAL && length > best.length))
            best = {kind, recent, length, distance, gain};
    };

    // Repeat-last carries no length, so it counts only if the whole previous length matches again
    // here.
    if (lz->lastLength >= 2 && lz->lastLength <= remaining && distance_usable(pos, lz->lastDistance) &&
        pack_match_length(data, pos, lz->lastDistance, lz->lastLength) == lz->lastLength)
        consider(OPTION_LAST, 0, lz->lastLength, lz->lastDistance, price[SYMBOL_LAST_MATCH]);

    for (int k = 1; k <= 4; k++) {
        uint32_t distance = lz->recent[(lz->recentIndex - k) & 3];
        if (!distance_usable(pos, distance))
            continue;
        uint32_t bonus = lz_recent_bonus(distance);
        // The bonus raises both the shortest and the longest allowed length for this distance, so
        // the coded length length - 2 - bonus stays within 0..255.
        uint32_t limit = 257 + bonus < remaining ? 257 + bonus : remaining;
        uint32_t length = pack_match_length(data, pos, distance, limit);
        if (length < 2 + bonus)
            continue;
        int c = length_code(length - 2 - bonus);
        consider(OPTION_RECENT, k, length, distance,
                 price[SYMBOL_RECENT + k] + price[REPEAT_OFFSET + c] + lengthBits[c] * PRICE_SCALE);
    }

    // The finder's pair distance can be coded as a short match only within 1..256.
    if (remaining >= 2) {
        uint32_t distance = pack_match_pair(&enc->finder, pos);
        if (distance >= 1 && distance <= 256) {
            int c = short_code(distance - 1);
            consider(OPTION_SHORT, 0, 2, distance, price[SYMBOL_SHORT + c] + shortBits[c] * PRICE_SCALE);
        }
    }

    uint32_t distance = 0;
    uint32_t length = pack_match_find(&enc->finder, pos, remaining < (uint32_t)PACK_MATCH_MAX ? remaining : (uint32_t)PACK_MATCH_MAX,
                                      &distance);
    // Below 3 + lz_long_bonus(distance) bytes the unsigned coded length would wrap, so such
    // matches are skipped.
    if (length && length >= 3 + lz_long_bonus(distance)) {
        int c = length_code(length - 3 - lz_long_bonus(distance));
        int d = distance_code(distance - 1);
        consider(OPTION_LONG, 0, length, distance,
                 price[SYMBOL_LONG + c] + lengthBits[c] * PRICE_SCALE + price[DISTANCE_OFFSET + d] +
                     distanceBits[d] * PRICE_SCALE);
    }
    return best;
}

// Turns an option into entries: its literal-table symbol, then length and distance codes with
// their raw extra bits in the order pushed here, and updates the history. Example: a short match
// at distance 10 becomes SYMBOL_SHORT + c followed by shortBits[c] raw bits holding 9 -
// shortBase[c].
static void emit_match(std::vector<uint32_t>* out, LzState* lz, const Option* option)
{
    uint32_t length = option->length;
    uint32_t distance = option->distance;
    switch (option->kind) {
    case OPTION_LAST:
        out->push_back(entry_symbol(TABLE_LITERAL, SYMBOL_LAST_MATCH));
        break;
    case OPTION_RECENT: {
        uint32_t coded = length - 2 - lz_recent_bonus(distance);
        int c = length_code(coded);
        out->push_back(entry_symbol(TABLE_LITERAL, SYMBOL_RECENT + option->recent));
        out->push_back(entry_symbol(TABLE_REPEAT, c));
        if (lengthBits[c])
            out->push_back(entry_raw(lengthBits[c], coded - lengthBase[c]));
        break;
    }
    case OPTION_SHORT: {
        int c = short_code(distance - 1);
        out->push_back(entry_symbol(TABLE_LITERAL, SYMBOL_SHORT + c));
        out->push_back(entry_raw(shortBits[c], distance - 1 - shortBase[c]));
        break;
    }
    default: {
        uint32_t coded = length - 3 - lz_long_bonus(distance);
        int c = length_code(coded);
        int d = distance_code(distance - 1);
        out->push_back(entry_symbol(TABLE_LITERAL, SYMBOL_LONG + c));
        if (lengthBits[c])
            out->push_back(entry_raw(lengthBits[c], coded - lengthBase[c]));
        out->push_back(entry_symbol(TABLE_DISTANCE, d));
        if (distanceBits[d])
            out->push_back(entry_raw(distanceBits[d], distance - 1 - distanceBase[d]));
        break;
    }
    }
    // Every match kind, repeat-last included, pushes its distance into the ring and becomes the
    // new last match.
    lz->lastDistance = distance;
    lz->recent[lz->recentIndex & 3] = distance;
    lz->recentIndex++;
    lz->lastLength = length;
}

// Parses from pos until at least chunkEnd (a match may run on to end);
// returns where it stopped.
static size_t lz_parse(Encoder* enc, LzState* lz, size_t pos, size_t chunkEnd, size_t end,
                       std::vector<uint32_t>* out)
{
    // Lazy greedy parse: take the best option, but put off a short match by one byte if the next
    // position offers clearly more.
    PackMatchFinder* finder = &enc->finder;
    // A search at a position needs every earlier position inserted, so each step below inserts up
    // to the new pos.
    pack_match_insert_to(finder, pos);
    Option current = best_option(enc, lz, pos, end);
    while (pos < chunkEnd) {
        if (current.gain <= 0) {
            out->push_back(entry_symbol(TABLE_LITERAL, enc->data[pos]));
            pos++;
            pack_match_insert_to(finder, pos);
            // Once pos reaches end the option is not recomputed; the loop then ends because
            // chunkEnd is never past end.
            if (pos < end)
                current = best_option(enc, lz, pos, end);
            continue;
        }
        // Matches of 64 bytes or more are taken at once; a shorter one gives way when the match
        // one byte later gains more than one bit over it.
        if (current.length < 64 && pos + 1 < end) {
            // A literal now may buy a better match one byte on.
            pack_match_insert_to(finder, pos + 1);
            Option next = best_option(enc, lz, pos + 1, end);
            if (next.gain > current.gain + (int32_t)PRICE_SCALE) {
                out->push_back(entry_symbol(TABLE_LITERAL, enc->data[pos]));
                pos++;
                // The literal leaves lz unchanged, so next, computed from the same history, stays
                // valid.
                current = next;
                continue;
            }
        }
        emit_match(out, lz, &current);
        pos += current.length;
        pack_match_insert_to(finder, pos);
        if (pos < end)
            current = best_option(enc, lz, pos, end);
    }
    return pos;
}

// Bytes planned per window and the most matches the finder returns per position.
enum { OPTIMAL_WINDOW = 4096, OPTIMAL_MATCHES = 48 };

static const uint32_t UNREACHED = 0xFFFFFFFFu;

// Cheapest path cost to one window offset, the offset it came from, the option taken, and the
// history after it, which is filled in when the node is processed.
struct OptimalNode {
    uint32_t cost;
    uint32_t from;
    Option option;
    LzState state;
};

// The same history update that closes emit_match; the two must agree, since the states built here
// decide which recent distances the plan may use and emit_match then replays the plan.
static void lz_advance(LzState* lz, uint32_t length, uint32_t distance)
{
    lz->lastDistance = distance;
    lz->recent[lz->recentIndex & 3] = distance;
    lz->recentIndex++;
    lz->lastLength = length;
}

// Cheapest way, by the current prices, through the next few thousand bytes:
// every literal, every match length at every recent distance and every
// improving distance from the hash chains. The recent-distance ring depends on
// the path taken, so each position keeps the ring of the best path reaching it.
static size_t lz_parse_optimal(Encoder* enc, LzState* lz, size_t pos, size_t chunkEnd, size_t end,
                               std::vector<uint32_t>* out)
{
    PackMatchFinder* finder = &enc->finder;
    const uint8_t* data = enc->data;
    const uint32_t* price = enc->price;
    // One node more than the window, so offset limit is a valid target.
    std::vector<OptimalNode> nodes(OPTIMAL_WINDOW + 1);
    std::vector<Option> path;
    uint32_t lengths[OPTIMAL_MATCHES], distances[OPTIMAL_MATCHES];
    while (pos < chunkEnd) {
        // The window is OPTIMAL_WINDOW bytes or whatever is left before end, and it may run past
        // chunkEnd; windows repeat until pos reaches chunkEnd.
        size_t limit = end - pos < (size_t)OPTIMAL_WINDOW ? end - pos : (size_t)OPTIMAL_WINDOW;
        for (size_t i = 0; i <= limit; i++)
            nodes[i].cost = UNREACHED;
        nodes[0].cost = 0;
        nodes[0].state = *lz;
        // stop is where the trace back begins; a forced long match cuts it short.
        size_t stop = limit;
        Option forced = {OPTION_LITERAL, 0, 0, 0, 0};
        for (size_t i = 0; i < stop; i++) {
            size_t at = pos + i;
            pack_match_insert_to(finder, at);
            OptimalNode* node = &nodes[i];
            // The ring of the best path is settled only now that no cheaper way here remains.
            if (i > 0) {
                node->state = nodes[node->from].state;
                // A literal leaves the history as its predecessor had it.
                if (node->option.kind != OPTION_LITERAL)
                    lz_advance(&node->state, node->option.length, node->option.distance);
            }
            uint32_t base = node->cost;
            // room keeps relaxed matches inside the window, while reach lets the finder look up to
            // 300 bytes ahead, so a forced match may run beyond the window.
            uint32_t room = (uint32_t)(limit - i);
            uint32_t reach = end - at < 300 ? (uint32_t)(end - at) : 300u;
            auto relax = [&](uint32_t length, uint32_t cost, const Option& option) {
                OptimalNode* target = &nodes[i + length];
                // Only a strictly cheaper cost replaces a target, so a tie keeps the path found
                // first.
                if (cost >= target->cost)
                    return;
                target->cost = cost;
                target->from = (uint32_t)i;
                target->option = option;
            };

            int found = pack_match_find_all(finder, at, reach < (uint32_t)PACK_MATCH_MAX ? reach : (uint32_t)PACK_MATCH_MAX,
                                            lengths, distances, OPTIMAL_MATCHES);
            // A very long match is taken as it is; weighing every shorter
            // alternative there buys nothing and costs much.
            if (found && lengths[found - 1] >= (uint32_t)finder->niceLength &&
                lengths[found - 1] >= 3 + lz_long_bonus(distances[found - 1])) {
                // Nodes past i are dropped; the next window resets their costs anyway.
                stop = i;
                forced = {OPTION_LONG, 0, lengths[found - 1], distances[found - 1], 0};
                break;
            }

            // Unlike best_option, a literal here is priced by its own byte's symbol rather than
            // the average.
            relax(1, base + price[data[at]], Option{OPTION_LITERAL, 0, 1, 0, 0});
            const LzState* s = &node->state;
            if (s->lastLength >= 2 && s->lastLength <= room && distance_usable(at, s->lastDistance) &&
                pack_match_length(data, at, s->lastDistance, s->lastLength) == s->lastLength)
                relax(s->lastLength, base + price[SYMBOL_LAST_MATCH],
                      Option{OPTION_LAST, 0, s->lastLength, s->lastDistance, 0});
            for (int k = 1; k <= 4; k++) {
                uint32_t distance = s->recent[(s->recentIndex - k) & 3];
                if (!distance_usable(at, distance))
                    continue;
                uint32_t bonus = lz_recent_bonus(distance);
                uint32_t most = 257 + bonus < room ? 257 + bonus : room;
                uint32_t longest = pack_match_length(data, at, distance, most);
                uint32_t symbol = base + price[SYMBOL_RECENT + k];
                // Every length from the shortest allowed to the longest match at this distance is
                // relaxed, each priced by its own length code.
                for (uint32_t length = 2 + bonus; length <= longest; length++) {
                    int c = length_code(length - 2 - bonus);
                    relax(length, symbol + price[REPEAT_OFFSET + c] + lengthBits[c] * PRICE_SCALE,
                          Option{OPTION_RECENT, k, length, distance, 0});
                }
            }
            if (room >= 2) {
                uint32_t distance = pack_match_pair(finder, at);
                if (distance >= 1 && distance <= 256) {
                    int c = short_code(distance - 1);
                    relax(2, base + price[SYMBOL_SHORT + c] + shortBits[c] * PRICE_SCALE,
                          Option{OPTION_SHORT, 0, 2, distance, 0});
                }
            }
            // Each later entry of the list is tried only for lengths beyond the longest an earlier
            // entry reached, so a length is priced at the first listed distance that covers it.
            // Example: matches of 4 and 9 bytes with bonus 0 cover lengths 3..4 and 5..9.
            uint32_t shorter = 2;
            for (int m = 0; m < found; m++) {
                uint32_t distance = distances[m];
                uint32_t bonus = lz_long_bonus(distance);
                int d = distance_code(distance - 1);
                uint32_t distanceCost = base + price[DISTANCE_OFFSET + d] + distanceBits[d] * PRICE_SCALE;
                uint32_t longest = lengths[m] < room ? lengths[m] : room;
                uint32_t length = shorter + 1 > 3 + bonus ? shorter + 1 : 3 + bonus;
                for (; length <= longest; length++) {
                    int c = length_code(length - 3 - bonus);
                    relax(length, distanceCost + price[SYMBOL_LONG + c] + lengthBits[c] * PRICE_SCALE,
                          Option{OPTION_LONG, 0, length, distance, 0});
                }
                if (lengths[m] > shorter)
                    shorter = lengths[m];
            }
        }

        path.clear();
        // Each position relaxes a literal to the next one, so every node is reachable and the
        // trace always ends at 0; when stop is 0 the path is empty.
        for (size_t i = stop; i > 0; i = nodes[i].from)
            path.push_back(nodes[i].option);
        for (size_t k = path.size(); k-- > 0;) {
            const Option& option = path[k];
            if (option.kind == OPTION_LITERAL) {
                // Literal options store no byte; the byte is read at the running pos as the path
                // is replayed.
                out->push_back(entry_symbol(TABLE_LITERAL, data[pos]));
                pos++;
            } else {
                emit_match(out, lz, &option);
                pos += option.length;
            }
        }
        // The forced match comes after the planned path, which ends exactly where it starts.
        if (forced.length) {
            emit_match(out, lz, &forced);
            pos += forced.length;
        }
    }
    // The planning loop inserted only the positions it visited, and matches skip others, so the
    // finder catches up before returning.
    pack_match_insert_to(finder, pos);
    return pos;
}

// Rough bits to send a new table set: 90 plus 4 per used slot.
static uint64_t table_cost_guess(const uint32_t* frequencies, int count)
{
    uint64_t used = 0;
    for (int i = 0; i < count; i++)
        used += frequencies[i] != 0;
    return 90 + 4 * used;
}

// Bits the given symbols would take under Huffman lengths built from their own frequencies.
static uint64_t tables_cost(const uint32_t* frequencies, int count)
{
    uint8_t lengths[MAX_TABLE_SIZE];
    pack_huffman_lengths(frequencies, count, PACK_MAX_CODE_LENGTH, lengths);
    return pack_huffman_cost(frequencies, lengths, count);
}

// Sizes a trial parse as if it had its own tables: raw extra bits plus each LZ table's Huffman
// cost, plus a guess at sending those tables when newBlock is set.
static uint64_t lz_cost(const std::vector<uint32_t>& entries, int newBlock)
{
    uint32_t frequencies[LZ_TABLE_SIZE] = {0};
    uint64_t raw = 0;
    for (uint32_t e : entries) {
        if (entry_table(e) == TABLE_RAW)
            raw += (e >> 23) & 31;
        else
            frequencies[entry_slot(e)]++;
    }
    uint64_t bits = raw + tables_cost(frequencies, LITERAL_SYMBOLS) +
                    tables_cost(frequencies + DISTANCE_OFFSET, DISTANCE_SYMBOLS) +
                    tables_cost(frequencies + REPEAT_OFFSET, REPEAT_SYMBOLS);
    if (newBlock)
        bits += table_cost_guess(frequencies, LZ_TABLE_SIZE);
    return bits;
}

// Null only before the first block has been started.
static Block* current_block(Encoder* enc)
{
    return enc->blocks.empty() ? nullptr : enc->blocks.back();
}

// A block has to exist already; raw entries count towards entryCount but have no frequency slot.
static void append_entry(Encoder* enc, uint32_t entry)
{
    Block* block = current_block(enc);
    enc->entries.push_back(entry);
    block->entryCount++;
    if (entry_table(entry) != TABLE_RAW)
        block->frequencies[entry_slot(entry)]++;
}

// Closes the current block by appending its switch symbol, then adds a zeroed new block. Closing
// an LZ block also retunes the prices from its frequencies, so later parses are priced against a
// table like it. Returns 0 if allocation fails.
static int start_block(Encoder* enc, int audio, int channels)
{
    Block* previous = current_block(enc);
    if (previous) {
        // Every audio channel has its own table holding the switch, so the switch is coded with
        // the channel the rotation has reached, which it does not advance.
        if (previous->audio)
            append_entry(enc, entry_symbol(TABLE_AUDIO + enc->audio.currentChannel, AUDIO_SWITCH));
        else {
            append_entry(enc, entry_symbol(TABLE_LITERAL, SYMBOL_SWITCH));
            prices_learn(enc, previous);
        }
    }
    // calloc starts frequencies, entryCount and lengths at zero.
    Block* block = (Block*)calloc(1, sizeof(Block));
    if (!block)
        return 0;
    block->audio = audio;
    block->channels = audio ? channels : 0;
    enc->blocks.push_back(block);
    // The rotation restarts only if the current channel lies past the new channel count.
    if (audio)
        pack_audio_begin_block(&enc->audio, channels);
    return 1;
}

// Prices audio coding of a chunk on a copy of the predictor state, so the real one is untouched,
// using one Huffman table per channel.
static uint64_t audio_cost(const Encoder* enc, size_t pos, size_t end, int channels, int newBlock)
{
    PackAudioState state = enc->audio;
    if (newBlock)
        pack_audio_begin_block(&state, channels);
    std::vector<uint32_t> frequencies(MAX_TABLE_SIZE, 0);
    for (size_t i = pos; i < end; i++) {
        uint32_t channel = state.currentChannel;
        frequencies[channel * AUDIO_SYMBOLS + pack_audio_encode(&state, enc->data[i])]++;
    }
    uint64_t bits = 0;
    for (int c = 0; c < channels; c++)
        bits += tables_cost(&frequencies[c * AUDIO_SYMBOLS], AUDIO_SYMBOLS);
    if (newBlock)
        bits += table_cost_guess(frequencies.data(), channels * AUDIO_SYMBOLS);
    return bits;
}

// Encodes the bytes [pos, end) of one member. The start of a member of some
// size is where the data is likely to change, so it gets tables of its own.
static int encode_segment(Encoder* enc, size_t pos, size_t end, int segment)
{
    // PACK_AUDIO_OFF, PACK_AUDIO_AUTO, or 1..4 to force audio with that many channels.
    int mode = enc->options->audio;
    int first = 1;
    std::vector<uint32_t> trial;
    enc->segmentFirst[segment] = enc->entries.size();
    while (pos < end) {
        size_t chunkEnd = end - pos > CHUNK_SIZE ? pos + CHUNK_SIZE : end;
        Block* block = current_block(enc);
        // Example: a 10000-byte member starting while the current block already holds 1500 entries
        // gets new tables even if the kind of coding stays the same.
        int fresh = first && end - pos >= 4096 && block && block->entryCount >= 1024;

        int useAudio = 0;
        int channels = 0;
        uint64_t bestCost = UINT64_MAX;
        // The trial parse works on a copy of the history, which is kept at 722 only if LZ wins.
        LzState lz = enc->lz;
        size_t lzEnd = chunkEnd;
        trial.clear();
        if (mode == PACK_AUDIO_OFF || mode == PACK_AUDIO_AUTO) {
            lzEnd = enc->options->fast ? lz_parse(enc, &lz, pos, chunkEnd, end, &trial)
                                        : lz_parse_optimal(enc, &lz, pos, chunkEnd, end, &trial);
            bestCost = lz_cost(trial, !block || block->audio || fresh);
        }
        // A forced channel count skips the comparison; no LZ trial has run in that mode.
        if (mode >= 1 && mode <= 4) {
            useAudio = 1;
            channels = mode;
        } else if (mode != PACK_AUDIO_OFF) {
            for (int c = 1; c <= 4; c++) {
                int newBlock = !block || !block->audio || block->channels != c || fresh;
                uint64_t cost = audio_cost(enc, pos, chunkEnd, c, newBlock);
                // Both estimates are rough and a wrong switch costs tables twice,
                // so audio mode has to win clearly before it is taken.
                if (cost + cost * AUDIO_MARGIN_PERCENT / 100 < bestCost) {
                    bestCost = cost;
                    useAudio = 1;
                    channels = c;
                }
            }
        }

        if (useAudio) {
            // An audio chunk stays in the current block only with the same channel count, no fresh
            // start and room under the entry cap.
            int newBlock = !block || !block->audio || block->channels != channels || fresh ||
                           block->entryCount >= AUDIO_BLOCK_ENTRIES;
            if (newBlock && !start_block(enc, 1, channels))
                return 0;
            // start_block has just appended the old block's switch, so the member begins after it
            // and the switch ends the previous member's stream.
            if (first)
                enc->segmentFirst[segment] = enc->entries.size();
            for (size_t i = pos; i < chunkEnd; i++) {
                uint32_t channel = enc->audio.currentChannel;
                append_entry(enc, entry_symbol(TABLE_AUDIO + channel, pack_audio_encode(&enc->audio, enc->data[i])));
            }
            // Later LZ chunks may still match into these bytes.
            if (mode == PACK_AUDIO_AUTO)
                pack_match_insert_to(&enc->finder, chunkEnd);
            pos = chunkEnd;
        } else {
            int newBlock = !block || block->audio || fresh || block->entryCount >= LZ_BLOCK_ENTRIES;
            if (newBlock && !start_block(enc, 0, 0))
                return 0;
            if (first)
                enc->segmentFirst[segment] = enc->entries.size();
            for (uint32_t e : trial)
                append_entry(enc, e);
            enc->lz = lz;
            // lzEnd can pass chunkEnd when a match runs over; the next chunk starts there.
            pos = lzEnd;
        }
        first = 0;
        // pos counts from the start of the first member, so progress is reported over all members.
        if (enc->options->progress)
            enc->options->progress(pos, enc->options->progressUser);
    }
    return 1;
}

// Packs bits most significant first; only the low count (< 8) bits of accumulator are still
// pending.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t accumulator;
    int count;
};

static void bits_put(BitWriter* w, uint32_t value, int bitCount)
{
    if (!bitCount)
        return;
    // New bits go below the pending ones and whole bytes leave from the top, so the first bit
    // written is the top bit of its byte.
    w->accumulator = (w->accumulator << bitCount) | (value & ((1u << bitCount) - 1));
    w->count += bitCount;
    while (w->count >= 8) {
        w->count -= 8;
        w->bytes.push_back((uint8_t)(w->accumulator >> w->count));
    }
}

static void bits_finish(BitWriter* w)
{
    // The last partial byte is filled with zero bits at the bottom.
    if (w->count)
        w->bytes.push_back((uint8_t)(w->accumulator << (8 - w->count)));
    w->count = 0;
}

// In an audio block symbol 256 of any channel table is a switch; in an LZ block only literal slot
// 269 is.
static int is_switch(const Block* block, int slot)
{
    return block->audio ? slot % AUDIO_SYMBOLS == AUDIO_SWITCH : slot == SYMBOL_SWITCH;
}

// Builds code lengths and canonical codes for a block and picks a padding symbol per table. With
// padSafe, a table whose only used symbol is the switch, or that is unused, gets one count on its
// first slot so a non-switch code exists to pad with.
static void block_finish(Block* block, int padSafe)
{
    int tables = block->audio ? block->channels : 1;
    for (int t = 0; t < tables; t++) {
        int from = block->audio ? t * AUDIO_SYMBOLS : 0;
        int to = block->audio ? from + AUDIO_SYMBOLS : LITERAL_SYMBOLS;
        int plain = 0;
        for (int i = from; i < to; i++)
            plain |= block->frequencies[i] && !is_switch(block, i);
        // Example: an audio channel that only ever sent the switch gets a count on delta 0.
        if (!plain && padSafe)
            block->frequencies[from]++;
    }
    if (block->audio) {
        for (int c = 0; c < block->channels; c++)
            pack_huffman_lengths(block->frequencies + c * AUDIO_SYMBOLS, AUDIO_SYMBOLS, PACK_MAX_CODE_LENGTH,
                                 block->lengths + c * AUDIO_SYMBOLS);
    } else {
        pack_huffman_lengths(block->frequencies, LITERAL_SYMBOLS, PACK_MAX_CODE_LENGTH, block->lengths);
        pack_huffman_lengths(block->frequencies + DISTANCE_OFFSET, DISTANCE_SYMBOLS, PACK_MAX_CODE_LENGTH,
                             block->lengths + DISTANCE_OFFSET);
        pack_huffman_lengths(block->frequencies + REPEAT_OFFSET, REPEAT_SYMBOLS, PACK_MAX_CODE_LENGTH,
                             block->lengths + REPEAT_OFFSET);
    }
    // Each table has its own canonical codes.
    if (!block->audio) {
        pack_huffman_codes(block->lengths + DISTANCE_OFFSET, DISTANCE_SYMBOLS, block->codes + DISTANCE_OFFSET);
        pack_huffman_codes(block->lengths + REPEAT_OFFSET, REPEAT_SYMBOLS, block->codes + REPEAT_OFFSET);
        pack_huffman_codes(block->lengths, LITERAL_SYMBOLS, block->codes);
    } else {
        for (int c = 0; c < block->channels; c++)
            pack_huffman_codes(block->lengths + c * AUDIO_SYMBOLS, AUDIO_SYMBOLS, block->codes + c * AUDIO_SYMBOLS);
    }
    // harmless[t] is the table's shortest non-switch code, or -1 if there is none; an LZ block
    // fills only harmless[0], from its literal table.
    for (int t = 0; t < tables; t++) {
        int from = block->audio ? t * AUDIO_SYMBOLS : 0;
        int to = block->audio ? from + AUDIO_SYMBOLS : LITERAL_SYMBOLS;
        block->harmless[t] = -1;
        for (int i = from; i < to; i++) {
            if (block->lengths[i] && !is_switch(block, i) &&
                (block->harmless[t] < 0 || block->lengths[i] < block->lengths[block->harmless[t]]))
                block->harmless[t] = i;
        }
    }
}

// One symbol of the 19-symbol code-length alphabet with its extra bits.
struct TableSymbol {
    uint8_t symbol;
    uint8_t extraBits;
    uint8_t extra;
};

// One way of sending the lengths: against base (the previous lengths, or all
// zero), with or without the repeat code for runs of equal lengths.
static void table_symbols(const uint8_t* lengths, const uint8_t* base, int count, int useRepeat,
                          std::vector<TableSymbol>* out)
{
    out->clear();
    int i = 0;
    while (i < count) {
        uint8_t v = lengths[i];
        int run = 1;
        // Runs of 3..10 zeros become symbol 17 with 3 extra bits and 11..138 zeros symbol 18 with
        // 7; 20 zeros give {18, 7, 9}.
        if (v == 0) {
            while (i + run < count && lengths[i + run] == 0 && run < 138)
                run++;
            if (run >= 11) {
                out->push_back({18, 7, (uint8_t)(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                out->push_back({17, 3, (uint8_t)(run - 3)});
                i += run;
                continue;
            }
        } else if (useRepeat && i > 0 && lengths[i - 1] == v) {
            while (i + run < count && lengths[i + run] == v && run < 6)
                run++;
            if (run >= 3) {
                out->push_back({16, 2, (uint8_t)(run - 3)});
                i += run;
                continue;
            }
        }
        // Other lengths are sent as (length - base) mod 16; zero runs and repeats are judged on
        // the new lengths themselves even in delta mode.
        out->push_back({(uint8_t)((v - base[i]) & 0xF), 0, 0});
        i++;
    }
}

// The encoder's copy of the code lengths the stream last sent.
struct TableMirror {
    uint8_t previous[MAX_TABLE_SIZE];
    int previousCount; // leading entries of previous the decoder is sure to hold
};

// Tries four ways of sending the lengths (absolute or delta, with or without repeat runs), sizes
// each with a 19-symbol Huffman code of its own, and writes the cheapest: an audio flag, a delta
// flag, channels - 1 for audio, nineteen 4-bit code lengths, then the symbols with their extra
// bits.
static void write_tables(BitWriter* w, const Block* block, TableMirror* mirror)
{
    static const uint8_t zeros[MAX_TABLE_SIZE] = {0};
    int count = block_size(block);
    std::vector<TableSymbol> candidate, chosen;
    uint8_t chosenPre[19] = {0};
    uint64_t chosenCost = UINT64_MAX;
    int chosenDelta = 0;
    for (int variant = 0; variant < 4; variant++) {
        int delta = variant >= 2;
        // Delta needs previous lengths for every slot; otherwise variants 2 and 3 are skipped.
        if (delta && count > mirror->previousCount)
            break;
        table_symbols(block->lengths, delta ? mirror->previous : zeros, count, variant & 1, &candidate);
        uint32_t frequencies[19] = {0};
        uint64_t extra = 0;
        for (const TableSymbol& s : candidate) {
            frequencies[s.symbol]++;
            extra += s.extraBits;
        }
        uint8_t pre[19];
        pack_huffman_lengths(frequencies, 19, PACK_MAX_CODE_LENGTH, pre);
        uint64_t cost = extra + pack_huffman_cost(frequencies, pre, 19);
        // Only a strictly cheaper variant replaces the chosen one, so ties keep the earlier
        // variant.
        if (cost < chosenCost) {
            chosenCost = cost;
            chosen.swap(candidate);
            memcpy(chosenPre, pre, 19);
            chosenDelta = delta;
        }
    }
    bits_put(w, block->audio ? 1 : 0, 1);
    bits_put(w, chosenDelta, 1);
    if (block->audio)
        bits_put(w, block->channels - 1, 2);
    for (int i = 0; i < 19; i++)
        bits_put(w, chosenPre[i], 4);
    uint16_t preCodes[19];
    pack_huffman_codes(chosenPre, 19, preCodes);
    for (const TableSymbol& s : chosen) {
        bits_put(w, preCodes[s.symbol], chosenPre[s.symbol]);
        bits_put(w, s.extra, s.extraBits);
    }
    // previousCount shrinks to this block's size: after a 374-slot LZ block, a 2-channel audio
    // block of 514 slots cannot be sent as a delta.
    memcpy(mirror->previous, block->lengths, count);
    mirror->previousCount = count;
}

static void encoder_free(Encoder* enc)
{
    for (Block* block : enc->blocks)
        free(block);
    enc->blocks.clear();
    pack_match_free(&enc->finder);
}

void pack_packed_free(PackPacked* packed, int count)
{
    for (int i = 0; i < count; i++) {
        free(packed[i].bytes);
        packed[i].bytes = nullptr;
        packed[i].size = 0;
    }
}

// Writes every member's bytes. Member 0 opens with the first block's tables; each switch symbol is
// followed by the next block's tables in the same member, and later members carry on the stream
// without tables of their own. channel follows the audio rotation so the right table's padding
// symbol ends a member. Returns 0 if allocation fails.
static int emit(Encoder* enc, int count, PackPacked* packed)
{
    TableMirror mirror;
    memset(&mirror, 0, sizeof mirror);
    mirror.previousCount = MAX_TABLE_SIZE; // a reset clears every previous length
    uint32_t channel = 0;                  // the decoder's current audio channel
    size_t blockIndex = 0;
    int padSafe = enc->options->padSafe;
    BitWriter w;
    for (int s = 0; s < count; s++) {
        w.bytes.clear();
        w.accumulator = 0;
        w.count = 0;
        // blockIndex carries over between members, so a member starts in whatever block the
        // previous one ended in.
        const Block* block = enc->blocks[blockIndex];
        if (s == 0) {
            write_tables(&w, block, &mirror);
            // The channel wraps the same way pack_audio_begin_block wraps it.
            if (block->audio && channel >= (uint32_t)block->channels)
                channel = 0;
        }
        int endsWithSwitch = 0;
        for (size_t i = enc->segmentFirst[s]; i < enc->segmentFirst[s + 1]; i++) {
            uint32_t e = enc->entries[i];
            endsWithSwitch = 0;
            if (entry_table(e) == TABLE_RAW) {
                // A raw entry holds its value in the low 23 bits and its bit count in the 5 above.
                bits_put(&w, e & 0x7FFFFF, (e >> 23) & 31);
                continue;
            }
            uint32_t slot = entry_slot(e);
            bits_put(&w, block->codes[slot], block->lengths[slot]);
            if (is_switch(block, slot)) {
                block = enc->blocks[++blockIndex];
                write_tables(&w, block, &mirror);
                if (block->audio && channel >= (uint32_t)block->channels)
                    channel = 0;
                endsWithSwitch = 1;
            } else if (block->audio) {
                // Each audio symbol moves the rotation one channel on; a switch does not.
                channel = channel + 1 >= (uint32_t)block->channels ? 0 : channel + 1;
            }
        }
        // Counts members other than the last whose stream ends right after a switch and the tables
        // that follow it.
        if (endsWithSwitch && s + 1 < count && enc->options->stats)
            enc->options->stats->memberEndSwitches++;
        // With padSafe, a member that does not end on a switch gets one more code, the current
        // table's harmless symbol, after its last symbol.
        if (padSafe && !endsWithSwitch) {
            int slot = block->harmless[block->audio ? channel : 0];
            if (slot >= 0)
                bits_put(&w, block->codes[slot], block->lengths[slot]);
        }
        bits_finish(&w);
        packed[s].size = w.bytes.size();
        packed[s].bytes = nullptr;
        // An empty bit stream leaves bytes null and size 0.
        if (packed[s].size) {
            packed[s].bytes = (uint8_t*)malloc(packed[s].size);
            if (!packed[s].bytes)
                return 0;
            memcpy(packed[s].bytes, w.bytes.data(), packed[s].size);
        }
    }
    return 1;
}

// Treats data as the members sizes[0..count) laid end to end, encodes them as one stream and fills
// packed[s] with member s's bytes. Returns 1 on success; on failure it returns 0 with every packed
// entry freed and cleared.
int pack_encode(const uint8_t* data, const uint32_t* sizes, int count, const PackEncodeOptions* options,
                PackPacked* packed)
{
    // Clearing the output first lets the failure path free all entries, including ones never
    // filled.
    for (int i = 0; i < count; i++)
        packed[i] = {nullptr, 0};
    if (count <= 0)
        return 1;
    Encoder* enc = new Encoder();
    enc->data = data;
    enc->options = options;
    enc->size = 0;
    for (int i = 0; i < count; i++)
        enc->size += sizes[i];
    memset(&enc->lz, 0, sizeof enc->lz);
    memset(&enc->audio, 0, sizeof enc->audio);
    // After the zeroing, the reset sets the channel count to 1.
    pack_audio_reset(&enc->audio);
    prices_default(enc);
    enc->segmentFirst.assign(count + 1, 0);
    // A chain depth of 0 in the options means 64.
    int ok = pack_match_init(&enc->finder, data, enc->size, options->chainDepth ? options->chainDepth : 64);
    size_t pos = 0;
    for (int s = 0; ok && s < count; s++) {
        ok = encode_segment(enc, pos, pos + sizes[s], s);
        pos += sizes[s];
    }
    enc->segmentFirst[count] = enc->entries.size();
    if (ok && enc->blocks.empty())
        ok = start_block(enc, 0, 0); // every member still reads tables first
    if (ok) {
        for (Block* block : enc->blocks)
            block_finish(block, options->padSafe || enc->blocks.size() == 1);
        ok = emit(enc, count, packed);
        if (options->stats) {
            options->stats->blocks += (int)enc->blocks.size();
            for (Block* block : enc->blocks)
                options->stats->audioBlocks += block->audio;
        }
    }
    encoder_free(enc);
    delete enc;
    if (!ok)
        pack_packed_free(packed, count);
    return ok;
}
