// The decompressor on hand-made bit streams. Each stream is written beside a
// plain model of what it must decode to: literals append, a match copies
// byte by byte from `distance` back, and bytes before the first one read as
// zero (a fresh window).
#include <gtest/gtest.h>

#include "archive/unpack.h"
#include "tests/archive/rar_builder.h"

struct Coder {
    BitStream bits;
    Bytes history; // everything decoded in this archive so far
    size_t memberStart = 0;

    void start_member()
    {
        memberStart = history.size();
        bits.bytes.clear();
        bits.bitCount = 0;
    }

    void literal(uint8_t c)
    {
        bits.literal(c);
        history.push_back(c);
    }
    void literals(const char* s)
    {
        for (; *s; s++)
            literal((uint8_t)*s);
    }
    void copy(uint32_t length, uint32_t distance)
    {
        for (uint32_t i = 0; i < length; i++)
            history.push_back(distance <= history.size() ? history[history.size() - distance] : 0);
    }
    void match(uint32_t length, uint32_t distance)
    {
        bits.match(length, distance);
        copy(length, distance);
    }
    Bytes member() const { return Bytes(history.begin() + memberStart, history.end()); }
};

static const uint8_t firstLengths[374] = {
#define L9 9, 9, 9, 9, 9, 9, 9, 9, 9, 9
#define L90 L9, L9, L9, L9, L9, L9, L9, L9, L9
    L90, L90, L90, L9, L9, 9, 9, 9, 9, 9, 9, 9, 9,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
#undef L90
#undef L9
};

static Extracted extract_member(const Member& m) { return extract(archive_of({m}), m.name.c_str()); }

TEST(Unpack, LiteralsAndMatchesIncludingOverlapAndZerosBeforeTheStart)
{
    Coder c;
    c.bits.lz_tables();
    c.literals("ab");
    c.match(10, 1);   // repeats the previous byte ten times
    c.match(6, 4);    // overlapping copy of a 4-byte period
    c.match(5, 100);  // reaches before the first byte: zeros
    c.literals("end");
    c.match(258, 3);  // the longest match below distance 0x2000
    Extracted e = extract_member(packed("m", c.bits.finish(), c.member()));
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.data, c.member());
    EXPECT_EQ(Bytes(e.data.begin(), e.data.begin() + 12), text_bytes("abbbbbbbbbbb"));
}

TEST(Unpack, LengthGrowsAtDistances0x2000And0x40000AndRecentAt0x101)
{
    Coder c;
    c.bits.lz_tables();
    uint32_t seed = 12345;
    for (int i = 0; i < 0x40000 + 64; i++) {
        seed = seed * 1103515245u + 12345u;
        c.literal((uint8_t)(seed >> 16));
    }
    for (uint32_t distance : {0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u, 0x40001u})
        c.match(20, distance);
    // Recent-distance matches: length code 3 gives 5, plus one at each threshold.
    struct {
        uint32_t distance;
        uint32_t length;
    } recent[] = {{0x100, 5}, {0x101, 6}, {0x1FFF, 6}, {0x2000, 7}, {0x3FFFF, 7}, {0x40000, 8}};
    for (auto r : recent) {
        c.match(40, r.distance);
        c.bits.recent(1, 3);
        c.copy(r.length, r.distance);
    }
    Extracted e = extract_member(packed("m", c.bits.finish(), c.member()));
    ASSERT_EQ(e.result, 1);
    EXPECT_TRUE(e.data == c.member());
}

TEST(Unpack, RepeatSymbolAndRecentDistanceRing)
{
    Coder c;
    c.bits.lz_tables();
    c.bits.symbol(256); // right after a reset: length 0 at distance 0, writes nothing
    c.literals("abcdef");
    c.match(3, 2);
    c.bits.short_match(0, 3); // distance 4, length 2
    c.copy(2, 4);
    c.bits.symbol(256); // repeats length 2 at distance 4, and pushes 4
    c.copy(2, 4);
    c.bits.recent(2, 0); // second most recent: the 4 pushed by the short match
    c.copy(2, 4);
    c.bits.recent(4, 1); // fourth most recent: the 2 of the long match
    c.copy(3, 2);
    c.bits.short_match(7, 63); // 192 + 1 + 63 = 256: the farthest short match
    c.copy(2, 256);
    Extracted e = extract_member(packed("m", c.bits.finish(), c.member()));
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.data, c.member());
    EXPECT_EQ(Bytes(e.data.begin(), e.data.begin() + 6), text_bytes("abcdef"));
}

