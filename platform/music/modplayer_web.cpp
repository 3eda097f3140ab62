// The module player in a web page: the page's PlenivarMusic (web/music.js)
// plays the module with libopenmpt, live through an AudioWorklet or offline on
// the page's thread, and keeps the clock; this side keeps the sync procedures
// and calls them, on the thread that reads the clock, as the native player does.
#include "platform/music/modplayer.h"

#include <emscripten.h>

#include <string.h>

// clang-format off
EM_JS(int, web_music_init, (int mode, uint32_t frequency), {
    if (typeof PlenivarMusic === 'undefined')
        return 0;
    return PlenivarMusic.init(mode, frequency) | 0;
});

EM_JS(int, web_music_load, (const uint8_t* data, uint32_t size, int interpolate), {
    return PlenivarMusic.load(HEAPU8.subarray(data, data + size), interpolate) | 0;
});

// out: order count, channel count, instrument count, sync effect count.
EM_JS(int, web_music_info, (uint32_t* out), {
    var info = PlenivarMusic.info();
    if (!info)
        return 0;
    HEAPU32[(out >> 2) + 0] = info.orderCount;
    HEAPU32[(out >> 2) + 1] = info.channelCount;
    HEAPU32[(out >> 2) + 2] = info.instrumentCount;
    HEAPU32[(out >> 2) + 3] = info.syncEffectCount;
    return 1;
});

EM_JS(uint32_t, web_music_order_rows, (uint32_t order), {
    var info = PlenivarMusic.info();
    if (!info || order >= info.orderRows.length)
        return 0;
    return info.orderRows[order] | 0;
});

EM_JS(int, web_music_play, (uint32_t order, uint32_t row), {
    return PlenivarMusic.play(order, row) | 0;
});

EM_JS(uint32_t, web_music_position, (uint32_t scale), {
    return PlenivarMusic.position(scale) | 0;
});

EM_JS(int, web_music_is_active, (void), {
    return PlenivarMusic.isActive() | 0;
});

// The next sync heard: its row's position word and its x. 0 when none waits.
EM_JS(int, web_music_take_sync, (uint32_t* where, uint32_t* x), {
    var sync = PlenivarMusic.takeSync();
    if (!sync)
        return 0;
    HEAPU32[where >> 2] = (sync.order | (sync.row << 16)) >>> 0;
    HEAPU32[x >> 2] = sync.x;
    return 1;
});

EM_JS(int, web_music_render, (int16_t* out, uint32_t frames), {
    return PlenivarMusic.renderOffline(HEAP16.subarray(out >> 1, (out >> 1) + frames * 2), frames) | 0;
});

EM_JS(uint32_t, web_music_latency_frames, (void), {
    return PlenivarMusic.latencyFrames() | 0;
});

// out: frames rendered, frames heard, reports from the renderer.
EM_JS(int, web_music_stream_state, (double* out), {
    var stream = PlenivarMusic.streamState();
    if (!stream)
        return 0;
    HEAPF64[(out >> 3) + 0] = stream.rendered;
    HEAPF64[(out >> 3) + 1] = stream.heard;
    HEAPF64[(out >> 3) + 2] = stream.reports;
    return 1;
});

EM_JS(void, web_music_free_module, (void), {
    PlenivarMusic.freeModule();
});

EM_JS(void, web_music_shutdown, (void), {
    PlenivarMusic.shutdown();
});
// clang-format on

namespace {

enum {
    MODPLAYER_MAX_SYNCS = 16,
    MODPLAYER_MIN_FREQUENCY = 4000,
    MODPLAYER_MAX_FREQUENCY = 49170,
};

// The page's PlenivarMusic.init modes.
enum { WEB_MODE_NONE = 0, WEB_MODE_LIVE = 1, WEB_MODE_OFFLINE = 2 };

struct ModplayerSync {
    uint32_t param;
    ModplayerSyncProc proc;
    uint32_t user;
};

struct WebPlayer {
    int mode;
    int loaded;
    int playing;
    uint32_t scale;
    ModplayerSync syncs[MODPLAYER_MAX_SYNCS];
    uint32_t syncCount;
};

WebPlayer g_web;

int frequency_valid(uint32_t frequency)
{
    return frequency >= MODPLAYER_MIN_FREQUENCY && frequency <= MODPLAYER_MAX_FREQUENCY;
}

// Calls every sync procedure for each sync the page has heard, in the order
// heard; a procedure may call back into the player.
void fire_heard_syncs(void)
{
    uint32_t where = 0;
    uint32_t x = 0;
    while (g_web.loaded && web_music_take_sync(&where, &x)) {
        ModplayerSync syncs[MODPLAYER_MAX_SYNCS];
        uint32_t count = g_web.syncCount;
        memcpy(syncs, g_web.syncs, sizeof(syncs));
        for (uint32_t s = 0; s < count; s++)
            syncs[s].proc(s + 1, syncs[s].param == 1 ? x : where, syncs[s].user);
    }
}

}  // namespace

int modplayer_init(int device, uint32_t frequency, uint32_t flags)
{
    (void)flags;
    // A page has one output, the browser's.
    if (g_web.mode != WEB_MODE_NONE || device != -1 || !frequency_valid(frequency))
        return 0;
    if (!web_music_init(WEB_MODE_LIVE, frequency))
        return 0;
    g_web.mode = WEB_MODE_LIVE;
    g_web.scale = 1;
    return 1;
}

