// Playback through SDL's dummy audio driver (ctest sets SDL_AUDIODRIVER=dummy):
// the real threaded path, judged by what it reports, never by how long it takes.
#include "platform/music/modplayer.h"
#include "tests/music/clock_watch.h"
#include "tests/music/test_song.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_syncs{0};
std::vector<uint32_t> g_seen;  // position when each sync ran (main thread only)

void on_sync(uint32_t handle, uint32_t data, uint32_t user)
{
    (void)handle;
    (void)data;
    (void)user;
    g_syncs++;
    g_seen.push_back(modplayer_get_position());
}

TEST(ModplayerDevice, PlaysToTheEndWithSyncsOnTheirRows)
{
    ASSERT_EQ(modplayer_init(-1, 44100, 36), 1);
    EXPECT_EQ(modplayer_init(-1, 44100, 36), 0);  // one player per process
    EXPECT_STREQ(modplayer_get_output_name(), "sdl");  // SDL_AUDIODRIVER names a driver: SDL's audio
    EXPECT_GE(modplayer_get_latency_frames(), 2u * 256u);

    TestSong song;
    song.speed = 2;
    song.patternRows = {16, 16};
    song.orders = {0, 1};
    song.syncs = {{0, 4, 2, 0}, {1, 0, 3, 0}, {1, 10, 2, 0}};
    std::vector<uint8_t> bytes = test_song_bytes(song);
    ASSERT_NE(modplayer_load(bytes.data(), (uint32_t)bytes.size(), 9), 0u);
    bytes.clear();  // the player keeps its own copy
    bytes.shrink_to_fit();
    ASSERT_EQ(modplayer_set_position_scaler(256), 1);
    ASSERT_NE(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, on_sync, 0), 0u);
    g_syncs = 0;
    g_seen.clear();
    ASSERT_EQ(modplayer_play(0, 4, 1), 1);

    // 32 rows of 2 ticks at 125 BPM is 1.28 s of music; the limit only stops a hang.
    uint32_t previous = 0;
    Uint32 started = SDL_GetTicks();
    while (modplayer_is_active() && SDL_GetTicks() - started < 20000) {
        uint32_t position = modplayer_get_position();
        uint32_t key = (position & 0xFFFF) << 16 | position >> 16;
        uint32_t previousKey = (previous & 0xFFFF) << 16 | previous >> 16;
        ASSERT_GE(key, previousKey) << "the clock went backwards";
        previous = position;
        SDL_Delay(2);
    }
    ASSERT_EQ(modplayer_is_active(), 0) << "the music did not end";
    EXPECT_EQ(previous & 0xFFFF, 1u);  // heard up to the last order
    ASSERT_EQ(g_syncs.load(), 3);
    const uint32_t orders[] = {0, 1, 1};
    const uint32_t rows[] = {4, 0, 10};
    // Each procedure sees the clock at its row or later (how much later depends
    // on how often this loop gets to read it), never on the row before.
    for (int i = 0; i < 3; i++) {
        uint32_t seenKey = (g_seen[i] & 0xFFFF) << 16 | (g_seen[i] >> 16) / 256;
        uint32_t rowKey = orders[i] << 16 | rows[i];
        EXPECT_GE(seenKey, rowKey) << "sync " << i << " ran before its row was heard";
    }
    modplayer_free_module();
    EXPECT_EQ(modplayer_get_position(), MODPLAYER_NO_POSITION);
    modplayer_shutdown();
}

TEST(ModplayerDevice, ClockNeverStepsBackOrJumpsOnTheDummyDriver)
{
    ASSERT_EQ(modplayer_init(-1, 44100, 36), 1);
    TestSong song;
    song.speed = 3;  // 125 BPM: 60 ms rows, 16.7 rows a second
    song.patternRows = {24, 24};
    song.orders = {0, 1};
    std::vector<uint8_t> bytes = test_song_bytes(song);
    ASSERT_NE(modplayer_load(bytes.data(), (uint32_t)bytes.size(), 9), 0u);
    ASSERT_EQ(modplayer_set_position_scaler(256), 1);
    ASSERT_EQ(modplayer_play(0, 4, 1), 1);
    ClockWatch watch = clock_watch(24, 125.0 / 7.5, 20.0);  // the limit only stops a hang
    EXPECT_TRUE(watch.ended);
    EXPECT_GT(watch.reads, 100u);
    EXPECT_EQ(watch.backwards, 0u) << "the clock went backwards";
    EXPECT_LT(watch.largestJump, 1.0) << "the clock jumped by a row or more";
    EXPECT_EQ(watch.lastPosition & 0xFFFF, 1u);
    EXPECT_GE(watch.latencyFrames, 2u * 256u);  // the model: two of SDL's buffers
    EXPECT_FALSE(watch.heardPastHandedOut);
    modplayer_shutdown();
}

TEST(ModplayerDevice, NoAudioDeviceMeansNoPlayer)
{
    const char* saved = getenv("SDL_AUDIODRIVER");
    std::string keep = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(modplayer_init(-1, 44100, 36), 0);
    EXPECT_EQ(modplayer_init(0, 44100, 36), 0);
    if (saved)
        setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    modplayer_free_module();
    modplayer_shutdown();
}

}  // namespace
