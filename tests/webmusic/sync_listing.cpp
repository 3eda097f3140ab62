#include "tests/webmusic/sync_listing.h"

#include "platform/music/modplayer.h"

#include <stdio.h>

namespace {

enum : uint32_t { RATE = 44100, MAX_FRAMES = 30u * 60u * RATE };

FILE* g_out;
uint64_t g_frame;
uint32_t g_where;

// The player calls the procedures of one sync effect in the order they were
// installed: first the row's position, then the effect's x.
void on_sync(uint32_t handle, uint32_t data, uint32_t user)
{
    (void)handle;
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
    bool ok = modplayer_init_offline(RATE) && modplayer_load(bytes, size, 0) &&
              modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 0, on_sync, 0) &&
              modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, on_sync, 1) && modplayer_play(0, 0, 1);
    uint32_t last = MODPLAYER_NO_POSITION;
    int16_t sample[2];
    while (ok && g_frame < MAX_FRAMES && modplayer_is_active()) {
        uint32_t position = modplayer_get_position();
        if (position != last)
            fprintf(g_out, "row %llu %u %u\n", (unsigned long long)g_frame, position & 0xFFFF, position >> 16);
        last = position;
        g_frame++;  // the syncs this render fires belong to the frame after it
        ok = modplayer_render(sample, 1) == 1;
    }
    fprintf(g_out, "end %llu\n", (unsigned long long)g_frame);
    modplayer_shutdown();
    bool closed = fclose(g_out) == 0;
    g_out = nullptr;
    return closed && ok;
}
