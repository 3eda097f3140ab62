/*
 * Parses an archive held in memory block by block and decodes each member with a self-contained LZ
 * and Huffman decompressor that also has an adaptive audio predictor. check_list fills
 * CheckArchive from the headers. check_extract_all then passes each member's packed bytes,
 * decrypted when needed, to decode_member through one shared Decoder, whose window, recent
 * distances, code lengths and tables carry over along a solid chain. Bits are read MSB first
 * through peek16, and tables are canonical Huffman codes made by build and walked by decode.
 * read_tables must run before any symbol is decoded.
 */
#include "tests/pack/pack_check_decoder.h"

#include <cstring>

#include "tools/pack/pack_crc.h"
#include "archive/archive.h"
#include "archive/crypt.h"

// Extra-bit counts for the 28 length codes, paired with lengthBase in decode_member; shortBits
// does the same for the eight short-distance symbols 261 to 268.
static const uint8_t lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
static const uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Little-endian 16-bit read; read32 joins two of them.
static uint32_t read16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

static uint32_t read32(const uint8_t* p)
{
    return read16(p) | (read16(p + 2) << 16);
}

int check_list(const std::vector<uint8_t>& a, CheckArchive* out)
{
    out->members.clear();
    // Needs the 7-byte signature and room for the main header; that header starts at offset 7 with
    // its CRC, then has its type at 9, flags at 10 and size at 12.
    if (a.size() < 20 || memcmp(a.data(), "Rar!\x1a\x07\x00", 7) != 0)
        return 0;
    uint32_t mainSize = read16(&a[12]);
    out->solid = (read16(&a[10]) & 0x08) != 0;
    // Header CRCs are the low 16 bits of a CRC-32 taken from the type byte to the end of the
    // header.
    out->mainHeaderCrcOk = (pack_crc32(&a[9], mainSize - 2) & 0xFFFF) == read16(&a[7]);
    size_t pos = 7 + mainSize;
    // Every block has at least CRC, type, flags and size; with flag 0x8000 a 32-bit data size
    // follows, and that much data is skipped after the header.
    while (pos + 7 <= a.size()) {
        uint32_t type = a[pos + 2];
        uint32_t flags = read16(&a[pos + 3]);
        uint32_t headerSize = read16(&a[pos + 5]);
        if (headerSize < 7 || pos + headerSize > a.size())
            return 0;
        uint32_t dataSize = (flags & 0x8000) ? read32(&a[pos + 7]) : 0;
        // Only type 0x74 blocks become members, and other blocks are skipped by size; the member's
        // packed size is the same field as the block's data size.
        if (type == 0x74) {
            CheckMember m;
            const uint8_t* h = &a[pos];
            m.flags = flags;
            m.packedSize = read32(h + 7);
            m.unpackedSize = read32(h + 11);
            m.hostSystem = h[15];
            m.dataCrc = read32(h + 16);
            m.fileTime = read32(h + 20);
            m.unpackVersion = h[24];
            m.method = h[25];
            uint32_t nameLength = read16(h + 26);
            m.attributes = read32(h + 28);
            if (32 + nameLength > headerSize)
                return 0;
            m.name.assign((const char*)h + 32, nameLength);
            m.dataOffset = pos + headerSize;
            m.headerCrcOk = (pack_crc32(h + 2, headerSize - 2) & 0xFFFF) == read16(h);
            m.crcOk = 0;
            out->members.push_back(m);
        }
        pos += headerSize + dataSize;
    }
    // Blocks must end exactly at the end of the archive. A data area running past it leaves pos
    // beyond the size, and a tail shorter than 7 bytes leaves pos short; both give 0.
    return pos == a.size();
}

// Canonical Huffman table: limit[L] is the exclusive upper bound, as a left-aligned 16-bit value,
// of all codes up to length L, and first[L] is where symbols of length L start in symbols.
struct Table {
    uint32_t count;
    uint32_t limit[16];
    uint32_t first[16];
    uint32_t symbols[1028];
};

struct Channel {
    // Per-channel predictor state for audio_byte: five weights, the last four deltas, error sums
    // for eleven weight choices, and a byte count that triggers an adjustment every 32 bytes.
    int32_t weights[5], deltas[4], lastDelta;
    uint32_t errors[11], bytes;
    int32_t lastValue;
};

struct Decoder {
    std::vector<uint8_t> window;
    uint32_t writePos;
    const uint8_t* in;
    size_t inSize, bitPos;
    Table literal, distance, repeat, audioTables[4];
    // Code lengths of the last table read; new lengths are coded as deltas against them.
    uint8_t previous[1028];
    // recent is a four-entry ring of match distances, indexed by recentIndex modulo 4.
    uint32_t recent[4], recentIndex, lastDistance, lastLength;
    // current selects the table and predictor for the next audio byte; cross holds the last delta
    // of whichever channel decoded last.
    int audio, channels, current;
    int32_t cross;
    Channel ch[4];
};

