// RAR 2.0 decompression: LZ77 over a 1 MiB window with Huffman-coded
// literals, lengths and distances, and an audio mode of per-channel adaptive
// predictors. Tables come from the stream, delta-coded against the last ones.
#include "archive/unpack.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/audio_predictor.h"
#include "archive/lz_codes.h"

enum {
    WINDOW_MASK = UNPACK_WINDOW_SIZE - 1,
    INPUT_SIZE = 8192,
    INPUT_OVERLAP = 32,
    // Refill thresholds: below them every peek of a step, a table header or
    // one table symbol stays inside INPUT_SIZE bytes.
    REFILL_STEP = 8162,
    REFILL_TABLES = 8167,
    REFILL_TABLE_SYMBOL = 8187,
    // A step writes at most 260 bytes: flush before fewer than this many
    // free window bytes remain.
    FLUSH_MARGIN = 270,
    LITERAL_SYMBOLS = 298,
    DISTANCE_SYMBOLS = 48,
    REPEAT_SYMBOLS = 28,
    AUDIO_SYMBOLS = 257,
    PRE_SYMBOLS = 19,
    LZ_LENGTHS = LITERAL_SYMBOLS + DISTANCE_SYMBOLS + REPEAT_SYMBOLS,
    MAX_CHANNELS = 4,
    ALL_LENGTHS = AUDIO_SYMBOLS * MAX_CHANNELS,
    SYMBOL_REPEAT_LAST = 256,
    SYMBOL_NEW_TABLES = 269,
    SYMBOL_AUDIO_NEW_TABLES = 256,
    // Codes of up to FAST_BITS bits decode with one table lookup; longer
    // ones (rare in practice) fall back to the limit search.
    FAST_BITS = 10,
    MAX_STEP_WRITE = UNPACK_MAX_STEP_WRITE,
};

struct HuffmanTable {
    uint32_t symbolCount;
    uint32_t limit[16];
    uint32_t firstIndex[16];
    uint16_t symbols[LITERAL_SYMBOLS];
    // Indexed by the next FAST_BITS bits: symbol << 4 | code length for
    // every code of at most FAST_BITS bits, 0 where the code is longer.
    uint16_t fast[1 << FAST_BITS];
};

struct UnpackState {
    uint8_t* window;
    uint32_t writePos;
    uint32_t flushedPos;
    // The slack past INPUT_SIZE keeps a peek in bounds whatever the stream.
    uint8_t inputBuffer[INPUT_SIZE + INPUT_OVERLAP];
    uint32_t inputPos;
    uint32_t inputBit;
    int32_t inputEnd;
    // One past the last byte in inputBuffer that came from the packed data;
    // decoding bits beyond it means the stream is damaged or cut short.
    uint32_t dataEnd;
    bool overrun;
    HuffmanTable literalTable;
    HuffmanTable distanceTable;
    HuffmanTable repeatTable;
    HuffmanTable audioTables[MAX_CHANNELS];
    HuffmanTable preTable;
    uint8_t previousLengths[ALL_LENGTHS];
    uint8_t lengths[ALL_LENGTHS];
    uint32_t recentDistances[4];
    uint32_t recentIndex;
    uint32_t lastDistance;
    uint32_t lastLength;
    bool audioMode;
    uint32_t channelCount;
    uint32_t currentChannel;
    int32_t crossDelta;
    AudioChannel channels[MAX_CHANNELS];
};

static UnpackState unpack;


static uint32_t bits_peek(void)
{
    const uint8_t* p = unpack.inputBuffer + unpack.inputPos;
    uint32_t v = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    return (v >> (8 - unpack.inputBit)) & 0xFFFF;
}

static void bits_skip(uint32_t n)
{
    uint32_t bit = unpack.inputBit + n;
    unpack.inputPos += bit >> 3;
    unpack.inputBit = bit & 7;
}

static uint32_t bits_read(uint32_t n)
{
    if (n == 0)
        return 0;
    uint32_t v = bits_peek() >> (16 - n);
    bits_skip(n);
    return v;
}

