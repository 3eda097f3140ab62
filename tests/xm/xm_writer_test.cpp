/*
 * Builds one six-channel module in memory, writes it with xm_write and checks the result three
 * ways: the module player loads it with the expected layout, fixed offsets hold the expected
 * header, pattern and sample bytes, and xm_write_file puts the same bytes on disk. A table of
 * single changes checks that a module the format cannot hold is refused with null output. Every
 * test builds its own Song, because the refusal cases change it and each write reads only that
 * object's arrays.
 */
#include "tools/xm/xm_writer.h"

#include "platform/music/modplayer.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A module of 6 channels, patterns of 64, 48 and 7 rows, five orders and a
// handful of sync effects; the fixture owns every array the records point at.
struct Song {
    // Pattern events are stored row-major, six per row; patterns[p].events points into these
    // vectors, so they must not be resized after construction.
    std::vector<std::vector<XmEvent>> events;
    std::vector<XmPattern> patterns;
    std::vector<int16_t> pcm;
    XmInstrument instruments[2];
    // module.patterns and module.instruments point into this same object, so a default copy of
    // Song would still point at the original's storage.
    XmModule module;

    Song()
    {
        const uint16_t rows[] = {64, 48, 7};
        const int channels = 6;
        events.resize(3);
        patterns.resize(3);
        for (int p = 0; p < 3; p++) {
            // An event for row r, channel c sits at r * channels + c; for example, pattern 1, row
            // 47, channel 5 is index 287, the last of 288.
            events[p].assign((size_t)rows[p] * channels, XmEvent{});
            patterns[p].rows = rows[p];
            patterns[p].events = events[p].data();
        }
        // Every field is nonzero, so the packer has nothing to leave out and stores the five bytes
        // without a flag byte, as HeaderAndSampleBytes expects.
        events[0][0] = XmEvent{XM_NOTE(4, 0), 1, XM_VOLUME(64), XM_FX_EXTENDED, 0x81};  // all five fields
        // Three extended-effect events with parameters 0x80, 0x81 and 0x8F are spread over
        // patterns 0 and 1.
        events[0][5 * channels + 3] = XmEvent{0, 0, 0, XM_FX_EXTENDED, 0x80};
        events[1][47 * channels + 5] = XmEvent{XM_NOTE(2, 11), 2, 0, XM_FX_EXTENDED, 0x8F};
        events[1][47 * channels + 4] = XmEvent{XM_NOTE_OFF, 0, 0, 0, 0};
        // The speed change sits on the last row of the 7-row pattern.
        events[2][6 * channels + 0] = XmEvent{0, 0, 0, XM_FX_SET_SPEED, 4};

        // Extremes and sign changes to catch a delta coding that does not wrap.
        const int16_t pattern[] = {0, 32767, -32768, 32767, -1, 1, -32768, 0, 1234, -4321};
        // Ten values repeated make exactly 100 samples, so loopStart 10 plus loopLength 90 ends on
        // the last sample; one more frame of loop is refused.
        for (int i = 0; i < 100; i++)
            pcm.push_back(pattern[i % 10]);

        // Zeroing first leaves the second instrument with no sample data and no envelope, and
        // null-terminates the names copied in below.
        memset(instruments, 0, sizeof(instruments));
        strcpy(instruments[0].name, "lead");
        instruments[0].sample.data = pcm.data();
        instruments[0].sample.length = (uint32_t)pcm.size();
        instruments[0].sample.loopType = XM_LOOP_FORWARD;
        instruments[0].sample.loopStart = 10;
        instruments[0].sample.loopLength = 90;
        instruments[0].sample.volume = 64;
        instruments[0].sample.panning = 128;
        instruments[0].volumeFlags = XM_ENVELOPE_ON | XM_ENVELOPE_SUSTAIN;
        instruments[0].volumePointCount = 3;
        instruments[0].volumePoints[0] = {0, 64};
        instruments[0].volumePoints[1] = {10, 32};
        instruments[0].volumePoints[2] = {40, 0};
        // The sustain index 1 picks the second of the three points; index 3 is refused.
        instruments[0].volumeSustain = 1;
        instruments[0].fadeout = 256;
        strcpy(instruments[1].name, "silent");  // an instrument without sample

        memset(&module, 0, sizeof(module));
        strcpy(module.name, "writer test");
        module.channelCount = channels;
        module.speed = 6;
        module.bpm = 125;
        module.linearFrequencies = 1;
        module.orderCount = 5;
        const uint8_t orders[] = {0, 1, 2, 1, 0};
        // Only the first orderCount entries may reach the file; the header test expects a zero
        // where the sixth entry would be.
        memset(module.orders, 0xEE, sizeof(module.orders));  // unused entries hold junk
        memcpy(module.orders, orders, sizeof(orders));
        module.patternCount = 3;
        module.patterns = patterns.data();
        module.instrumentCount = 2;
        module.instruments = instruments;
    }
};

