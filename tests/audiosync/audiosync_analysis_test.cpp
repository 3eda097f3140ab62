// The audio-sync measurement's arithmetic, and its click module checked
// against the offline player, whose clock is exact.
#include "platform/music/modplayer.h"
#include "tools/audiosync/audiosync_analysis.h"
#include "tools/audiosync/audiosync_song.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AudiosyncAnalysis, OnsetsNeedQuietBeforeThemAndStartWhereTheFadeInStarts)
{
    std::vector<int16_t> samples(1000, 0);
    samples[97] = 20;       // the fade-in of the click found at 100
    samples[98] = -3;       // a zero crossing inside it
    samples[99] = 200;
    samples[100] = 500;     // reaches the threshold exactly
    samples[101] = -9000;   // same click
    samples[130] = 499;     // below it: no click, and no quiet broken
    samples[400] = -500;    // a negative swing counts
    samples[420] = 700;     // too soon after the last click
    samples[900] = 12000;
    struct Case {
        int threshold;
        uint32_t quiet;
        int startLevel;
        uint32_t lookback;
        std::vector<uint64_t> expected;
    };
    const Case cases[] = {
        {500, 50, 600, 0, {100, 400, 900}},
        {500, 50, 16, 5, {97, 400, 900}},     // back to the first frame off silence
        {500, 50, 16, 2, {99, 400, 900}},     // ... but no further back than the lookback
        {500, 50, 21, 5, {99, 400, 900}},     // 20 is still silence at level 21
        {500, 101, 600, 0, {400, 900}},       // quiet counts from the first frame
        {501, 50, 600, 0, {101, 420, 900}},   // -500 is no click at 501, so 420 is one
    };
    for (const Case& c : cases)
        EXPECT_EQ(audiosync_find_onsets(samples.data(), samples.size(), c.threshold, c.quiet, c.startLevel, c.lookback),
                  c.expected)
            << "threshold " << c.threshold << " quiet " << c.quiet << " start " << c.startLevel << " lookback "
            << c.lookback;
}

TEST(AudiosyncAnalysis, ClockCrossingsAndPositionsInterpolate)
{
    const std::vector<AudiosyncClockRead> reads = {{10.0, 0.0}, {10.5, 2.0}, {11.0, 2.0}, {12.0, 6.0}};
    struct Case {
        double row, expected;
    };
    const Case crossings[] = {
        {0.0, 10.0}, {1.0, 10.25}, {2.0, 10.5}, {3.0, 11.25}, {6.0, 12.0}, {6.5, -1.0},
    };
    for (const Case& c : crossings)
        EXPECT_DOUBLE_EQ(audiosync_crossing_time(reads, c.row), c.expected) << "row " << c.row;
    const Case positions[] = {
        {9.0, 0.0}, {10.25, 1.0}, {10.75, 2.0}, {11.5, 4.0}, {13.0, 6.0},
    };
    for (const Case& c : positions)
        EXPECT_DOUBLE_EQ(audiosync_rows_at(reads, c.row), c.expected) << "time " << c.row;
    EXPECT_DOUBLE_EQ(audiosync_rows_at({}, 1.0), 0.0);
}

