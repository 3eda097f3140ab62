#include "platform/music/modplayer.h"
#include "platform/music/modplayer_clock.h"
#include "tests/music/test_song.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

namespace {

enum : uint32_t { RATE = 44100, TICK_FRAMES = 882 };  // 44100 Hz at 125 BPM: 2.5 / 125 s per tick

struct Fired {
    uint32_t handle;
    uint32_t data;
    uint32_t positionSeen;
};

std::vector<Fired> g_fired;

void record_sync(uint32_t handle, uint32_t data, uint32_t user)
{
    (void)user;
    g_fired.push_back(Fired{handle, data, modplayer_get_position()});
}

uint32_t order_of(uint32_t position) { return position & 0xFFFF; }
uint32_t row_of(uint32_t position, uint32_t scale) { return (position >> 16) / scale; }

class Offline : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fired.clear();
        ASSERT_EQ(modplayer_init_offline(RATE), 1);
    }
    void TearDown() override { modplayer_shutdown(); }

    void load(const TestSong& song)
    {
        std::vector<uint8_t> bytes = test_song_bytes(song);
        ASSERT_FALSE(bytes.empty());
        ASSERT_NE(modplayer_load(bytes.data(), (uint32_t)bytes.size(), MODPLAYER_LOAD_INTERPOLATE), 0u);
    }

    // Renders until the music ends (or a safety limit); returns every sample.
    std::vector<int16_t> render_all(uint32_t chunk, std::vector<uint32_t>* positions = nullptr)
    {
        std::vector<int16_t> all;
        std::vector<int16_t> buffer(chunk * 2);
        for (int guard = 0; guard < 100000 && modplayer_is_active(); guard++) {
            EXPECT_EQ(modplayer_render(buffer.data(), chunk), 1);
            all.insert(all.end(), buffer.begin(), buffer.end());
            if (positions)
                positions->push_back(modplayer_get_position());
        }
        return all;
    }
};

TEST(ModplayerClock, PositionWord)
{
    struct Case {
        uint32_t order, row, tick, speed, offset, length, scale, expected;
    };
    const Case cases[] = {
        {3, 16, 3, 6, 0, 882, 256, 3u | (4224u << 16)},          // row 16 and a half
        {0, 0, 0, 6, 0, 882, 256, 0},                            // the very start
        {2, 5, 0, 6, 441, 882, 256, 2u | ((5u * 256 + 21) << 16)},  // half a tick of six = 1/12 row
        {1, 7, 5, 6, 881, 882, 256, 1u | ((7u * 256 + 255) << 16)}, // last frame stays in the row
        {1, 7, 9, 6, 0, 882, 256, 1u | ((7u * 256 + 255) << 16)},   // delayed row holds at its end
        {4, 9, 3, 6, 0, 882, 1, 4u | (9u << 16)},                   // scale 1: whole rows
        {0, 255, 5, 6, 881, 882, 256, 0xFFFF0000u},                 // highest row fits exactly
        {0, 200, 0, 6, 0, 882, 1000, 0xFFFF0000u},                  // beyond 16 bits: held at the top
    };
    for (const Case& c : cases)
        EXPECT_EQ(modplayer_clock_position(c.order, c.row, c.tick, c.speed, c.offset, c.length, c.scale), c.expected)
            << "order " << c.order << " row " << c.row << " tick " << c.tick << " offset " << c.offset;
}