// Returns the next 16 bits MSB first without consuming them. It reads three bytes so that any bit
// offset fits, and bytes past inSize read as zero, so decoding can run slightly beyond the end.
static uint32_t peek16(const Decoder* d)
{
    size_t byte = d->bitPos >> 3;
    uint32_t v = 0;
    for (int i = 0; i < 3; i++)
        v = (v << 8) | (byte + i < d->inSize ? d->in[byte + i] : 0);
    return (v >> (8 - (d->bitPos & 7))) & 0xFFFF;
}

// Consumes n bits, n at most 16; n of 0 returns 0 without reading.
static uint32_t get(Decoder* d, int n)
{
    if (!n)
        return 0;
    uint32_t v = peek16(d) >> (16 - n);
    d->bitPos += n;
    return v;
}

// Counts the lengths (0 means unused) and assigns codes in length order. Example: lengths {1,2,2}
// give limit[1] 0x8000, limit[2] 0x10000 capped to 0xFFFF and first[2] 1, so symbols 0, 1 and 2
// get codes 0, 10 and 11.
static void build(const uint8_t* lengths, uint32_t n, Table* t)
{
    uint32_t count[16] = {0}, next[16];
    for (uint32_t i = 0; i < n; i++)
        count[lengths[i] & 15]++;
    count[0] = 0;
    uint32_t code = 0;
    t->limit[0] = 0;
    t->first[0] = 0;
    for (int L = 1; L < 16; L++) {
        code = 2 * (code + count[L]);
        uint32_t limit = code << (15 - L);
        t->limit[L] = limit > 0xFFFF ? 0xFFFF : limit;
        t->first[L] = t->first[L - 1] + count[L - 1];
        next[L] = t->first[L];
    }
    for (uint32_t i = 0; i < n; i++)
        if (lengths[i] & 15)
            t->symbols[next[lengths[i] & 15]++] = i;
    t->count = n;
}

static uint32_t decode(Decoder* d, const Table* t)
{
    // The low bit is dropped so v stays below a limit capped at 0xFFFF. Example with the table
    // above: v 0xC000 passes limit[1] and stops at L 2, giving k = ((0xC000-0x8000)>>14)+1 = 2,
    // which is symbol 2. An index at or beyond count falls back to symbols[0].
    uint32_t v = peek16(d) & 0xFFFE;
    int L = 1;
    while (L < 15 && v >= t->limit[L])
        L++;
    d->bitPos += L;
    uint32_t k = ((v - t->limit[L - 1]) >> (16 - L)) + t->first[L];
    return k >= t->count ? t->symbols[0] : t->symbols[k];
}

static void read_tables(Decoder* d)
{
    // The top bit switches to audio mode, and the next keeps previous as the delta base. Audio
    // adds two bits holding the channel count minus one and uses 257 symbols per channel;
    // otherwise there are 374 symbols, split 298, 48 and 28.
    uint32_t b = peek16(d);
    d->audio = (b & 0x8000) != 0;
    if (!(b & 0x4000))
        memset(d->previous, 0, sizeof d->previous);
    d->bitPos += 2;
    uint32_t n = 374;
    if (d->audio) {
        d->channels = ((b >> 12) & 3) + 1;
        if (d->current >= d->channels)
            d->current = 0;
        d->bitPos += 2;
        n = d->channels * 257;
    }
    uint8_t pre[19];
    for (int i = 0; i < 19; i++)
        pre[i] = (uint8_t)get(d, 4);
    Table preTable;
    build(pre, 19, &preTable);
    uint8_t lengths[1028];
    memset(lengths, 0, sizeof lengths);
    uint32_t i = 0;
    // Uses the 19-symbol pre-table: 0-15 add to the previous length modulo 16, 16 repeats the
    // prior length 3-6 times, 17 writes 3-10 zeros and 18 writes 11-138 zeros; every run stops at
    // n.
    while (i < n) {
        uint32_t s = decode(d, &preTable);
        if (s < 16) {
            lengths[i] = (s + d->previous[i]) & 15;
            i++;
        } else if (s == 16) {
            uint32_t r = 3 + get(d, 2);
            for (; r && i < n; r--, i++)
                lengths[i] = i ? lengths[i - 1] : 0;
        } else {
            uint32_t r = s == 17 ? 3 + get(d, 3) : 11 + get(d, 7);
            for (; r && i < n; r--, i++)
                lengths[i] = 0;
        }
    }
    if (d->audio) {
        for (int k = 0; k < d->channels; k++)
            build(lengths + 257 * k, 257, &d->audioTables[k]);
    } else {
        build(lengths, 298, &d->literal);
        build(lengths + 298, 48, &d->distance);
        build(lengths + 346, 28, &d->repeat);
    }
    // The whole array is saved, so entries beyond n become zero in the next delta base.
    memcpy(d->previous, lengths, sizeof lengths);
}