static void unpack_fill_input(bool first)
{
    UnpackState* u = &unpack;
    if (first) {
        u->inputEnd = (int32_t)archive_read_packed(u->inputBuffer, INPUT_SIZE);
        u->dataEnd = (uint32_t)u->inputEnd;
        u->inputPos = 0;
        return;
    }
    if (u->inputPos >= INPUT_SIZE) {
        // Unreachable with the refill thresholds; stop rather than lose place.
        u->overrun = true;
        u->inputPos = INPUT_SIZE - 1;
    }
    uint32_t overlapStart = INPUT_SIZE - INPUT_OVERLAP;
    memmove(u->inputBuffer, u->inputBuffer + overlapStart, INPUT_OVERLAP);
    u->inputPos &= INPUT_OVERLAP - 1;
    uint32_t kept = u->dataEnd > overlapStart ? u->dataEnd - overlapStart : 0;
    uint32_t n = archive_read_packed(u->inputBuffer + INPUT_OVERLAP, overlapStart);
    u->inputEnd = n > 0 ? (int32_t)(n + INPUT_OVERLAP) : (int32_t)u->inputPos;
    u->dataEnd = n > 0 ? n + INPUT_OVERLAP : kept;
}

static bool input_overrun(void)
{
    UnpackState* u = &unpack;
    return u->overrun || (uint64_t)u->inputPos * 8 + u->inputBit > (uint64_t)u->dataEnd * 8;
}

static void huffman_build(const uint8_t* lengths, uint32_t n, HuffmanTable* table)
{
    uint32_t count[16] = {0};
    uint32_t next[16] = {0};
    // The limits before clamping: each is the last plus count[L] codes of
    // length L, so they never decrease and, up to 0x10000, are multiples of
    // 2^(16 - L).
    uint32_t fullLimit[16] = {0};
    for (uint32_t i = 0; i < n; i++)
        count[lengths[i] & 0xF]++;
    count[0] = 0;
    table->limit[0] = 0;
    table->firstIndex[0] = 0;
    uint32_t code = 0;
    for (uint32_t length = 1; length < 16; length++) {
        code = 2 * (code + count[length]);
        uint32_t limit = code << (15 - length);
        fullLimit[length] = limit;
        table->limit[length] = limit < 0xFFFF ? limit : 0xFFFF;
        table->firstIndex[length] = table->firstIndex[length - 1] + count[length - 1];
        next[length] = table->firstIndex[length];
    }
    memset(table->symbols, 0, sizeof table->symbols);
    for (uint32_t i = 0; i < n; i++)
        if (lengths[i] & 0xF)
            table->symbols[next[lengths[i] & 0xF]++] = (uint16_t)i;
    table->symbolCount = n;

    // A peek in [fullLimit[L - 1], fullLimit[L]) decodes with length L. For
    // L up to FAST_BITS both ends are multiples of 2^(16 - FAST_BITS), so the
    // bits below the lookup index never change the length or the symbol.
    memset(table->fast, 0, sizeof table->fast);
    const uint32_t dropped = 16 - FAST_BITS;
    for (uint32_t length = 1; length <= FAST_BITS; length++) {
        uint32_t first = fullLimit[length - 1] >> dropped;
        uint32_t end = (fullLimit[length] < 0x10000 ? fullLimit[length] : 0x10000) >> dropped;
        for (uint32_t index = first; index < end; index++) {
            uint32_t v = index << dropped;
            uint32_t k = ((v - fullLimit[length - 1]) >> (16 - length)) + table->firstIndex[length];
            if (k >= n)
                k = 0;
            table->fast[index] = (uint16_t)(table->symbols[k] << 4 | length);
        }
    }
}

// The full decode of a left-aligned 16-bit peek v with its lowest bit clear;
// stores the code length in *length.
static uint32_t huffman_decode_long(const HuffmanTable* table, uint32_t v, uint32_t* length)
{
    // The limits never decrease, so a binary search over 1..14 finds the
    // shortest code length whose range holds v in four comparisons.
    uint32_t low = 1, high = 15;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        if (v < table->limit[middle])
            high = middle;
        else
            low = middle + 1;
    }
    *length = low;
    uint32_t k = ((v - table->limit[low - 1]) >> (16 - low)) + table->firstIndex[low];
    if (k >= table->symbolCount)
        k = 0;
    return table->symbols[k];
}

// Decodes from the top bits of a 64-bit window holding at least 15 bits;
// stores the code length in *length.
static inline uint32_t huffman_decode_bits(const HuffmanTable* table, uint64_t bits, uint32_t* length)
{
    uint32_t entry = table->fast[bits >> (64 - FAST_BITS)];
    if (__builtin_expect(entry != 0, 1)) {
        *length = entry & 15;
        return entry >> 4;
    }
    return huffman_decode_long(table, (uint32_t)(bits >> 48) & 0xFFFE, length);
}