TEST(ModplayerClock, HeardFrameTrailsTheCallbackByTheLatency)
{
    struct Case {
        uint64_t handedOut;
        uint32_t latency, buffer;
        uint64_t elapsed, expected;
    };
    const Case cases[] = {
        {8192, 2048, 1024, 0, 6144},     // at the callback: two buffers behind
        {8192, 2048, 1024, 500, 6644},   // moves with time
        {8192, 2048, 1024, 1024, 7168},  // up to where the next callback is due
        {8192, 2048, 1024, 9000, 7168},  // a late callback does not run ahead of the ear
        {1000, 2048, 1024, 0, 0},        // start of playback: nothing heard yet
        {1000, 2048, 1024, 1024, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modplayer_clock_heard(c.handedOut, c.latency, c.buffer, c.elapsed), c.expected)
            << "handed out " << c.handedOut << " elapsed " << c.elapsed;
}

TEST(ModplayerClock, ReportedFrameIsWhatTheSinkTookLessWhatItHolds)
{
    struct Case {
        uint64_t readFrames, sinkUsec;
        int playing;
        int64_t since;
        uint64_t expected;
    };
    const Case cases[] = {
        {44100, 100000, 1, 0, 39690},       // 1 s taken, 0.1 s still in the sink
        {44100, 100000, 1, 50000, 41895},   // and 50 ms later it has played on
        {44100, 100000, 0, 50000, 39690},   // a stream that ran dry stands still
        {44100, 100000, 1, -20000, 39690},  // a stamp from the future adds nothing
        {2205, 100000, 1, 0, 0},            // the sink holds more than was taken
        {2205, 100000, 1, 60000, 441},      // ... and plays it out
        {0, 0, 1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modplayer_clock_reported(c.readFrames, c.sinkUsec, c.playing, c.since, 44100), c.expected)
            << "read " << c.readFrames << " sink " << c.sinkUsec << " playing " << c.playing << " since " << c.since;
    // At another rate the same times give other frames.
    EXPECT_EQ(modplayer_clock_reported(48000, 100000, 1, 50000, 48000), 45600u);
}

TEST_F(Offline, SyncsFireOncePerEffectWhenTheirRowIsHeard)
{
    TestSong song;
    song.patternRows = {32, 16};
    song.orders = {0, 1, 0};
    song.syncs = {{0, 0, 2, 1}, {0, 31, 3, 2}, {1, 5, 1, 3}, {1, 5, 2, 4}};
    load(song);
    ASSERT_EQ(modplayer_set_position_scaler(256), 1);
    ASSERT_NE(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, record_sync, 0), 0u);
    ASSERT_EQ(modplayer_play(0, 4, 1), 1);

    // Song points (order, row) of the syncs in playing order.
    struct Point {
        uint32_t order, row, x;
    };
    const Point expected[] = {{0, 0, 1}, {0, 31, 2}, {1, 5, 3}, {1, 5, 4}, {2, 0, 1}, {2, 31, 2}};
    const size_t expectedCount = sizeof(expected) / sizeof(expected[0]);

    std::vector<int16_t> buffer(2 * 100);
    size_t checked = 0;
    uint32_t previous = 0;
    while (modplayer_is_active()) {
        ASSERT_EQ(modplayer_render(buffer.data(), 100), 1);
        uint32_t position = modplayer_get_position();
        ASSERT_GE(position >> 16 | order_of(position) << 24, previous >> 16 | order_of(previous) << 24);
        previous = position;
        // Exactly the syncs at or before the heard point have fired: none early, none late.
        size_t due = 0;
        for (const Point& point : expected)
            if (point.order < order_of(position) || (point.order == order_of(position) && point.row <= row_of(position, 256)))
                due++;
        ASSERT_EQ(g_fired.size(), due) << "at order " << order_of(position) << " row " << row_of(position, 256);
        checked++;
    }
    ASSERT_GT(checked, 0u);
    ASSERT_EQ(g_fired.size(), expectedCount);
    for (size_t i = 0; i < expectedCount; i++) {
        EXPECT_EQ(g_fired[i].handle, 1u);
        EXPECT_EQ(g_fired[i].data, expected[i].x) << "sync " << i;
        // The procedure sees its own row, never the row or order before it.
        EXPECT_EQ(order_of(g_fired[i].positionSeen), expected[i].order) << "sync " << i;
        EXPECT_EQ(row_of(g_fired[i].positionSeen, 256), expected[i].row) << "sync " << i;
    }
}

TEST_F(Offline, SyncDataIsTheRowPositionWithParamZero)
{
    TestSong song;
    song.patternRows = {16};
    song.orders = {0, 0};
    song.syncs = {{0, 9, 0, 7}};
    load(song);
    ASSERT_NE(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 0, record_sync, 0), 0u);
    ASSERT_NE(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, record_sync, 0), 0u);
    ASSERT_EQ(modplayer_set_sync(1, 0, record_sync, 0), 0u);  // only the effect sync exists
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    render_all(TICK_FRAMES);
    // Both procedures, in the order they were set, for each of the two plays of the row.
    ASSERT_EQ(g_fired.size(), 4u);
    EXPECT_EQ(g_fired[0].handle, 1u);
    EXPECT_EQ(g_fired[0].data, 0u | (9u << 16));
    EXPECT_EQ(g_fired[1].handle, 2u);
    EXPECT_EQ(g_fired[1].data, 7u);
    EXPECT_EQ(g_fired[2].data, 1u | (9u << 16));
    EXPECT_EQ(g_fired[3].data, 7u);
}