// Predicts the byte from the channel's last value, its last four deltas and the cross-channel
// delta, each weighted, working in eighths; the decoded symbol is subtracted from the prediction.
static uint8_t audio_byte(Decoder* d, uint32_t delta)
{
    Channel* v = &d->ch[d->current];
    v->bytes++;
    v->deltas[3] = v->deltas[2];
    v->deltas[2] = v->deltas[1];
    v->deltas[1] = v->lastDelta - v->deltas[0];
    v->deltas[0] = v->lastDelta;
    int32_t p = 8 * v->lastValue + v->weights[0] * v->deltas[0] + v->weights[1] * v->deltas[1] +
                v->weights[2] * v->deltas[2] + v->weights[3] * v->deltas[3] + v->weights[4] * d->cross;
    p = (p >> 3) & 0xFF;
    int32_t value = p - (int32_t)delta;
    int32_t e = 8 * (int32_t)(int8_t)delta;
    int32_t terms[5] = {v->deltas[0], v->deltas[1], v->deltas[2], v->deltas[3], d->cross};
    // errors[0] sums the error with the weights left as they are; errors[1+2k] and errors[2+2k]
    // sum the error that would follow from lowering or raising weight k.
    v->errors[0] += (uint32_t)(e < 0 ? -e : e);
    for (int k = 0; k < 5; k++) {
        int32_t a = e - terms[k], b = e + terms[k];
        v->errors[1 + 2 * k] += (uint32_t)(a < 0 ? -a : a);
        v->errors[2 + 2 * k] += (uint32_t)(b < 0 ? -b : b);
    }
    v->lastDelta = (int8_t)(uint8_t)(value - v->lastValue);
    d->cross = v->lastDelta;
    v->lastValue = value;
    // Every 32 bytes the smallest sum wins: m 3 lowers weight 1 and m 4 raises it, while m 0 keeps
    // all weights. Weights stay within -17 to 16, and the sums restart.
    if ((v->bytes & 0x1F) == 0) {
        int m = 0;
        for (int k = 1; k < 11; k++)
            if (v->errors[k] < v->errors[m])
                m = k;
        memset(v->errors, 0, sizeof v->errors);
        if (m) {
            int32_t* w = &v->weights[(m - 1) / 2];
            if ((m & 1) && *w >= -16)
                (*w)--;
            else if (!(m & 1) && *w < 16)
                (*w)++;
        }
    }
    return (uint8_t)value;
}