static uint32_t huffman_decode(const HuffmanTable* table)
{
    uint32_t length;
    uint32_t s = huffman_decode_bits(table, (uint64_t)bits_peek() << 48, &length);
    bits_skip(length);
    return s;
}

static void unpack_read_tables(void)
{
    UnpackState* u = &unpack;
    if (u->inputPos > REFILL_TABLES)
        unpack_fill_input(false);
    uint32_t b = bits_peek();
    u->audioMode = (b & 0x8000) != 0;
    if (!(b & 0x4000))
        memset(u->previousLengths, 0, sizeof u->previousLengths);
    bits_skip(2);
    uint32_t n = LZ_LENGTHS;
    if (u->audioMode) {
        u->channelCount = ((b >> 12) & 3) + 1;
        if (u->currentChannel >= u->channelCount)
            u->currentChannel = 0;
        bits_skip(2);
        n = u->channelCount * AUDIO_SYMBOLS;
    }
    uint8_t preLengths[PRE_SYMBOLS];
    for (uint32_t i = 0; i < PRE_SYMBOLS; i++) {
        preLengths[i] = (uint8_t)(bits_peek() >> 12);
        bits_skip(4);
    }
    huffman_build(preLengths, PRE_SYMBOLS, &u->preTable);
    // Entries past n are not decoded; they keep the previous lengths (zero
    // after an absolute table) for a later, larger delta-coded table.
    uint8_t* lengths = u->lengths;
    memcpy(lengths, u->previousLengths, sizeof u->lengths);
    uint32_t i = 0;
    while (i < n) {
        if (u->inputPos > REFILL_TABLE_SYMBOL)
            unpack_fill_input(false);
        uint32_t s = huffman_decode(&u->preTable);
        if (s < 16) {
            lengths[i] = (uint8_t)((s + u->previousLengths[i]) & 0xF);
            i++;
        } else if (s == 16) {
            // A repeat before any length repeats a zero length.
            uint32_t r = 3 + bits_read(2);
            for (; r > 0 && i < n; r--, i++)
                lengths[i] = i > 0 ? lengths[i - 1] : 0;
        } else {
            uint32_t r = s == 17 ? 3 + bits_read(3) : 11 + bits_read(7);
            for (; r > 0 && i < n; r--, i++)
                lengths[i] = 0;
        }
    }
    if (u->audioMode) {
        for (uint32_t k = 0; k < u->channelCount; k++)
            huffman_build(lengths + AUDIO_SYMBOLS * k, AUDIO_SYMBOLS, &u->audioTables[k]);
    } else {
        huffman_build(lengths, LITERAL_SYMBOLS, &u->literalTable);
        huffman_build(lengths + LITERAL_SYMBOLS, DISTANCE_SYMBOLS, &u->distanceTable);
        huffman_build(lengths + LITERAL_SYMBOLS + DISTANCE_SYMBOLS, REPEAT_SYMBOLS, &u->repeatTable);
    }
    memcpy(u->previousLengths, lengths, sizeof u->previousLengths);
}

static void unpack_flush(void)
{
    UnpackState* u = &unpack;
    ArchiveState* a = &archiveState;
    if (a->found) {
        uint32_t pending = (u->writePos - u->flushedPos) & WINDOW_MASK;
        if ((uint64_t)a->outputCount + pending > a->fileHeader.unpackedSize) {
            a->unpackedLeft = -1;
        } else {
            uint32_t first = UNPACK_WINDOW_SIZE - u->flushedPos;
            if (first > pending)
                first = pending;
            memcpy(a->output + a->outputCount, u->window + u->flushedPos, first);
            memcpy(a->output + a->outputCount + first, u->window, pending - first);
            a->outputCount += pending;
        }
    }
    u->flushedPos = u->writePos;
}

static void unpack_reset(bool solid)
{
    UnpackState* u = &unpack;
    u->inputPos = 0;
    u->inputBit = 0;
    u->overrun = false;
    if (solid)
        return;
    u->currentChannel = 0;
    u->crossDelta = 0;
    memset(u->channels, 0, sizeof u->channels);
    memset(u->recentDistances, 0, sizeof u->recentDistances);
    memset(u->previousLengths, 0, sizeof u->previousLengths);
    u->recentIndex = 0;
    u->lastDistance = 0;
    u->lastLength = 0;
    u->writePos = 0;
    u->flushedPos = 0;
    memset(u->window, 0, archiveState.windowDirty);
    archiveState.windowDirty = 0;
}

