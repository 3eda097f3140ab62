#include "shell/frame_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const uint32_t kRate = 44100;
const int64_t kRefresh60 = 16667;

uint64_t frames_of(int64_t usec) { return (uint64_t)(usec * kRate / 1000000); }

// Runs frames through the clock: each starts at 'start', reads the heard frame that
// the sound has reached by then (the sound starts at time 0 and runs at kRate) and is
// presented 'lead' later; the next frame starts at its presentation.
struct FrameRun {
    FrameClock clock;
    int64_t now = 0;
    std::vector<uint64_t> drawnFor;
    std::vector<uint64_t> heardAtPresent;
};

void play(FrameRun* run, const std::vector<int64_t>& leads) {
    for (int64_t lead : leads) {
        const uint64_t heard = frames_of(run->now);
        run->drawnFor.push_back(frame_clock_frame_for(&run->clock, heard, run->now));
        run->now += lead;
        frame_clock_presented(&run->clock, run->now);
        run->heardAtPresent.push_back(frames_of(run->now));
    }
}

}  // namespace

TEST(FrameClock, LeadFollowsTheRecentFrames) {
    struct Case {
        const char* what;
        int64_t refresh;
        std::vector<int64_t> history;  // read-to-present of the frames before
        int64_t expected;              // the lead asked of the next frame, started at its presentation
    } cases[] = {
        {"no history: what is heard", 0, {}, 0},
        {"steady 20 ms frames", 0, {20000, 20000, 20000, 20000}, 20000},
        {"one stall does not move the median", 0, {20000, 20000, 200000, 20000, 20000}, 20000},
        {"the median of an even count", 0, {10000, 12000, 14000, 30000}, 13000},
        {"long frames stop at the cap", 0, {300000, 300000, 300000}, FRAME_CLOCK_MAX_LEAD_USEC},
        {"only the last frames count", 0,
         {90000, 90000, 90000, 90000, 90000, 90000, 90000, 90000, 5000, 5000, 5000, 5000, 5000, 5000, 5000,
          5000},
         5000},
        // Frames locked to a 60 Hz refresh measure 16.667 ms each; a frame started
        // just after a presentation is seen one refresh later.
        {"locked to the refresh", kRefresh60, {kRefresh60, kRefresh60, kRefresh60, kRefresh60, kRefresh60}, kRefresh60},
        // Frames of 25 ms each miss one refresh: they are seen two refreshes on.
        {"every frame misses one refresh", kRefresh60,
         {2 * kRefresh60, 2 * kRefresh60, 2 * kRefresh60, 2 * kRefresh60, 2 * kRefresh60},
         2 * kRefresh60},
        // A refresh rate is known but the swaps do not keep to it (a virtual display):
        // the measured time holds as it is.
        {"a refresh the swaps ignore", kRefresh60, {5000, 5000, 5000, 5000, 5000, 5000}, 5000},
    };
    for (const Case& c : cases) {
        FrameRun run;
        frame_clock_init(&run.clock, kRate, c.refresh);
        play(&run, c.history);
        EXPECT_EQ(frame_clock_lead_usec(&run.clock, run.now), c.expected) << c.what;
    }
}

TEST(FrameClock, RefreshWaitRoundsToTheNextRefresh) {
    FrameClock clock;
    frame_clock_init(&clock, kRate, kRefresh60);
    int64_t now = 0;
    for (int i = 0; i < 6; ++i) {
        frame_clock_frame_for(&clock, frames_of(now), now);
        now += kRefresh60;
        frame_clock_presented(&clock, now);
    }
    EXPECT_EQ(frame_clock_waits_for_refresh(&clock), 1);
    // Started 4 ms after the last presentation, the frame is still seen at the next
    // refresh: 12.667 ms on, not the 16.667 ms the frames before measured.
    EXPECT_EQ(frame_clock_lead_usec(&clock, now + 4000), kRefresh60 - 4000);
    // Started 10 ms late, the measured time would land past the next refresh: it is
    // rounded to the nearer one of the two.
    EXPECT_EQ(frame_clock_lead_usec(&clock, now + 10000), 2 * kRefresh60 - 10000);
}