TEST(Unpack, TableSwitchInsideAMemberWithDeltaCodedLengths)
{
    Coder c;
    c.bits.lz_tables();
    c.literals("nine bits ");
    c.match(8, 10);
    c.bits.symbol(269);
    c.bits.lz_tables(10, firstLengths); // each literal length 9 -> 10 as a delta of 1
    c.literals("ten bits ");
    c.match(12, 9);
    c.bits.symbol(269);
    c.bits.lz_tables(7); // absolute again: 7-bit literal codes cover only 0..127
    c.literals("seven");
    Extracted e = extract_member(packed("m", c.bits.finish(), c.member()));
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.data, c.member());
}

TEST(Unpack, LongMemberWrapsTheWindowAndFlushesInOrder)
{
    Coder c;
    c.bits.lz_tables();
    for (int i = 0; i < 1000; i++)
        c.literal((uint8_t)(i * 7 + i / 256));
    while (c.history.size() < 3 * 0x100000 + 12345) {
        c.match(255, 1000);
        c.literal((uint8_t)c.history.size());
    }
    c.match(200, 0xFFFFF); // reaches back across the wrap
    Extracted e = extract_member(packed("big", c.bits.finish(), c.member()));
    ASSERT_EQ(e.result, 1);
    ASSERT_EQ(e.size, c.history.size());
    EXPECT_TRUE(e.data == c.member());
}

TEST(Unpack, SolidMembersCarryWindowTablesAndRing)
{
    Coder c;
    c.bits.lz_tables();
    c.literals("first member text. ");
    c.match(6, 7);
    // Tables at the very end of a member belong to the solid member after it.
    c.bits.symbol(269);
    c.bits.lz_tables(10);
    Bytes oneBytes = c.member();
    Member one = packed("one", c.bits.finish(), oneBytes);

    c.start_member();
    c.literals("xyz"); // 10-bit codes from the tables "one" left
    Bytes twoBytes = c.member();
    Member two = packed("two", c.bits.finish(), twoBytes, ARCHIVE_FILE_SOLID);

    Member between = stored("between", text_bytes("stored members are passed over"));

    c.start_member();
    c.literals("third: ");
    c.match(12, 30);     // back into the first member's bytes
    c.bits.recent(1, 2); // the ring carried over too: distance 30, length 4
    c.copy(4, 30);
    Bytes threeBytes = c.member();
    Member three = packed("three", c.bits.finish(), threeBytes, ARCHIVE_FILE_SOLID);

    Bytes archive = archive_of({one, two, between, three}, ARCHIVE_SOLID);
    EXPECT_EQ(extract(archive, "one").data, oneBytes);
    EXPECT_EQ(extract(archive, "two").data, twoBytes);
    EXPECT_EQ(extract(archive, "between").data, text_bytes("stored members are passed over"));
    EXPECT_EQ(extract(archive, "three").data, threeBytes);
    // Without the members before it the solid member starts from a zero window.
    EXPECT_EQ(extract(archive_of({three}, ARCHIVE_SOLID), "three").result, 0);
}

TEST(Unpack, AudioChannelsInterleaveAndRestartWhenTheCountDrops)
{
    // While a channel's weights are still zero (its first 31 bytes) the
    // prediction is its last value, so each byte is last - delta.
    BitStream bits;
    Bytes out;
    int32_t last[4] = {0, 0, 0, 0};
    uint32_t channel = 0, channels = 3;
    auto put = [&](uint8_t delta) {
        bits.audio_symbol(delta);
        last[channel] = (last[channel] & 0xFF) - delta;
        out.push_back((uint8_t)last[channel]);
        channel = (channel + 1) % channels;
    };
    bits.audio_tables(3);
    const uint8_t deltas[] = {10, 20, 30, 1, 2, 3, 250, 5, 7, 9, 11, 13, 200, 100};
    for (uint8_t d : deltas)
        put(d); // 14 bytes: the next one would be channel 2
    bits.audio_symbol(256);
    bits.audio_tables(2);
    channels = 2;
    channel = 0; // channel 2 no longer exists
    for (uint8_t d : {1, 2, 3, 4, 5})
        put(d);
    bits.audio_symbol(256);
    bits.lz_tables(); // back to LZ
    bits.literal('Z');
    out.push_back('Z');
    Extracted e = extract_member(packed("wave", bits.finish(), out));
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.data, out);
    EXPECT_EQ(e.data[0], (uint8_t)-10);
    EXPECT_EQ(e.data[3], (uint8_t)(-10 - 1));
}