TEST(AudiosyncAnalysis, QuantilesAndSummary)
{
    EXPECT_DOUBLE_EQ(audiosync_quantile({3, 1, 2}, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(audiosync_quantile({4, 1, 3, 2}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(audiosync_quantile({1, 2, 3, 4, 5}, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(audiosync_quantile({1, 2, 3, 4, 5}, 1.0), 5.0);
    EXPECT_DOUBLE_EQ(audiosync_quantile({}, 0.5), 0.0);

    AudiosyncSummary summary = audiosync_summarise({-3.0, 1.0, 2.0});
    EXPECT_EQ(summary.count, 3u);
    EXPECT_DOUBLE_EQ(summary.median, 1.0);
    EXPECT_DOUBLE_EQ(summary.p95, 2.9);  // of the magnitudes 1, 2, 3
    EXPECT_DOUBLE_EQ(summary.worst, 3.0);
    EXPECT_DOUBLE_EQ(summary.lowest, -3.0);
    EXPECT_DOUBLE_EQ(summary.highest, 2.0);
    EXPECT_EQ(audiosync_summarise({}).count, 0u);
}

TEST(AudiosyncAnalysis, StepsCountBackwardsAndJumpsBeyondElapsedTime)
{
    // 10 rows a second: 0.1 s between reads explains one row.
    const std::vector<AudiosyncClockRead> reads = {{0.0, 0.0}, {0.1, 1.0}, {0.2, 0.5}, {0.3, 3.0}, {0.8, 8.0}};
    AudiosyncSteps steps = audiosync_steps(reads, 10.0);
    EXPECT_EQ(steps.backwards, 1u);
    EXPECT_DOUBLE_EQ(steps.largestStep, 5.0);
    EXPECT_NEAR(steps.largestJump, 1.5, 1e-9);  // 2.5 rows in 0.1 s
}

TEST(AudiosyncAnalysis, OriginComesFromTheUnbrokenReadsAroundAFrame)
{
    // A read every 100 frames; the recording breaks between frames 400 and 500.
    std::vector<AudiosyncOriginRead> reads;
    for (uint64_t i = 0; i < 10; i++)
        reads.push_back(AudiosyncOriginRead{i * 100, i < 5 ? 5.0 + 0.0001 * (double)i : 5.3});
    double spread = -1;
    EXPECT_DOUBLE_EQ(audiosync_origin_near(reads, 650, 1000, 0.002, &spread), 5.3);
    EXPECT_DOUBLE_EQ(spread, 0.0);
    EXPECT_DOUBLE_EQ(audiosync_origin_near(reads, 150, 1000, 0.002, &spread), 5.0002);  // reads 2, 1, 0, 3, 4
    EXPECT_NEAR(spread, 0.00032, 1e-12);
    EXPECT_DOUBLE_EQ(audiosync_origin_near(reads, 150, 100, 0.002, nullptr), 5.00015);  // reads 1, 2
    EXPECT_DOUBLE_EQ(audiosync_origin_near(reads, 901, 1000, 0.002, nullptr), -1.0);   // nothing read after it
}

TEST(AudiosyncAnalysis, NearestMark)
{
    EXPECT_DOUBLE_EQ(audiosync_nearest_mark(11.9, 8), 8.0);
    EXPECT_DOUBLE_EQ(audiosync_nearest_mark(12.1, 8), 16.0);
    EXPECT_DOUBLE_EQ(audiosync_nearest_mark(-3.0, 8), 0.0);
    EXPECT_DOUBLE_EQ(audiosync_nearest_mark(-4.1, 8), -8.0);
}

// The offline player's clock is exact, so there every click must start on
// the frame where the clock reaches its row: the measurement's ground truth.
TEST(AudiosyncSong, ClicksStartOnTheirRowsInTheOfflinePlayer)
{
    AudiosyncSong song = audiosync_song(5.0);
    ASSERT_FALSE(song.bytes.empty());
    EXPECT_EQ(song.orderCount, 2u);  // 5 s of 3.84 s orders
    EXPECT_DOUBLE_EQ(song.rowSeconds, 0.06);
    ASSERT_EQ(modplayer_init_offline(44100), 1);
    ASSERT_NE(modplayer_load(song.bytes.data(), (uint32_t)song.bytes.size(), MODPLAYER_LOAD_INTERPOLATE), 0u);
    ASSERT_EQ(modplayer_set_position_scaler(256), 1);
    ASSERT_EQ(modplayer_play(0, 0, 1), 1);
    const uint32_t lead = 4410;  // quiet before the first click
    std::vector<int16_t> left(lead, 0);
    std::vector<uint32_t> rowAt;  // clock after each frame, in 1/256 rows from the start
    int16_t stereo[2];
    for (int guard = 0; guard < 44100 * 10 && modplayer_is_active(); guard++) {
        uint32_t position = modplayer_get_position();
        rowAt.push_back((position & 0xFFFF) * song.rowsPerOrder * 256 + (position >> 16));
        modplayer_render(stereo, 1);
        left.push_back(stereo[0]);
    }
    modplayer_shutdown();
    std::vector<uint64_t> onsets = audiosync_find_onsets(left.data(), left.size(), 3000, 4410, 16, 441);
    ASSERT_EQ(onsets.size(), song.orderCount * song.rowsPerOrder / song.markEvery);
    for (size_t n = 0; n < onsets.size(); n++) {
        uint64_t frame = onsets[n] - lead;
        // 8 rows of 3 ticks of 882 frames (44100 Hz at 125 BPM) per click; the
        // mixer's fade-in starts from 0, so the first audible frame is the next.
        EXPECT_GE(frame, n * 21168) << "click " << n;
        EXPECT_LE(frame, n * 21168 + 2) << "click " << n;
        EXPECT_EQ(rowAt[n * 21168] / 256, n * song.markEvery) << "click " << n;
        if (n > 0) {
            EXPECT_EQ(rowAt[n * 21168 - 1] / 256, n * song.markEvery - 1) << "click " << n;
        }
    }
}

}  // namespace
