// The player on a real sound server: a private PulseAudio with a null sink,
// started and stopped by the test (skipped where pulseaudio cannot start).
// Judged by what the clock reports, never by how long anything takes.
#include "platform/music/modplayer.h"
#include "tests/music/clock_watch.h"
#include "tests/music/test_song.h"
#include "tools/audiosync/pulse_server.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<uint32_t> g_syncData;

void on_sync(uint32_t handle, uint32_t data, uint32_t user)
{
    (void)handle;
    (void)user;
    g_syncData.push_back(data);
}

class ModplayerLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* driver = getenv("SDL_AUDIODRIVER");
        hadDriver = driver != nullptr;
        savedDriver = driver ? driver : "";
        // ctest picks SDL's dummy driver for every test; here the default output is the point.
        unsetenv("SDL_AUDIODRIVER");
        const char* address = getenv("PULSE_SERVER");
        hadAddress = address != nullptr;
        savedAddress = address ? address : "";
        const char* why = "";
        if (!pulse_server_start(&server, 44100, &why))
            GTEST_SKIP() << "no PulseAudio server here: " << why;
        pid = server.pid;
        directory = server.directory;
    }

    void TearDown() override
    {
        modplayer_shutdown();
        pulse_server_stop(&server);
        if (hadDriver)
            setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
        if (pid > 0) {
            EXPECT_EQ(kill(pid, 0), -1) << "the server outlived the test";
            EXPECT_NE(access(directory.c_str(), F_OK), 0) << "the server's directory is left";
            const char* address = getenv("PULSE_SERVER");
            EXPECT_EQ(address != nullptr, hadAddress) << "PULSE_SERVER not put back";
            if (address && hadAddress) {
                EXPECT_EQ(savedAddress, address);
            }
        }
    }

    PulseServer server = {};
    pid_t pid = 0;
    std::string directory;
    bool hadDriver = false;
    std::string savedDriver;
    bool hadAddress = false;
    std::string savedAddress;
};

TEST_F(ModplayerLive, ClockFollowsTheServerWithoutStepsBackOrJumps)
{
    ASSERT_EQ(modplayer_init(-1, 44100, 36), 1);
    EXPECT_STREQ(modplayer_get_output_name(), "pulse");
    TestSong song;
    song.speed = 3;  // 125 BPM: 60 ms rows, 16.7 rows a second
    song.patternRows = {32, 32};
    song.orders = {0, 1, 0};
    song.syncs = {{0, 8, 2, 0}, {1, 0, 3, 0}};
    std::vector<uint8_t> bytes = test_song_bytes(song);
    ASSERT_NE(modplayer_load(bytes.data(), (uint32_t)bytes.size(), 9), 0u);
    ASSERT_EQ(modplayer_set_position_scaler(256), 1);
    ASSERT_NE(modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 0, on_sync, 0), 0u);
    g_syncData.clear();
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);

    // 96 rows are 5.8 s of music; the limit only stops a hang.
    ClockWatch watch = clock_watch(32, 125.0 / 7.5, 30.0);
    EXPECT_TRUE(watch.ended) << "the music did not end";
    EXPECT_GT(watch.reads, 100u);
    EXPECT_EQ(watch.backwards, 0u) << "the clock went backwards";
    EXPECT_LT(watch.largestJump, 1.0) << "the clock jumped by a row or more";
    EXPECT_EQ(watch.lastPosition & 0xFFFF, 2u) << "not heard up to the last order";
    EXPECT_GT(watch.latencyFrames, 0u) << "the server reported nothing queued ahead of the speaker";
    EXPECT_FALSE(watch.heardPastHandedOut) << "the clock ran ahead of the sound it was given";
    // Each order's sync, in order: row 8 of order 0, row 0 of order 1, row 8 of order 2.
    const std::vector<uint32_t> expected = {0u | 8u << 16, 1u, 2u | 8u << 16};
    EXPECT_EQ(g_syncData, expected);
}

TEST_F(ModplayerLive, PlayingAgainStartsANewStreamFromItsOwnStart)
{
    ASSERT_EQ(modplayer_init(-1, 44100, 36), 1);
    TestSong song;
    song.speed = 3;
    song.patternRows = {16, 16};
    song.orders = {0, 1};
    std::vector<uint8_t> bytes = test_song_bytes(song);
    ASSERT_NE(modplayer_load(bytes.data(), (uint32_t)bytes.size(), 9), 0u);
    ASSERT_EQ(modplayer_set_position_scaler(256), 1);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    ClockWatch first = clock_watch(16, 125.0 / 7.5, 30.0);
    ASSERT_TRUE(first.ended);
    // From order 1: the clock starts there, not where the first stream stood.
    ASSERT_EQ(modplayer_play(1, 0, 1), 1);
    uint32_t start = modplayer_get_position();
    EXPECT_EQ(start & 0xFFFF, 1u);
    EXPECT_LT(start >> 16, 4u * 256u) << "the new stream took over the old one's time";
    ClockWatch second = clock_watch(16, 125.0 / 7.5, 30.0);
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(second.backwards, 0u);
    EXPECT_LT(second.largestJump, 1.0);
}

}  // namespace
