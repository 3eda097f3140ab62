/*
 * Polls the player's position about every 2 ms until playback stops or limitSeconds pass, and sums
 * up how that clock moved. Each read becomes a row count compared with the previous one, counting
 * backward steps and rows beyond what the elapsed time explains. It also keeps the largest latency
 * and flags any heard frames ahead of handed-out frames.
 */
#include "tests/music/clock_watch.h"

#include "platform/music/modplayer.h"

#include <time.h>

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

ClockWatch clock_watch(uint32_t rowsPerOrder, double rowsPerSecond, double limitSeconds)
{
    ClockWatch watch = {};
    double started = now_seconds();
    double lastTime = 0, lastRows = 0;
    while (now_seconds() - started < limitSeconds) {
        if (!modplayer_is_active()) {
            watch.ended = 1;
            break;
        }
        double time = now_seconds();
        uint32_t position = modplayer_get_position();
        // The low 16 bits are the order and the high 16 bits rows times 256. Order 1 with 4224 on
        // top and 24 rows per order gives 24 + 16.5 = 40.5 rows.
        double rows = (double)(position & 0xFFFF) * rowsPerOrder + (double)(position >> 16) / 256.0;
        if (watch.reads > 0) {
            if (rows < lastRows)
                watch.backwards++;
            double jump = rows - lastRows - (time - lastTime) * rowsPerSecond;
            if (jump > watch.largestJump)
                watch.largestJump = jump;
        }
        lastTime = time;
        lastRows = rows;
        watch.lastPosition = position;
        watch.reads++;
        uint32_t latency = modplayer_get_latency_frames();
        if (latency > watch.latencyFrames)
            watch.latencyFrames = latency;
        ModplayerStreamState state;
        if (modplayer_get_stream_state(&state) && state.heardFrames > state.handedOutFrames)
            watch.heardPastHandedOut = 1;
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    return watch;
}