TEST_F(Offline, PositionFollowsShortPatternsAndTheMusicEnds)
{
    TestSong song;
    song.patternRows = {32, 16};
    song.orders = {0, 1, 0};
    load(song);
    ASSERT_EQ(modplayer_get_position(), MODPLAYER_NO_POSITION);  // loaded, not playing
    ASSERT_EQ(modplayer_set_position_scaler(256), 1);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    EXPECT_EQ(modplayer_get_position(), 0u);
    EXPECT_EQ(modplayer_is_active(), 1);

    // One tick per render: 3 ticks per row, so the fraction steps by 256 / 3.
    std::vector<int16_t> tick(TICK_FRAMES * 2);
    const uint32_t totalTicks = (32 + 16 + 32) * 3;
    uint32_t maxRow[3] = {0, 0, 0};
    uint32_t positions[totalTicks];
    for (uint32_t t = 0; t < totalTicks; t++) {
        EXPECT_EQ(modplayer_is_active(), 1) << "tick " << t;
        ASSERT_EQ(modplayer_render(tick.data(), TICK_FRAMES), 1);
        positions[t] = modplayer_get_position();
        uint32_t order = order_of(positions[t]);
        ASSERT_LT(order, 3u);
        if (row_of(positions[t], 256) > maxRow[order])
            maxRow[order] = row_of(positions[t], 256);
    }
    // After t + 1 ticks the ear is at the start of tick t + 1.
    EXPECT_EQ(positions[0], 0u | ((0u * 256 + 85) << 16));
    EXPECT_EQ(positions[1], 0u | ((0u * 256 + 170) << 16));
    EXPECT_EQ(positions[2], 0u | ((1u * 256) << 16));
    EXPECT_EQ(positions[32 * 3 - 1], 1u);               // order 1 row 0
    EXPECT_EQ(positions[(32 + 16) * 3 - 1], 2u);        // the 16-row pattern is over after 16 rows
    EXPECT_EQ(maxRow[0], 31u);
    EXPECT_EQ(maxRow[1], 15u);
    EXPECT_EQ(maxRow[2], 31u);
    // The whole song has been heard: the music is over, and stays over.
    EXPECT_EQ(modplayer_is_active(), 0);
    ASSERT_EQ(modplayer_render(tick.data(), TICK_FRAMES), 1);
    for (int16_t sample : tick)
        ASSERT_EQ(sample, 0);
    EXPECT_EQ(modplayer_is_active(), 0);
}

TEST_F(Offline, FirstJumpBackEndsTheMusic)
{
    TestSong song;
    song.patternRows = {8, 8};
    song.orders = {0, 1};
    song.jumpBackAtEnd = true;
    song.syncs = {{0, 0, 2, 0}};
    load(song);
    ASSERT_NE(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, record_sync, 0), 0u);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    std::vector<int16_t> all = render_all(TICK_FRAMES);
    EXPECT_EQ(all.size(), (size_t)16 * 3 * TICK_FRAMES * 2);
    EXPECT_EQ(g_fired.size(), 1u);  // the jump back to order 0 is not played
}