int modplayer_init_offline(uint32_t frequency)
{
    if (g_web.mode != WEB_MODE_NONE || !frequency_valid(frequency))
        return 0;
    if (!web_music_init(WEB_MODE_OFFLINE, frequency))
        return 0;
    g_web.mode = WEB_MODE_OFFLINE;
    g_web.scale = 1;
    return 1;
}

uint32_t modplayer_load(const void* data, uint32_t size, uint32_t flags)
{
    if (g_web.mode == WEB_MODE_NONE || !data)
        return 0;
    modplayer_free_module();
    if (!web_music_load((const uint8_t*)data, size, (flags & MODPLAYER_LOAD_INTERPOLATE) != 0))
        return 0;
    g_web.loaded = 1;
    g_web.playing = 0;
    g_web.scale = 1;
    g_web.syncCount = 0;
    return 1;
}

int modplayer_set_position_scaler(uint32_t scale)
{
    if (!g_web.loaded || scale == 0)
        return 0;
    g_web.scale = scale;
    return 1;
}

uint32_t modplayer_set_sync(uint32_t type, uint32_t param, ModplayerSyncProc proc, uint32_t user)
{
    if (!g_web.loaded || type != MODPLAYER_SYNC_EFFECT || !proc || g_web.syncCount == MODPLAYER_MAX_SYNCS)
        return 0;
    ModplayerSync* sync = &g_web.syncs[g_web.syncCount++];
    sync->param = param;
    sync->proc = proc;
    sync->user = user;
    return g_web.syncCount;
}

int modplayer_play(uint32_t position, uint32_t flags, int reset)
{
    (void)flags;
    (void)reset;
    if (!g_web.loaded)
        return 0;
    g_web.playing = web_music_play(position & 0xFFFF, position >> 16);
    return g_web.playing;
}

uint32_t modplayer_get_position(void)
{
    if (!g_web.loaded || !g_web.playing)
        return MODPLAYER_NO_POSITION;
    uint32_t position = web_music_position(g_web.scale);
    fire_heard_syncs();
    return position;
}

// The page's player reports positions, not stream frames: no frame is counted, so a
// frame loop that draws ahead of the heard frame draws for the heard position.
uint64_t modplayer_get_heard_frame(void)
{
    if (g_web.loaded && g_web.playing)
        fire_heard_syncs();
    return 0;
}

uint32_t modplayer_get_position_at(uint64_t frame)
{
    (void)frame;
    return modplayer_get_position();
}

int modplayer_is_active(void)
{
    if (!g_web.loaded || !g_web.playing)
        return 0;
    int active = web_music_is_active();
    fire_heard_syncs();
    return active;
}

int modplayer_render(int16_t* stereoOut, uint32_t frames)
{
    if (g_web.mode != WEB_MODE_OFFLINE || (!stereoOut && frames))
        return 0;
    if (frames == 0)
        return 1;
    if (!g_web.loaded) {
        memset(stereoOut, 0, (size_t)frames * 4);
        return 1;
    }
    if (!web_music_render(stereoOut, frames))
        return 0;
    if (g_web.playing)
        fire_heard_syncs();
    return 1;
}

int modplayer_get_info(ModplayerInfo* info)
{
    if (!g_web.loaded || !info)
        return 0;
    uint32_t values[4] = {0, 0, 0, 0};
    if (!web_music_info(values))
        return 0;
    info->orderCount = values[0];
    info->channelCount = values[1];
    info->instrumentCount = values[2];
    info->syncEffectCount = values[3];
    info->lengthMs = 0;  // not known to the page's player
    return 1;
}

uint32_t modplayer_get_order_rows(uint32_t order)
{
    if (!g_web.loaded)
        return 0;
    return web_music_order_rows(order);
}

uint32_t modplayer_get_latency_frames(void)
{
    if (g_web.mode != WEB_MODE_LIVE)
        return 0;
    return web_music_latency_frames();
}

const char* modplayer_get_output_name(void)
{
    if (g_web.mode == WEB_MODE_OFFLINE)
        return "offline";
    if (g_web.mode == WEB_MODE_LIVE)
        return "webaudio";
    return "";
}

int modplayer_get_stream_state(ModplayerStreamState* state)
{
    if (!g_web.loaded || !state)
        return 0;
    double values[3] = {0, 0, 0};
    memset(state, 0, sizeof(*state));
    if (!web_music_stream_state(values))
        return 1;  // loaded, not yet played: nothing out
    // What the worklet reports rendered is both mixed and handed to the device.
    state->mixedFrames = (uint64_t)values[0];
    state->handedOutFrames = (uint64_t)values[0];
    state->heardFrames = (uint64_t)values[1];
    state->callbacks = (uint64_t)values[2];
    return 1;
}

void modplayer_free_module(void)
{
    if (!g_web.loaded)
        return;
    web_music_free_module();
    g_web.loaded = 0;
    g_web.playing = 0;
    g_web.syncCount = 0;
}

void modplayer_shutdown(void)
{
    if (g_web.mode == WEB_MODE_NONE)
        return;
    modplayer_free_module();
    web_music_shutdown();
    g_web.mode = WEB_MODE_NONE;
    g_web.scale = 1;
}