static void unpack_check_table_switch(void)
{
    UnpackState* u = &unpack;
    if ((int64_t)u->inputEnd < (int64_t)u->inputPos + 5)
        return;
    if (u->audioMode) {
        if (huffman_decode(&u->audioTables[u->currentChannel]) == SYMBOL_AUDIO_NEW_TABLES)
            unpack_read_tables();
    } else if (huffman_decode(&u->literalTable) == SYMBOL_NEW_TABLES) {
        unpack_read_tables();
    }
}

static inline uint8_t audio_predict(AudioChannel* v, int32_t* crossDelta, uint32_t delta)
{
    int32_t p = (int32_t)audio_prediction(v, *crossDelta);
    return audio_learn(v, crossDelta, delta, p - (int32_t)delta);
}

static uint8_t audio_decode(uint32_t delta)
{
    UnpackState* u = &unpack;
    return audio_predict(&u->channels[u->currentChannel], &u->crossDelta, delta);
}

static void copy_match(uint32_t length, uint32_t distance)
{
    UnpackState* u = &unpack;
    u->lastDistance = distance;
    u->recentDistances[u->recentIndex & 3] = distance;
    u->recentIndex++;
    u->lastLength = length;
    archiveState.unpackedLeft -= length;
    uint8_t* window = u->window;
    uint32_t w = u->writePos;
    for (uint32_t i = 0; i < length; i++) {
        window[w] = window[(w - distance) & WINDOW_MASK];
        w = (w + 1) & WINDOW_MASK;
    }
    u->writePos = w;
}

static void put_byte(uint8_t value)
{
    UnpackState* u = &unpack;
    u->window[u->writePos] = value;
    u->writePos = (u->writePos + 1) & WINDOW_MASK;
    archiveState.unpackedLeft--;
}

static void audio_step(void)
{
    UnpackState* u = &unpack;
    uint32_t s = huffman_decode(&u->audioTables[u->currentChannel]);
    if (s == SYMBOL_AUDIO_NEW_TABLES) {
        unpack_read_tables();
        return;
    }
    put_byte(audio_decode(s));
    if (++u->currentChannel >= u->channelCount)
        u->currentChannel = 0;
}

static void lz_step(void)
{
    UnpackState* u = &unpack;
    uint32_t s = huffman_decode(&u->literalTable);
    if (s < 256) {
        put_byte((uint8_t)s);
    } else if (s >= 270) {
        uint32_t c = s - 270;
        uint32_t length = lengthBase[c] + 3 + bits_read(lengthBits[c]);
        uint32_t d = huffman_decode(&u->distanceTable);
        uint32_t distance = distanceBase[d] + 1 + bits_read(distanceBits[d]);
        length += lz_long_bonus(distance);
        copy_match(length, distance);
    } else if (s == SYMBOL_NEW_TABLES) {
        unpack_read_tables();
    } else if (s == SYMBOL_REPEAT_LAST) {
        copy_match(u->lastLength, u->lastDistance);
    } else if (s < 261) {
        uint32_t distance = u->recentDistances[(u->recentIndex - (s - 256)) & 3];
        uint32_t c = huffman_decode(&u->repeatTable);
        uint32_t length = lengthBase[c] + 2 + bits_read(lengthBits[c]);
        length += lz_recent_bonus(distance);
        copy_match(length, distance);
    } else {
        uint32_t c = s - 261;
        uint32_t distance = shortBase[c] + 1 + bits_read(shortBits[c]);
        copy_match(2, distance);
    }
}

// The fast loops below run steps only while the checks at the top of a step
// in unpack_run are known to do nothing: the input needs no refill and holds
// 8 more real bytes (a step reads at most 51 bits), no flush is due, the
// step cannot wrap the window and unpackedLeft is not negative. They read
// the same buffer bytes and follow the same rules as the steps above.

// The highest bit position at which a fast step may start.
static int64_t fast_input_limit(void)
{
    const UnpackState* u = &unpack;
    int64_t refill = (int64_t)REFILL_STEP * 8 + 7;
    int64_t data = (int64_t)u->dataEnd * 8 - 64;
    return refill < data ? refill : data;
}