TEST(Unpack, EmptyMemberStillReadsItsTables)
{
    BitStream bits;
    bits.lz_tables();
    Extracted e = extract_member(packed("empty", bits.finish(), Bytes()));
    EXPECT_EQ(e.result, 1);
    EXPECT_FALSE(e.nullData);
    EXPECT_EQ(e.size, 0u);
}

TEST(Unpack, OutputPastUnpackedSizeFails)
{
    Coder c;
    c.bits.lz_tables();
    c.literals("abc");
    c.match(10, 1);
    Member m = packed("m", c.bits.finish(), Bytes(c.history.begin(), c.history.begin() + 5));
    EXPECT_EQ(extract_member(m).result, 0);
}

TEST(Unpack, DamagedOrShortStreamsEndWithFailure)
{
    // Data that runs out long before unpackedSize: must stop, not spin.
    Coder c;
    c.bits.lz_tables();
    c.literals("short");
    Member m = packed("m", c.bits.finish(), c.member());
    m.unpackedSize = 0x7FFFFFFF;
    EXPECT_EQ(extract_member(m).result, 0);

    // Nothing but table switches: no byte is ever written.
    BitStream tables;
    tables.lz_tables();
    for (int i = 0; i < 40; i++) {
        tables.symbol(269);
        tables.lz_tables();
    }
    m = packed("m", tables.finish(), text_bytes("x"));
    EXPECT_EQ(extract_member(m).result, 0);

    // Garbage of every length up to a few blocks, and a member cut short.
    Bytes garbage;
    uint32_t seed = 99;
    for (int i = 0; i < 20000; i++) {
        seed = seed * 1103515245u + 12345u;
        garbage.push_back((uint8_t)(seed >> 16));
    }
    m = packed("m", garbage, Bytes(100000, 0));
    EXPECT_EQ(extract_member(m).result, 0);

    Coder full;
    full.bits.lz_tables();
    for (int i = 0; i < 3000; i++)
        full.literal((uint8_t)(i * 31));
    Bytes stream = full.bits.finish();
    stream.resize(stream.size() / 2);
    EXPECT_EQ(extract_member(packed("m", stream, full.member())).result, 0);
}

TEST(Unpack, EncryptedCompressedMemberDecryptsAcrossInputRefills)
{
    Coder c;
    c.bits.lz_tables();
    for (int i = 0; i < 20000; i++)
        c.literal((uint8_t)(i ^ (i >> 7)));
    c.match(100, 3333);
    Member m = packed("secret.bin", c.bits.finish(), c.member());
    encrypt(m, "heart");
    EXPECT_EQ(extract(archive_of({m}), "secret.bin", "heart").data, c.member());
    EXPECT_EQ(extract(archive_of({m}), "secret.bin", "").result, 0);
}

TEST(Unpack, NonSolidMemberAfterOthersStartsFromAZeroWindow)
{
    // Both members of a solid archive are decoded; the second is not flagged
    // solid, so it must not see the bytes the first left in the window.
    Coder first;
    first.bits.lz_tables();
    first.literals("dirty window bytes");
    while (first.history.size() < UNPACK_WINDOW_SIZE + 100)
        first.match(255, 18); // fills the whole window, its end included
    Member dirty = packed("dirty", first.bits.finish(), first.member());
    dirty.dataCrc ^= 1; // not checked: it is not the wanted member

    Coder second;
    second.bits.lz_tables();
    second.literals("ab");
    second.match(8, 6); // four bytes before the start: zeros
    Member clean = packed("clean", second.bits.finish(), second.member());
    Extracted e = extract(archive_of({dirty, clean}, ARCHIVE_SOLID), "clean");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.data, second.member());
}