static void decode_member(Decoder* d, const uint8_t* packed, size_t packedSize, int solid, uint32_t size,
                          std::vector<uint8_t>* out)
{
    static const uint32_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    static const uint32_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    uint32_t distanceBase[48];
    uint8_t distanceBits[48];
    // Distance codes 0-3 have no extra bits, 4-33 have (i-2)/2 (1, 1, 2, 2 and so on up to 15),
    // and 34-47 have 16. Bases are running totals, so code 4 starts at 4 and code 6 at 8.
    for (int i = 0, base = 0; i < 48; i++) {
        distanceBits[i] = i < 4 ? 0 : (i < 34 ? (i - 2) / 2 : 16);
        distanceBase[i] = base;
        base += 1 << distanceBits[i];
    }
    d->in = packed;
    d->inSize = packedSize;
    d->bitPos = 0;
    // A non-solid member resets the 1 MiB window and all history and reads fresh tables; a solid
    // one continues with the state and tables left by the previous member.
    if (!solid) {
        d->window.assign(0x100000, 0);
        d->writePos = 0;
        memset(d->previous, 0, sizeof d->previous);
        memset(d->recent, 0, sizeof d->recent);
        memset(d->ch, 0, sizeof d->ch);
        d->recentIndex = d->lastDistance = d->lastLength = 0;
        d->current = 0;
        d->cross = 0;
        read_tables(d);
    }
    out->clear();
    auto put = [&](uint8_t b) {
        d->window[d->writePos] = b;
        d->writePos = (d->writePos + 1) & 0xFFFFF;
        out->push_back(b);
    };
    // Every copy, including a repeat of the last one, updates lastDistance, lastLength and the
    // ring. Bytes are copied one at a time, so an overlapping copy repeats recent output.
    auto copy = [&](uint32_t length, uint32_t distance) {
        d->lastDistance = distance;
        d->recent[d->recentIndex++ & 3] = distance;
        d->lastLength = length;
        for (uint32_t k = 0; k < length; k++)
            put(d->window[(d->writePos - distance) & 0xFFFFF]);
    };
    // Stops at the expected size or once the read position is more than 4 bytes past the input,
    // where peek16 supplies zeros.
    while (out->size() < size && (d->bitPos >> 3) <= packedSize + 4) {
        if (d->audio) {
            uint32_t s = decode(d, &d->audioTables[d->current]);
            if (s == 256) {
                read_tables(d);
                continue;
            }
            put(audio_byte(d, s));
            d->current = d->current + 1 >= d->channels ? 0 : d->current + 1;
            continue;
        }
        // Below 256 is a literal byte, 256 repeats the last copy, 257-260 reuse the 1st-4th most
        // recent distance, 261-268 are length-2 copies, 269 switches tables, and 270 and above are
        // length and distance codes. Example: s 270 gives length 3.
        uint32_t s = decode(d, &d->literal);
        if (s < 256) {
            put((uint8_t)s);
        } else if (s >= 270) {
            uint32_t c = s - 270;
            uint32_t length = lengthBase[c] + 3 + get(d, lengthBits[c]);
            uint32_t dc = decode(d, &d->distance);
            uint32_t distance = distanceBase[dc] + 1 + get(d, distanceBits[dc]);
            // Longer distances get longer minimum lengths: one more from 0x2000 and another from
            // 0x40000.
            length += (distance >= 0x40000) + (distance >= 0x2000);
            copy(length, distance);
        } else if (s == 269) {
            read_tables(d);
        } else if (s == 256) {
            copy(d->lastLength, d->lastDistance);
        } else if (s < 261) {
            uint32_t distance = d->recent[(d->recentIndex - (s - 256)) & 3];
            uint32_t c = decode(d, &d->repeat);
            uint32_t length = lengthBase[c] + 2 + get(d, lengthBits[c]);
            length += (distance >= 0x40000) + (distance >= 0x2000) + (distance >= 0x101);
            copy(length, distance);
        } else {
            uint32_t c = s - 261;
            copy(2, shortBase[c] + 1 + get(d, shortBits[c]));
        }
    }
    // Tables left at the end of a member belong to the next one.
    if (packedSize >= (d->bitPos >> 3) + 5) {
        // Only a table switch has effect here; it reads the tables that the next solid member
        // starts with.
        uint32_t s = d->audio ? decode(d, &d->audioTables[d->current]) : decode(d, &d->literal);
        if (s == (d->audio ? 256u : 269u))
            read_tables(d);
    }
}

int check_extract_all(const std::vector<uint8_t>& archive, const char* password, CheckArchive* out)
{
    if (!check_list(archive, out))
        return 0;
    Decoder* d = new Decoder();
    int started = 0;
    for (CheckMember& m : out->members) {
        std::vector<uint8_t> packed(archive.begin() + m.dataOffset, archive.begin() + m.dataOffset + m.packedSize);
        // Decrypts only with a non-empty password, the 0x04 flag and unpack version 20 or higher;
        // the data is padded to whole 16-byte blocks for the cipher and cut back afterwards.
        if (password && password[0] && (m.flags & 0x04) && m.unpackVersion >= 20) {
            crc32_init();
            crypt_set_password(password);
            packed.resize((packed.size() + 15) & ~(size_t)15);
            for (size_t i = 0; i < packed.size(); i += 16)
                crypt_decrypt_block(&packed[i]);
            packed.resize(m.packedSize);
        }
        // Method 0x30 is copied raw, bounded by both sizes; it leaves started unchanged, so it
        // does not begin a solid chain.
        if (m.method == 0x30) {
            m.output.assign(packed.begin(), packed.begin() + (m.unpackedSize < m.packedSize ? m.unpackedSize : m.packedSize));
        } else {
            // Carry-over needs the archive's solid flag, the member's 0x10 flag and an earlier
            // compressed member; otherwise decode_member resets.
            int solid = out->solid && (m.flags & 0x10) && started;
            decode_member(d, packed.data(), packed.size(), solid, m.unpackedSize, &m.output);
            started = 1;
        }
        m.output.resize(m.output.size() > m.unpackedSize ? m.unpackedSize : m.output.size());
        // Output is first cut to at most unpackedSize; crcOk then requires exactly that size and a
        // matching CRC-32.
        m.crcOk = m.output.size() == m.unpackedSize && pack_crc32(m.output.data(), m.output.size()) == m.dataCrc;
    }
    delete d;
    return 1;
}
