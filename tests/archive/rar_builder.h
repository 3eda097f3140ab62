// Small hand-made archives and bit streams for the archive reader's tests.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/crypt.h"

typedef std::vector<uint8_t> Bytes;

inline void put16(Bytes& b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline uint32_t crc_of(const Bytes& b)
{
    crc32_init();
    return ~crc32_update(0xFFFFFFFFu, b.data(), (uint32_t)b.size());
}

inline Bytes text_bytes(const char* s) { return Bytes(s, s + strlen(s)); }

struct Member {
    std::string name;
    Bytes packed;          // the data area as written
    uint32_t unpackedSize; // what the header claims
    uint32_t dataCrc;
    uint16_t flags = ARCHIVE_BLOCK_HAS_DATA;
    uint8_t unpackVersion = 20;
    uint8_t method = ARCHIVE_METHOD_STORED;
    uint16_t headerCrc = 0;
};

// A stored member whose header matches its contents.
inline Member stored(const std::string& name, const Bytes& contents)
{
    Member m;
    m.name = name;
    m.packed = contents;
    m.unpackedSize = (uint32_t)contents.size();
    m.dataCrc = crc_of(contents);
    return m;
}

// A compressed member: packed is a bit stream, contents what it decodes to.
inline Member packed(const std::string& name, const Bytes& stream, const Bytes& contents,
                     uint16_t extraFlags = 0)
{
    Member m = stored(name, contents);
    m.packed = stream;
    m.method = 0x33;
    m.flags |= extraFlags;
    return m;
}

inline void put_marker(Bytes& b, bool rar = true)
{
    static const uint8_t rarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    if (rar)
        b.insert(b.end(), rarMarker, rarMarker + 7);
    else
        b.insert(b.end(), {'Q', 'o', 'r', 'v', 'e', 'x', '!'});
}

// Main header; extra bytes (a comment, say) widen headerSize.
inline void put_main(Bytes& b, uint16_t flags = 0, uint32_t extra = 0)
{
    put16(b, 0x1234);
    b.push_back(ARCHIVE_BLOCK_MAIN);
    put16(b, flags);
    put16(b, 13 + extra);
    put16(b, 0);
    put32(b, 0);
    b.insert(b.end(), extra, 0xEE);
}

inline void put_member(Bytes& b, const Member& m)
{
    put16(b, m.headerCrc);
    b.push_back(ARCHIVE_BLOCK_FILE);
    put16(b, m.flags);
    put16(b, 32 + (uint32_t)m.name.size());
    put32(b, (uint32_t)m.packed.size());
    put32(b, m.unpackedSize);
    b.push_back(2);
    put32(b, m.dataCrc);
    put32(b, 0x2B2C0000);
    b.push_back(m.unpackVersion);
    b.push_back(m.method);
    put16(b, (uint32_t)m.name.size());
    put32(b, 0x20);
    b.insert(b.end(), m.name.begin(), m.name.end());
    b.insert(b.end(), m.packed.begin(), m.packed.end());
}

// Any other block: 7 common bytes, optional 4-byte data size and data.
inline void put_block(Bytes& b, uint8_t type, uint32_t dataSize = 0, uint16_t flags = 0)
{
    put16(b, 0);
    b.push_back(type);
    put16(b, flags | (dataSize ? ARCHIVE_BLOCK_HAS_DATA : 0));
    put16(b, dataSize ? 11 : 7);
    if (dataSize) {
        put32(b, dataSize);
        b.insert(b.end(), dataSize, 0xAB);
    }
}

inline Bytes archive_of(const std::vector<Member>& members, uint16_t mainFlags = 0)
{
    Bytes b;
    put_marker(b);
    put_main(b, mainFlags);
    for (const Member& m : members)
        put_member(b, m);
    return b;
}

// A temporary file that removes itself.
struct TempFile {
    std::string path;
    explicit TempFile(const Bytes& bytes)
    {
        char name[] = "/tmp/archive_test_XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
                path.clear();
            close(fd);
        }
    }
    ~TempFile() { unlink(path.c_str()); }
    const char* c_str() const { return path.c_str(); }
};