TEST_F(Offline, SyncEffectIsInaudible)
{
    TestSong song;
    song.patternRows = {32, 16};
    song.orders = {0, 1};
    // On the note channels too, on rows with notes: E8x must not pan or cut them.
    song.syncs = {{0, 0, 0, 0}, {0, 4, 1, 15}, {0, 8, 0, 8}, {1, 0, 1, 3}, {1, 12, 0, 12}};
    load(song);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    std::vector<int16_t> withSyncs = render_all(1000);
    modplayer_free_module();

    song.withSyncs = false;
    load(song);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    std::vector<int16_t> without = render_all(1000);

    ASSERT_EQ(withSyncs.size(), without.size());
    size_t loud = 0;
    for (int16_t sample : without)
        loud += abs(sample) > 1000;
    ASSERT_GT(loud, without.size() / 4);  // there is sound to compare
    EXPECT_TRUE(withSyncs == without);
}

TEST_F(Offline, RenderIsRepeatable)
{
    TestSong song;
    song.patternRows = {16};
    load(song);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    std::vector<int16_t> first = render_all(777);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    std::vector<int16_t> second = render_all(777);
    EXPECT_TRUE(first == second);
}

TEST_F(Offline, PlayFromAnOrder)
{
    TestSong song;
    song.patternRows = {32, 16};
    song.orders = {0, 1};
    load(song);
    ASSERT_EQ(modplayer_play(1, 0, 1), 1);
    std::vector<int16_t> tick(TICK_FRAMES * 2);
    ASSERT_EQ(modplayer_render(tick.data(), TICK_FRAMES), 1);
    EXPECT_EQ(order_of(modplayer_get_position()), 1u);
    EXPECT_EQ(modplayer_play(2, 0, 1), 0);  // no such order
    EXPECT_EQ(modplayer_get_position(), MODPLAYER_NO_POSITION);
}

TEST_F(Offline, BytesThatAreNoModuleDoNotLoad)
{
    TestSong song;
    std::vector<uint8_t> good = test_song_bytes(song);
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> random(4096);
    srand(7);
    for (uint8_t& byte : random)
        byte = (uint8_t)rand();
    std::vector<uint8_t> signatureOnly(good.begin(), good.begin() + 17);
    std::vector<uint8_t> header(good.begin(), good.begin() + 60);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
    };
    const Case cases[] = {
        {"random bytes", &random},
        {"signature only", &signatureOnly},
        {"header cut short", &header},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modplayer_load(c.bytes->data(), (uint32_t)c.bytes->size(), 0), 0u) << c.what;
    EXPECT_EQ(modplayer_load(nullptr, 100, 0), 0u);
    EXPECT_EQ(modplayer_load(good.data(), 0, 0), 0u);
    // Nothing loaded: the rest of the interface refuses quietly.
    EXPECT_EQ(modplayer_set_position_scaler(256), 0);
    EXPECT_EQ(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, record_sync, 0), 0u);
    EXPECT_EQ(modplayer_play(0, 0, 1), 0);
    EXPECT_EQ(modplayer_is_active(), 0);
    EXPECT_EQ(modplayer_get_position(), MODPLAYER_NO_POSITION);
    // And the player still works afterwards.
    EXPECT_NE(modplayer_load(good.data(), (uint32_t)good.size(), 0), 0u);
}

TEST(ModplayerLifecycle, SafeWithoutInitialisationAndRefusesTwice)
{
    modplayer_free_module();
    modplayer_shutdown();
    uint8_t byte = 0;
    EXPECT_EQ(modplayer_load(&byte, 1, 0), 0u);
    EXPECT_EQ(modplayer_render(nullptr, 0), 0);
    EXPECT_EQ(modplayer_init_offline(1000), 0);  // below what the mixer takes
    ASSERT_EQ(modplayer_init_offline(RATE), 1);
    EXPECT_EQ(modplayer_init_offline(RATE), 0);
    EXPECT_EQ(modplayer_get_latency_frames(), 0u);
    modplayer_shutdown();
    modplayer_shutdown();
}

}  // namespace