// at[3] is widened before the shift by 24, so a top byte of 0x80 or more does not shift into the
// sign bit of int.
uint32_t read_u32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24; }
uint16_t read_u16(const uint8_t* at) { return (uint16_t)(at[0] | at[1] << 8); }

TEST(XmWriter, WrittenModuleLoadsInThePlayerWithItsLayout)
{
    Song song;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // On success the writer hands over a buffer that the test frees with free.
    ASSERT_EQ(xm_write(&song.module, &data, &size), 1);
    ASSERT_EQ(modplayer_init_offline(44100), 1);
    uint32_t loaded = modplayer_load(data, size, 0);
    free(data);
    ASSERT_NE(loaded, 0u);
    ModplayerInfo info;
    ASSERT_EQ(modplayer_get_info(&info), 1);
    EXPECT_EQ(info.orderCount, 5u);
    EXPECT_EQ(info.channelCount, 6u);
    EXPECT_EQ(info.instrumentCount, 2u);
    // Three is the number of XM_FX_EXTENDED events Song places, each counted once even though
    // orders 3 and 4 replay patterns 1 and 0.
    EXPECT_EQ(info.syncEffectCount, 3u);
    // Orders {0, 1, 2, 1, 0} map to these row counts; the index after the last order must report 0
    // rows.
    const uint32_t rows[] = {64, 48, 7, 48, 64};
    for (uint32_t order = 0; order < 5; order++)
        EXPECT_EQ(modplayer_get_order_rows(order), rows[order]) << "order " << order;
    EXPECT_EQ(modplayer_get_order_rows(5), 0u);
    modplayer_shutdown();
}

TEST(XmWriter, HeaderAndSampleBytes)
{
    Song song;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(xm_write(&song.module, &data, &size), 1);
    // The first pattern starts at 336, which is 60 plus the header size 276.
    ASSERT_GT(size, 336u);
    // "Extended Module: " is 17 bytes, and the 11-byte name follows: 28 in all.
    EXPECT_EQ(memcmp(data, "Extended Module: writer test", 28), 0);
    // 0x1A follows the 17-byte tag and the 20-byte name field, at 37.
    EXPECT_EQ(data[37], 0x1A);
    EXPECT_EQ(read_u16(data + 58), 0x0104);
    // 276 counts its own 4 bytes, the 16 bytes of fields from 64 to 79 and the 256-entry order
    // table at 80.
    EXPECT_EQ(read_u32(data + 60), 276u);
    EXPECT_EQ(read_u16(data + 64), 5);    // orders
    EXPECT_EQ(read_u16(data + 68), 6);    // channels
    EXPECT_EQ(read_u16(data + 70), 3);    // patterns
    EXPECT_EQ(read_u16(data + 72), 2);    // instruments
    EXPECT_EQ(read_u16(data + 74), 1);    // linear frequencies
    EXPECT_EQ(read_u16(data + 76), 6);    // speed
    EXPECT_EQ(read_u16(data + 78), 125);  // BPM
    EXPECT_EQ(data[80 + 2], 2);           // third order
    EXPECT_EQ(data[80 + 5], 0);           // past the song length: zero

    // The first pattern: header, then its first event stored whole (five bytes, no flag byte).
    const uint8_t* pattern = data + 60 + 276;
    // Pattern header: a 4-byte length of 9, then the packing type, the rows at +5 and the packed
    // size; the events start at +9.
    EXPECT_EQ(read_u32(pattern), 9u);
    EXPECT_EQ(read_u16(pattern + 5), 64);
    const uint8_t firstEvent[] = {XM_NOTE(4, 0), 1, XM_VOLUME(64), XM_FX_EXTENDED, 0x81};
    EXPECT_EQ(memcmp(pattern + 9, firstEvent, 5), 0);
    // Row 0, channel 1 is empty, so only the flag byte with no field bits is written.
    EXPECT_EQ(pattern[9 + 5], 0x80);  // an empty event packs to a bare flag byte

    // The file ends with the first instrument's sample (16-bit deltas) and the
    // second instrument's bare 29-byte header, which has no sample.
    const uint8_t* silent = data + size - 29;
    EXPECT_EQ(read_u32(silent), 29u);
    EXPECT_STREQ((const char*)silent + 4, "silent");
    EXPECT_EQ(read_u16(silent + 27), 0);
    // The 100 samples take 200 bytes of deltas, which end right where the silent instrument
    // starts.
    const uint8_t* deltas = silent - song.pcm.size() * 2;
    int16_t value = 0;
    for (size_t i = 0; i < song.pcm.size(); i++) {
        // Adding in uint16_t wraps modulo 65536: from 32767, a stored delta of 1 gives -32768, the
        // second jump in the table.
        value = (int16_t)(uint16_t)((uint16_t)value + read_u16(deltas + i * 2));
        ASSERT_EQ(value, song.pcm[i]) << "sample " << i;
    }
    free(data);
}