// The highest writePos at which a fast step may start.
static int64_t fast_write_limit(void)
{
    const UnpackState* u = &unpack;
    int64_t w = u->writePos, f = u->flushedPos;
    int64_t noWrap = UNPACK_WINDOW_SIZE - 1 - MAX_STEP_WRITE;
    // A flush is due once more than UNPACK_WINDOW_SIZE - FLUSH_MARGIN bytes
    // are pending; writePos cannot pass flushedPos below that.
    int64_t noFlush = w >= f ? f + UNPACK_WINDOW_SIZE - FLUSH_MARGIN : f - FLUSH_MARGIN;
    int64_t left = w + archiveState.unpackedLeft;
    int64_t limit = noWrap < noFlush ? noWrap : noFlush;
    return limit < left ? limit : left;
}

// 64 bits from the bit position on, most significant first; at least 57 of
// them are the stream's.
static inline uint64_t bits_window(const uint8_t* buffer, uint32_t bitPos)
{
    uint64_t v;
    memcpy(&v, buffer + (bitPos >> 3), sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v << (bitPos & 7);
}

// The top n bits (0 to 16) of a bit window as a number.
static inline uint32_t bits_top(uint64_t bits, uint32_t n) { return (uint32_t)((bits >> 32) >> (32 - n)); }

static inline void copy8(uint8_t* to, const uint8_t* from)
{
    uint64_t block;
    memcpy(&block, from, 8);
    memcpy(to, &block, 8);
}

// Copies byte by byte in effect, for any distance, when neither end wraps;
// never writes past the match, since the bytes there are still history.
static inline void copy_linear(uint8_t* to, uint32_t distance, uint32_t length)
{
    const uint8_t* from = to - distance;
    uint8_t* end = to + length;
    if (distance >= 8 && length >= 8) {
        // Each 8-byte block reads only bytes written before it, and so does
        // the last one, laid over the end of the match.
        while (end - to > 8) {
            copy8(to, from);
            to += 8;
            from += 8;
        }
        copy8(end - 8, end - 8 - distance);
    } else if (distance >= length && length >= 4) {
        // Source and destination do not overlap: two halves that may share
        // bytes give the same result in either order.
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + length - 4, 4);
        memcpy(to, &head, 4);
        memcpy(end - 4, &tail, 4);
    } else if (distance >= length && length >= 2) {
        uint16_t head, tail;
        memcpy(&head, from, 2);
        memcpy(&tail, from + length - 2, 2);
        memcpy(to, &head, 2);
        memcpy(end - 2, &tail, 2);
    } else {
        while (to < end)
            *to++ = *from++;
    }
}