TEST(FrameClock, DrawsForThePresentationNeverAheadNorBack) {
    struct Case {
        const char* what;
        std::vector<int64_t> leads;
    } cases[] = {
        {"steady", std::vector<int64_t>(40, 16000)},
        {"slowing down", {8000, 8000, 8000, 8000, 8000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000}},
        {"speeding up after slow frames",
         {60000, 60000, 60000, 60000, 60000, 60000, 60000, 60000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000,
          4000, 4000, 4000, 4000}},
        {"stalls in between", {15000, 15000, 15000, 180000, 15000, 15000, 170000, 15000, 15000, 15000}},
    };
    for (const Case& c : cases) {
        FrameRun run;
        frame_clock_init(&run.clock, kRate, 0);
        play(&run, c.leads);
        for (size_t i = 1; i < run.drawnFor.size(); ++i) {
            EXPECT_GE(run.drawnFor[i], run.drawnFor[i - 1]) << c.what << " frame " << i;
        }
        for (size_t i = 0; i < run.drawnFor.size(); ++i) {
            const uint64_t heardAtRead = i == 0 ? 0 : run.heardAtPresent[i - 1];
            EXPECT_LE(run.drawnFor[i], heardAtRead + frames_of(FRAME_CLOCK_MAX_LEAD_USEC)) << c.what << " frame " << i;
        }
    }
    // Steady frames are drawn for exactly the moment they are seen, once the clock has
    // seen a few.
    FrameRun steady;
    frame_clock_init(&steady.clock, kRate, 0);
    play(&steady, std::vector<int64_t>(10, 16000));
    for (size_t i = 2; i < steady.drawnFor.size(); ++i) {
        EXPECT_NEAR((double)steady.drawnFor[i], (double)steady.heardAtPresent[i], 1.0) << i;
    }
}

TEST(FrameClock, NoLeadWhileTheSoundStands) {
    FrameClock clock;
    frame_clock_init(&clock, kRate, 0);
    int64_t now = 0;
    // The sound has not started: the heard frame stays 0 however long the frames take.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frame_clock_frame_for(&clock, 0, now), 0u) << i;
        now += 20000;
        frame_clock_presented(&clock, now);
    }
    // It starts: frames are drawn ahead of it by the measured time.
    EXPECT_EQ(frame_clock_frame_for(&clock, 100, now), 100u + frames_of(20000));
    now += 20000;
    frame_clock_presented(&clock, now);
    // It runs dry: the frame holds where it was, never back to the heard one.
    const uint64_t held = frame_clock_frame_for(&clock, 100, now);
    EXPECT_EQ(held, 100u + frames_of(20000));
}

// Pacing starts only once a presentation came clearly sooner than a refresh after the
// one before, and then waits so that the next frame is presented one refresh after
// the last: never when the frame would be late anyway, never without a refresh.
TEST(FrameClock, PacesOnlyWherePresentationDoesNotWaitForTheRefresh) {
    struct Case {
        const char* what;
        int64_t refresh;
        std::vector<int64_t> leads;  // each frame starts at the last presentation
        int64_t sinceLastPresent;    // when the next frame would start
        int64_t wait;
    } cases[] = {
        {"frames a refresh apart: the display holds them", kRefresh60, {16667, 16667, 16667, 16667}, 0, 0},
        {"slower than the refresh", kRefresh60, {20000, 25000, 20000}, 0, 0},
        {"only just under the refresh (within the slack)", kRefresh60, {14000, 14000, 14000}, 0, 0},
        {"4 ms frames: wait to one refresh after the last", kRefresh60, {4000, 4000, 4000}, 0, 16667 - 4000},
        {"later start waits less", kRefresh60, {4000, 4000, 4000}, 5000, 16667 - 4000 - 5000},
        {"would be late anyway", kRefresh60, {4000, 4000, 4000}, 13000, 0},
        {"no refresh known", 0, {4000, 4000, 4000}, 0, 0},
        {"once seen, kept after slower frames", kRefresh60, {4000, 16667, 10000, 10000, 10000}, 0, 16667 - 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRun run;
        frame_clock_init(&run.clock, kRate, c.refresh);
        play(&run, c.leads);
        EXPECT_EQ(frame_clock_pace_usec(&run.clock, run.now + c.sinceLastPresent), c.wait);
    }
}