TEST(XmWriter, RefusesWhatTheFormatCannotHold)
{
    struct Case {
        const char* what;
        void (*spoil)(Song&);
    };
    // Each lambda breaks one rule in an otherwise valid Song: orders[1] = 3 names a fourth of
    // three patterns, restart 5 equals orderCount, instrument 3 is beyond a count of 2, loopStart
    // 10 plus 91 ends at 101 past 100 samples, and tick 10 repeats the previous point's tick.
    const Case cases[] = {
        {"no channels", [](Song& s) { s.module.channelCount = 0; }},
        {"33 channels", [](Song& s) { s.module.channelCount = 33; }},
        {"no orders", [](Song& s) { s.module.orderCount = 0; }},
        {"order names a missing pattern", [](Song& s) { s.module.orders[1] = 3; }},
        {"restart beyond the orders", [](Song& s) { s.module.restartPosition = 5; }},
        {"pattern of 0 rows", [](Song& s) { s.patterns[2].rows = 0; }},
        {"pattern of 257 rows", [](Song& s) { s.patterns[2].rows = 257; }},
        {"speed 0", [](Song& s) { s.module.speed = 0; }},
        {"BPM 20", [](Song& s) { s.module.bpm = 20; }},
        {"note beyond key off", [](Song& s) { s.events[0][1].note = 98; }},
        {"missing instrument", [](Song& s) { s.events[0][1].instrument = 3; }},
        {"loop past the sample end", [](Song& s) { s.instruments[0].sample.loopLength = 91; }},
        {"volume above 64", [](Song& s) { s.instruments[0].sample.volume = 65; }},
        {"envelope ticks not rising", [](Song& s) { s.instruments[0].volumePoints[2].tick = 10; }},
        {"sustain beyond the points", [](Song& s) { s.instruments[0].volumeSustain = 3; }},
        {"sample without data", [](Song& s) { s.instruments[0].sample.data = nullptr; }},
    };
    for (const Case& c : cases) {
        Song song;
        c.spoil(song);
        // Preset to a non-null address and a size of 123, so the test can see that a refusal
        // resets both to null and 0.
        uint8_t* data = (uint8_t*)&song;  // must come back null
        uint32_t size = 123;
        EXPECT_EQ(xm_write(&song.module, &data, &size), 0) << c.what;
        EXPECT_EQ(data, nullptr) << c.what;
        EXPECT_EQ(size, 0u) << c.what;
    }
    // A null module is refused even with a writable path.
    EXPECT_EQ(xm_write_file(nullptr, "/tmp/never.xm"), 0);
}

TEST(XmWriter, FileMatchesTheMemoryImage)
{
    Song song;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(xm_write(&song.module, &data, &size), 1);
    char path[] = "/tmp/plenivar-xm-XXXXXX";
    // mkstemp creates a unique file, which is closed at once; xm_write_file then writes the same
    // path again.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(xm_write_file(&song.module, path), 1);
    FILE* file = fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    // Asking for one byte more than the image lets a longer file show up as got exceeding size.
    std::vector<uint8_t> bytes(size + 1);
    size_t got = fread(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    unlink(path);
    EXPECT_EQ(got, size);
    EXPECT_EQ(memcmp(bytes.data(), data, size), 0);
    free(data);
    // The directory does not exist, so opening the file fails and the writer reports 0.
    EXPECT_EQ(xm_write_file(&song.module, "/nonexistent-dir/x.xm"), 0);
}

}  // namespace