static void lz_run_fast(void)
{
    UnpackState* u = &unpack;
    int64_t inputLimit = fast_input_limit();
    int64_t writeLimit = fast_write_limit();
    uint32_t bitPos = u->inputPos * 8 + u->inputBit;
    uint32_t w = u->writePos;
    if ((int64_t)bitPos > inputLimit || (int64_t)w > writeLimit)
        return;
    // Locals rather than the module record: window stores may alias it.
    const uint8_t* buffer = u->inputBuffer;
    uint8_t* window = u->window;
    const HuffmanTable* literals = &u->literalTable;
    const HuffmanTable* distances = &u->distanceTable;
    const HuffmanTable* repeats = &u->repeatTable;
    uint32_t recent[4];
    memcpy(recent, u->recentDistances, sizeof recent);
    uint32_t recentIndex = u->recentIndex;
    uint32_t lastDistance = u->lastDistance;
    uint32_t lastLength = u->lastLength;
    uint32_t start = w;
    bool newTables = false;
    do {
        uint64_t bits = bits_window(buffer, bitPos);
        uint32_t n;
        uint32_t s = huffman_decode_bits(literals, bits, &n);
        bits <<= n;
        bitPos += n;
        if (s < 256) {
            window[w++] = (uint8_t)s;
            // The window still holds 42 bits: enough for the next symbol,
            // though not for a whole match after it.
            if ((int64_t)bitPos > inputLimit || (int64_t)w > writeLimit)
                break;
            s = huffman_decode_bits(literals, bits, &n);
            bitPos += n;
            if (s < 256) {
                window[w++] = (uint8_t)s;
                continue;
            }
            bits = bits_window(buffer, bitPos);
        }
        uint32_t length, distance;
        if (s >= 270) {
            uint32_t c = s - 270;
            n = lengthBits[c];
            length = lengthBase[c] + 3 + bits_top(bits, n);
            bits <<= n;
            bitPos += n;
            uint32_t d = huffman_decode_bits(distances, bits, &n);
            bits <<= n;
            bitPos += n;
            n = distanceBits[d];
            distance = distanceBase[d] + 1 + bits_top(bits, n);
            bitPos += n;
            length += lz_long_bonus(distance);
        } else if (s == SYMBOL_NEW_TABLES) {
            newTables = true;
            break;
        } else if (s == SYMBOL_REPEAT_LAST) {
            length = lastLength;
            distance = lastDistance;
        } else if (s < 261) {
            distance = recent[(recentIndex - (s - 256)) & 3];
            uint32_t c = huffman_decode_bits(repeats, bits, &n);
            bits <<= n;
            bitPos += n;
            n = lengthBits[c];
            length = lengthBase[c] + 2 + bits_top(bits, n);
            bitPos += n;
            length += lz_recent_bonus(distance);
        } else {
            uint32_t c = s - 261;
            n = shortBits[c];
            distance = shortBase[c] + 1 + bits_top(bits, n);
            bitPos += n;
            length = 2;
        }
        lastDistance = distance;
        recent[recentIndex & 3] = distance;
        recentIndex++;
        lastLength = length;
        if (distance <= w) {
            copy_linear(window + w, distance, length);
        } else {
            for (uint32_t i = 0; i < length; i++)
                window[w + i] = window[(w + i - distance) & WINDOW_MASK];
        }
        w += length;
    } while ((int64_t)bitPos <= inputLimit && (int64_t)w <= writeLimit);
    u->inputPos = bitPos >> 3;
    u->inputBit = bitPos & 7;
    u->writePos = w;
    archiveState.unpackedLeft -= w - start;
    memcpy(u->recentDistances, recent, sizeof recent);
    u->recentIndex = recentIndex;
    u->lastDistance = lastDistance;
    u->lastLength = lastLength;
    if (newTables)
        unpack_read_tables();
}

#if defined(__SSE2__)

// A channel as the fast audio loop keeps it, in 16-bit lanes: every term of
// the prediction fits (|weight| <= 17, |delta| <= 255, |e| <= 1024), and the
// error sums restart every 32 bytes of the channel, so the part gathered
// here since base stays below 32 * 1279 < 65536.
struct AudioLanes {
    __m128i terms;   // deltas[0..3], crossDelta, 0, 0, 0
    __m128i weights; // weights[0..4], 0, 0, 0
    __m128i minus;   // |e - term| per lane: errorSums 1, 3, 5, 7, 9, then 0 (term 0)
    __m128i plus;    // |e + term|: errorSums 2, 4, 6, 8, 10
    uint32_t base[11];
    int32_t weightValues[5];
    int32_t delta0;
    int32_t lastDelta;
    int32_t lastValue;
    uint32_t byteCount;
};

// 8 * delta read as a signed byte, in all eight lanes, for every delta:
// one load instead of building the vector on the byte-to-byte path.
struct AudioErrorTable {
    alignas(16) int16_t lanes[256][8];
    constexpr AudioErrorTable() : lanes()
    {
        for (int delta = 0; delta < 256; delta++)
            for (int k = 0; k < 8; k++)
                lanes[delta][k] = (int16_t)(8 * (delta < 128 ? delta : delta - 256));
    }
};
static constexpr AudioErrorTable audioErrors;

static __m128i lanes_of_weights(const int32_t w[5])
{
    return _mm_setr_epi16((short)w[0], (short)w[1], (short)w[2], (short)w[3], (short)w[4], 0, 0, 0);
}

static void audio_sums_of_lanes(const AudioLanes* l, uint32_t sums[11])
{
    uint16_t minus[8], plus[8];
    _mm_storeu_si128((__m128i*)minus, l->minus);
    _mm_storeu_si128((__m128i*)plus, l->plus);
    sums[0] = l->base[0] + minus[5];
    for (int k = 0; k < 5; k++) {
        sums[1 + 2 * k] = l->base[1 + 2 * k] + minus[k];
        sums[2 + 2 * k] = l->base[2 + 2 * k] + plus[k];
    }
}