struct Extracted {
    int result;
    Bytes data;
    bool nullData;
    uint32_t size;
};

inline Extracted extract(const Bytes& archive, const char* member, const char* password = "")
{
    TempFile file(archive);
    uint8_t* data = (uint8_t*)&file; // any non-null value: a failure must reset it
    uint32_t size = 0xDEAD;
    Extracted e;
    e.result = archive_extract(&data, &size, member, file.c_str(), password);
    e.nullData = data == nullptr;
    e.size = size;
    if (data)
        e.data.assign(data, data + size);
    free(data);
    return e;
}

// Encrypts a member's packed data in place, padded to whole 16-byte blocks.
inline void encrypt(Member& m, const char* password)
{
    crc32_init();
    crypt_set_password(password);
    while (m.packed.size() % 16)
        m.packed.push_back(0);
    for (size_t i = 0; i < m.packed.size(); i += 16)
        crypt_encrypt_block(m.packed.data() + i);
    m.flags |= ARCHIVE_FILE_ENCRYPTED;
}

// MSB-first bit stream in the compressed format, with fixed code shapes that
// keep the test streams readable: every table is written with absolute (or
// delta) lengths through a pre-table whose 19 codes are all 5 bits long, so a
// length value L is the 5-bit number L; literal and audio symbols all get the
// same length, so a symbol's code is its number.
struct BitStream {
    Bytes bytes;
    uint32_t bitCount = 0;
    uint32_t literalBits = 9;

    void put(uint32_t value, uint32_t n)
    {
        for (uint32_t i = n; i-- > 0;) {
            if (bitCount % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= (uint8_t)(0x80 >> (bitCount % 8));
            bitCount++;
        }
    }

    void pre_table()
    {
        for (int i = 0; i < 19; i++)
            put(5, 4);
    }

    // LZ tables: literals literalLength bits; 48 distance codes of 6 bits; 28
    // repeat-length codes of 5 bits. With delta set, the lengths are written as
    // differences from previous (mod 16).
    void lz_tables(uint32_t literalLength = 9, const uint8_t* previous = nullptr)
    {
        put(previous ? 1 : 0, 2);
        pre_table();
        for (int i = 0; i < 374; i++) {
            uint32_t length = i < 298 ? literalLength : i < 346 ? 6 : 5;
            put((length - (previous ? previous[i] : 0)) & 15, 5);
        }
        literalBits = literalLength;
    }

    // Audio tables for channels channels, every delta code 9 bits long.
    void audio_tables(uint32_t channels)
    {
        put(2, 2);
        put(channels - 1, 2);
        pre_table();
        for (uint32_t i = 0; i < channels * 257; i++)
            put(9, 5);
    }

    void symbol(uint32_t s) { put(s, literalBits); }
    void audio_symbol(uint32_t s) { put(s, 9); }
    void literal(uint8_t c) { symbol(c); }

    // A match of the given final length; the length code leaves out the
    // increments the decoder adds for long distances.
    void match(uint32_t length, uint32_t distance)
    {
        static const uint32_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                                24, 28, 32, 40, 48, 56, 64,  80,  96,  112, 128, 160, 192, 224};
        static const uint8_t lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
        uint32_t coded = length - 3 - (distance >= 0x2000) - (distance >= 0x40000);
        int c = 27;
        while (lengthBase[c] > coded)
            c--;
        symbol(270 + c);
        put(coded - lengthBase[c], lengthBits[c]);
        uint32_t base = 0;
        int d = 0;
        for (;; d++) {
            uint32_t bits = d < 4 ? 0 : d < 34 ? (d - 2) / 2 : 16;
            if (distance - 1 < base + (1u << bits)) {
                put(d, 6);
                put(distance - 1 - base, bits);
                break;
            }
            base += 1u << bits;
        }
    }

    // Symbols 257-260: length code c (no extra bits: c below 8).
    void recent(uint32_t which, uint32_t lengthCode)
    {
        symbol(256 + which);
        put(lengthCode, 5);
    }

    void short_match(uint32_t code, uint32_t extra)
    {
        static const uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
        symbol(261 + code);
        put(extra, shortBits[code]);
    }

    Bytes finish() const { return bytes; }
};
