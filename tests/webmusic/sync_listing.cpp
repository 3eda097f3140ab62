/*
 * Plays a module offline through the modplayer calls one frame at a time and writes a text listing
 * of row starts, sync effects and the end, and separately records what the player returns for
 * calls at the edges of its contract. Two sync procedures on effect values 0 and 1 share
 * file-level state with the render loop: the first keeps the position, the second prints it with
 * the loop's frame count. Because that state is global, only one listing can be written at a time.
 */
#include "tests/webmusic/sync_listing.h"

#include "platform/music/modplayer.h"

#include <stdio.h>

namespace {

// Half rows: the position's fraction is compared too.
enum : uint32_t { RATE = 44100, MAX_FRAMES = 30u * 60u * RATE, POSITION_SCALE = 2 };

FILE* g_out;
// Frames rendered so far; the loop advances it before each render so syncs fired during that
// render print the new count.
uint64_t g_frame;
// The last position handed to the user-0 procedure; printed as order from the low 16 bits and row
// from the high 16 bits.
uint32_t g_where;

// The player calls the procedures of one sync effect in the order they were
// installed: first the row's position, then the effect's x.
void on_sync(uint32_t handle, uint32_t data, uint32_t user)
{
    (void)handle;
    // Relies on the player calling user 0 before user 1 for the same effect, so the position is
    // stored before it is printed.
    if (user == 0)
        g_where = data;
    else
        fprintf(g_out, "sync %llu %u %u %u\n", (unsigned long long)g_frame, g_where & 0xFFFF, g_where >> 16, data);
}

}  // namespace

int sync_listing_write(const uint8_t* bytes, uint32_t size, const char* path)
{
    g_out = fopen(path, "w");
    if (!g_out)
        return 0;
    g_frame = 0;
    // The chain stops at the first failing call and leaves ok false; the syncs are installed after
    // the load and the scale.
    bool ok = modplayer_init_offline(RATE) && modplayer_load(bytes, size, 0) &&
              modplayer_set_position_scaler(POSITION_SCALE) &&
              modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 0, on_sync, 0) &&
              modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, on_sync, 1);
    ModplayerInfo info = {};
    if (ok && modplayer_get_info(&info)) {
        fprintf(g_out, "info %u %u %u %u\n", info.orderCount, info.channelCount, info.instrumentCount,
                info.syncEffectCount);
        fprintf(g_out, "orders");
        // Runs to orderCount inclusive, so the list ends with the player's answer for one past the
        // last order.
        for (uint32_t order = 0; order <= info.orderCount; order++)
            fprintf(g_out, " %u", modplayer_get_order_rows(order));
        fprintf(g_out, "\n");
    }
    ok = ok && modplayer_play(0, 0, 1);
    // No real position equals this value, so the first position read is always printed.
    uint32_t last = MODPLAYER_NO_POSITION;
    int16_t sample[2];
    // Stops on a failed render, when the player says it is no longer active, or after 30 * 60 *
    // 44100 = 79,380,000 frames, thirty minutes at this rate.
    while (ok && g_frame < MAX_FRAMES && modplayer_is_active()) {
        uint32_t position = modplayer_get_position();
        // The high 16 bits count half rows because of the position scale of 2.
        if (position != last)
            fprintf(g_out, "row %llu %u %u\n", (unsigned long long)g_frame, position & 0xFFFF, position >> 16);
        last = position;
        g_frame++;  // the syncs this render fires belong to the frame after it
        // One stereo frame per render; anything but 1 frame back ends the loop.
        ok = modplayer_render(sample, 1) == 1;
    }
    // The end line is written even when loading or rendering failed, so a short listing still ends
    // cleanly.
    fprintf(g_out, "end %llu\n", (unsigned long long)g_frame);
    modplayer_shutdown();
    bool closed = fclose(g_out) == 0;
    g_out = nullptr;
    // Succeeds only when every step worked and the file closed.
    return closed && ok;
}

int sync_listing_contract(const uint8_t* bytes, uint32_t size, const char* path)
{
    FILE* out = fopen(path, "w");
    if (!out)
        return 0;
    // Only the first eight bytes are set, the rest are zero: a few bytes that are not a whole
    // module.
    const uint8_t garbage[64] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd'};
    // Room for 4 stereo frames, the most any render call here asks for.
    int16_t frames[8] = {};
    // Each entry's value comes from a call made in the initializer, and braced initializers are
    // evaluated in order, so every call sees the player state the calls listed before it left.
    struct Case {
        const char* what;
        long long value;
    };
    // Before anything is initialised, then offline with and without a module.
    const Case before[] = {
        {"position without a player", (long long)modplayer_get_position()},
        {"active without a player", modplayer_is_active()},
        {"load without a player", (long long)modplayer_load(bytes, size, 0)},
        {"render without a player", modplayer_render(frames, 4)},
        {"frequency below the range", modplayer_init_offline(3999)},
        {"frequency above the range", modplayer_init_offline(49171)},
        {"offline init", modplayer_init_offline(RATE)},
        {"a second init", modplayer_init_offline(RATE)},
        {"scale without a module", modplayer_set_position_scaler(4)},
        {"play without a module", modplayer_play(0, 0, 1)},
        {"render without a module", modplayer_render(frames, 4)},
        {"no bytes", (long long)modplayer_load(nullptr, 10, 0)},
        {"garbage", (long long)modplayer_load(garbage, sizeof garbage, 0)},
        {"a truncated module", (long long)modplayer_load(bytes, size / 3, 0)},
        {"the module", (long long)modplayer_load(bytes, size, MODPLAYER_LOAD_INTERPOLATE)},
        {"scale 0", modplayer_set_position_scaler(0)},
        {"a null sync procedure", (long long)modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, nullptr, 0)},
        {"an unknown sync type", (long long)modplayer_set_sync(MODPLAYER_SYNC_EFFECT + 1, 1, on_sync, 0)},
        {"position before play", (long long)modplayer_get_position()},
        {"active before play", modplayer_is_active()},
        {"render before play", modplayer_render(frames, 4)},
        {"play past the last order", modplayer_play(0xFFFF, 0, 1)},
        {"play past the last row of order 1", modplayer_play(1 | (200u << 16), 0, 1)},
        {"position after a failed play", (long long)modplayer_get_position()},
        {"play at the last row of order 1", modplayer_play(1 | (127u << 16), 0, 1)},
        {"play at order 1, row 3", modplayer_play(1 | (3u << 16), 0, 1)},
        {"position there", (long long)modplayer_get_position()},
        {"render no frames", modplayer_render(nullptr, 0)},
        {"render into nothing", modplayer_render(nullptr, 4)},
        {"output name", (long long)modplayer_get_output_name()[0]},
        {"latency offline", (long long)modplayer_get_latency_frames()},
    };
    for (const Case& c : before)
        fprintf(out, "%s: %lld\n", c.what, c.value);
    // Freeing the module ends the offline player's module; the position after it is listed too.
    modplayer_free_module();
    fprintf(out, "position after free: %lld\n", (long long)modplayer_get_position());
    modplayer_shutdown();
    // A second shutdown in a row checks that shutting down twice is harmless.
    modplayer_shutdown();
    // The player must be able to start again after a shutdown.
    fprintf(out, "init after shutdown: %d\n", modplayer_init_offline(RATE));
    modplayer_shutdown();
    return fclose(out) == 0;
}