static void audio_to_lanes(const AudioChannel* v, AudioLanes* l)
{
    const int32_t* d = v->deltas;
    l->terms = _mm_setr_epi16((short)d[0], (short)d[1], (short)d[2], (short)d[3], 0, 0, 0, 0);
    l->weights = lanes_of_weights(v->weights);
    l->minus = l->plus = _mm_setzero_si128();
    memcpy(l->base, v->errorSums, sizeof l->base);
    memcpy(l->weightValues, v->weights, sizeof l->weightValues);
    l->delta0 = d[0];
    l->lastDelta = v->lastDelta;
    l->lastValue = v->lastValue;
    l->byteCount = v->byteCount;
}

static void audio_from_lanes(const AudioLanes* l, AudioChannel* v)
{
    audio_sums_of_lanes(l, v->errorSums);
    int16_t terms[8];
    _mm_storeu_si128((__m128i*)terms, l->terms);
    for (int k = 0; k < 4; k++)
        v->deltas[k] = terms[k];
    memcpy(v->weights, l->weightValues, sizeof v->weights);
    v->lastDelta = l->lastDelta;
    v->lastValue = l->lastValue;
    v->byteCount = l->byteCount;
}

static void audio_adapt_lanes(AudioLanes* l)
{
    uint32_t sums[11];
    audio_sums_of_lanes(l, sums);
    audio_choose(sums, l->weightValues);
    l->weights = lanes_of_weights(l->weightValues);
    memset(l->base, 0, sizeof l->base);
    l->minus = l->plus = _mm_setzero_si128();
}

// audio_predict on the lane form of a channel.
static inline uint8_t audio_predict_lanes(AudioLanes* v, int32_t* crossDelta, uint32_t delta)
{
    int32_t cross = *crossDelta;
    int32_t d0 = v->lastDelta;
    int32_t d1 = d0 - v->delta0;
    v->delta0 = d0;
    // The older deltas move up one lane; the stale crossDelta lands in lane
    // 5 and is cleared.
    __m128i moved = _mm_and_si128(_mm_slli_si128(v->terms, 2), _mm_setr_epi16(-1, -1, -1, -1, -1, 0, 0, 0));
    // Lanes 2 and 3 hold deltas[2] and deltas[3] already, so their part of
    // the prediction waits for nothing new; crossDelta, which chains every
    // byte to the one before, joins last.
    __m128i older = _mm_madd_epi16(moved, v->weights);
    int32_t p = _mm_cvtsi128_si32(_mm_shuffle_epi32(older, _MM_SHUFFLE(1, 1, 1, 1)));
    p += 8 * v->lastValue + v->weightValues[0] * d0 + v->weightValues[1] * d1 + v->weightValues[4] * cross;
    __m128i terms = _mm_insert_epi16(moved, d0, 0);
    terms = _mm_insert_epi16(terms, d1, 1);
    terms = _mm_insert_epi16(terms, cross, 4);
    v->terms = terms;
    p = (p >> 3) & 0xFF;
    int32_t value = p - (int32_t)delta;
    __m128i errors = _mm_load_si128((const __m128i*)audioErrors.lanes[delta]);
    __m128i minus = _mm_sub_epi16(errors, terms);
    __m128i plus = _mm_add_epi16(errors, terms);
    __m128i zero = _mm_setzero_si128();
    minus = _mm_max_epi16(minus, _mm_sub_epi16(zero, minus));
    plus = _mm_max_epi16(plus, _mm_sub_epi16(zero, plus));
    v->minus = _mm_add_epi16(v->minus, minus);
    v->plus = _mm_add_epi16(v->plus, plus);
    v->lastDelta = (int8_t)(uint8_t)(value - v->lastValue);
    *crossDelta = v->lastDelta;
    v->lastValue = value;
    if ((++v->byteCount & 0x1F) == 0)
        audio_adapt_lanes(v);
    return (uint8_t)value;
}

#else

struct AudioLanes {
    AudioChannel channel;
};

static void audio_to_lanes(const AudioChannel* v, AudioLanes* l) { l->channel = *v; }

static void audio_from_lanes(const AudioLanes* l, AudioChannel* v) { *v = l->channel; }

static inline uint8_t audio_predict_lanes(AudioLanes* v, int32_t* crossDelta, uint32_t delta)
{
    return audio_predict(&v->channel, crossDelta, delta);
}

