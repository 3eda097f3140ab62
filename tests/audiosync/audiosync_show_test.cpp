#include "tools/audiosync/audiosync_show.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A stand-in for the music: a loud, never-repeating wave with a rest in the middle.
std::vector<int16_t> music(size_t frames, size_t restFrom, size_t restTo) {
    std::vector<int16_t> out(frames);
    uint32_t state = 12345;
    for (size_t i = 0; i < frames; i++) {
        state = state * 1103515245u + 12345u;
        out[i] = (i >= restFrom && i < restTo) ? 0 : (int16_t)(2000 + (int)((state >> 16) % 8000));
    }
    return out;
}

}  // namespace

TEST(AudiosyncShowTest, GapsAreFoundAndTheSoundAfterThemLinedUpAgain) {
    const std::vector<int16_t> offline = music(40000, 30000, 31000);
    // The recording: 500 frames of silence before the music, then the music with the
    // output running dry twice (300 and 1200 frames of silence inserted), and the
    // music's own rest, which is no gap.
    std::vector<int16_t> recording(500, 0);
    recording.insert(recording.end(), offline.begin(), offline.begin() + 10000);
    recording.insert(recording.end(), 300, 0);
    recording.insert(recording.end(), offline.begin() + 10000, offline.begin() + 20000);
    recording.insert(recording.end(), 1200, 0);
    recording.insert(recording.end(), offline.begin() + 20000, offline.end());

    const uint64_t recordingFirst = audiosync_first_sound(recording, 16);
    const uint64_t offlineFirst = audiosync_first_sound(offline, 16);
    EXPECT_EQ(recordingFirst, 500u);
    EXPECT_EQ(offlineFirst, 0u);
    const int64_t shift = 500;
    const std::vector<AudiosyncGap> gaps = audiosync_find_gaps(recording, offline, shift, 220, 2, 600);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].start, 10500u);
    EXPECT_EQ(gaps[0].length, 300u);
    EXPECT_EQ(gaps[0].shiftAfter, 800);
    EXPECT_EQ(gaps[1].start, 20800u);
    EXPECT_EQ(gaps[1].length, 1200u);
    EXPECT_EQ(gaps[1].shiftAfter, 2000);

    struct Case {
        uint64_t streamFrame;
        int64_t recordingFrame;
    } cases[] = {{0, 500}, {9999, 10499}, {10000, 10800}, {19999, 20799}, {20000, 22000}, {39999, 41999}};
    for (const Case& c : cases) {
        EXPECT_EQ(audiosync_recording_frame(gaps, shift, c.streamFrame), c.recordingFrame) << c.streamFrame;
        EXPECT_EQ(recording[(size_t)c.recordingFrame], offline[(size_t)c.streamFrame]) << c.streamFrame;
    }
    // Silence shorter than asked for is no gap.
    EXPECT_EQ(audiosync_find_gaps(recording, offline, shift, 1201, 2, 600).size(), 0u);
}