#endif

// Up to three audio symbols come from one bit window: 3 x 15 bits fit in
// the 57 it always holds.
enum { AUDIO_GROUP = 3 };

static void audio_run_fast(void)
{
    UnpackState* u = &unpack;
    int64_t inputLimit = fast_input_limit();
    int64_t writeLimit = fast_write_limit();
    uint32_t bitPos = u->inputPos * 8 + u->inputBit;
    uint32_t w = u->writePos;
    // Checked per group: every step in it then starts within both limits.
    int64_t groupInputLimit = inputLimit - 15 * (AUDIO_GROUP - 1);
    int64_t groupWriteLimit = writeLimit - (AUDIO_GROUP - 1);
    if ((int64_t)bitPos > groupInputLimit || (int64_t)w > groupWriteLimit)
        return;
    const uint8_t* buffer = u->inputBuffer;
    uint8_t* window = u->window;
    uint32_t channelCount = u->channelCount;
    AudioLanes channels[MAX_CHANNELS];
    const HuffmanTable* tables[MAX_CHANNELS];
    for (uint32_t k = 0; k < channelCount; k++) {
        audio_to_lanes(&u->channels[k], &channels[k]);
        tables[k] = &u->audioTables[k];
    }
    int32_t crossDelta = u->crossDelta;
    uint32_t channel = u->currentChannel;
    uint32_t start = w;
    bool newTables = false;
    do {
        uint64_t bits = bits_window(buffer, bitPos);
        for (int i = 0; i < AUDIO_GROUP; i++) {
            uint32_t n;
            uint32_t s = huffman_decode_bits(tables[channel], bits, &n);
            bits <<= n;
            bitPos += n;
            if (s == SYMBOL_AUDIO_NEW_TABLES) {
                newTables = true;
                break;
            }
            window[w++] = audio_predict_lanes(&channels[channel], &crossDelta, s);
            if (++channel >= channelCount)
                channel = 0;
        }
    } while (!newTables && (int64_t)bitPos <= groupInputLimit && (int64_t)w <= groupWriteLimit);
    u->inputPos = bitPos >> 3;
    u->inputBit = bitPos & 7;
    u->writePos = w;
    archiveState.unpackedLeft -= w - start;
    for (uint32_t k = 0; k < channelCount; k++)
        audio_from_lanes(&channels[k], &u->channels[k]);
    u->crossDelta = crossDelta;
    u->currentChannel = channel;
    if (newTables)
        unpack_read_tables();
}

static int unpack_decode(void)
{
    UnpackState* u = &unpack;
    ArchiveState* a = &archiveState;
    while (a->unpackedLeft >= 0) {
        if (u->inputPos > REFILL_STEP)
            unpack_fill_input(false);
        // Table switches write nothing, so a damaged stream could otherwise
        // spin without end once its data is used up.
        if (input_overrun())
            return 0;
        if (((u->flushedPos - u->writePos) & WINDOW_MASK) < FLUSH_MARGIN &&
            u->flushedPos != u->writePos)
            unpack_flush();
        if (u->audioMode) {
            audio_step();
            if (u->audioMode && a->unpackedLeft >= 0)
                audio_run_fast();
        } else {
            lz_step();
            if (!u->audioMode && a->unpackedLeft >= 0)
                lz_run_fast();
        }
    }
    unpack_check_table_switch();
    unpack_flush();
    return 1;
}

int unpack_run(uint8_t* window)
{
    UnpackState* u = &unpack;
    ArchiveState* a = &archiveState;
    bool solid = (a->fileHeader.flags & ARCHIVE_FILE_SOLID) != 0;
    u->window = window;
    unpack_reset(solid);
    unpack_fill_input(true);
    if (!solid)
        unpack_read_tables();
    a->unpackedLeft--;
    uint32_t start = u->writePos;
    int64_t leftAtStart = a->unpackedLeft;
    int result = unpack_decode();
    // Every write counts down unpackedLeft; writes run on from start, so
    // unless they went round the window they stayed below writePos.
    int64_t written = leftAtStart - a->unpackedLeft;
    if (written + start >= UNPACK_WINDOW_SIZE)
        a->windowDirty = UNPACK_WINDOW_SIZE;
    else if (u->writePos > a->windowDirty)
        a->windowDirty = u->writePos;
    return result;
}
