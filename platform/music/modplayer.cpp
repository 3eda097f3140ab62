/*
 * Plays XM modules through libxmp into a ring of 16-bit stereo frames, heard either through an
 * audio device (a PulseAudio server directly, or SDL audio) or rendered offline by the caller.
 * Loading records where every XM extended sync effect sits by pattern and row, then clears those
 * effects from the tracks. stream_pull hands frames to the output and mixes one tick at a time on
 * demand; each mixed tick is logged with its start frame and song position, and the sync effects
 * of its row are queued as marks. Query calls take the device lock, estimate the frame being heard
 * with clock_heard, map it to an order and row through the tick log, and fire marks already heard,
 * calling the procedures outside the lock. The expected order is init (device or offline), load,
 * optional syncs and scaler, play, queries, then free_module and shutdown.
 */
#include "platform/music/modplayer.h"

#include "platform/music/modplayer_clock.h"
#include "platform/music/modplayer_pulse.h"

#include <SDL.h>
#include <xmp.h>

#include <stdlib.h>
#include <string.h>

enum {
    // Callback size requested from SDL; also the fallback when SDL reports zero samples.
    MODPLAYER_BUFFER_FRAMES = 1024,
    // Mixed audio waiting for the device: the rest of one tick plus the next.
    // The longest tick (49170 Hz at 20 BPM) is about 6150 frames.
    MODPLAYER_RING_FRAMES = 16384,
    // Rounds up the longest tick above. modplayer_get_position_at mixes ahead only while this much
    // room remains, so mix_tick never reaches its full-ring branch from there.
    MODPLAYER_LONGEST_TICK_FRAMES = 6200,
    // Only the last 512 mixed ticks can be placed by position_at.
    MODPLAYER_TICK_HISTORY = 512,
    // marks_push drops sync marks once this many wait unheard.
    MODPLAYER_MARK_QUEUE = 4096,
    // Sync handles run from 1 to 16, one past their slot index.
    MODPLAYER_MAX_SYNCS = 16,
    // Rows past 255 of a pattern are not scanned for syncs. A cell index is pattern * 256 + row.
    MODPLAYER_CELL_ROWS = 256,
    // Marks are copied out in batches of this size per lock hold.
    MODPLAYER_FIRE_BATCH = 64,
    // XM effect type 0x0E whose parameter's high nibble is 8 counts as a sync. The low nibble is
    // its x value.
    MODPLAYER_XM_EXTENDED = 0x0E,
    MODPLAYER_XM_SYNC_COMMAND = 0x8,
};

enum { MODPLAYER_MODE_NONE, MODPLAYER_MODE_DEVICE, MODPLAYER_MODE_OFFLINE };

// Where a device-mode player sends its sound: SDL's audio (any driver, with a
// modelled latency) or a PulseAudio server that reports where playback stands.
enum { MODPLAYER_OUTPUT_SDL, MODPLAYER_OUTPUT_PULSE };

// Compared without its terminator, so the first 17 bytes must match.
static const char MODPLAYER_XM_MAGIC[] = "Extended Module: ";

// One mixed tick: which frames of the output stream it fills and where in the
// song it stands.
struct ModplayerTick {
    // start counts frames from the start of playback, length is always at least 1, and speed is
    // clamped to at least 1.
    uint64_t start;
    uint32_t length;
    uint16_t order;
    uint16_t row;
    uint16_t tick;
    uint16_t speed;
};

// A sync effect that has been mixed and waits to be heard.
struct ModplayerMark {
    // start is the start frame of the tick that began the row, and x is the low nibble of the
    // effect parameter.
    uint64_t start;
    uint16_t order;
    uint16_t row;
    uint8_t x;
};

struct ModplayerSync {
    // param 1 makes the procedure receive x; any other value makes it receive order | row << 16.
    uint32_t type;
    uint32_t param;
    ModplayerSyncProc proc;
    uint32_t user;
};

// Static storage starts zeroed, so mode starts as MODPLAYER_MODE_NONE. In device mode the audio
// thread and the caller share this state, and the stream fields are touched only under
// player_lock.
static struct {
    int mode;
    int output;
    uint32_t frequency;
    SDL_AudioDeviceID device;
    uint32_t bufferFrames;
    uint32_t latencyFrames;
    xmp_context xmp;
    xmp_frame_info frameInfo;

    int loaded;
    int playing;
    int interpolate;
    // Passed to modplayer_clock_position. Reset to 1 by init and by load.
    uint32_t scale;
    // Packed as order in the low 16 bits and row in the high 16 bits, the same as modplayer_play's
    // position.
    uint32_t startPosition;

    // Sync effects of pattern p, row r: cellCount[p * 256 + r] of them, their
    // x values from syncX[cellFirst[p * 256 + r]] on.
    uint32_t cellTotal;
    uint8_t* cellCount;
    uint32_t* cellFirst;
    uint8_t* syncX;
    // Reported by modplayer_get_info.
    uint32_t syncEffectCount;
    ModplayerSync syncs[MODPLAYER_MAX_SYNCS];
    uint32_t syncCount;

    // The output stream, counted in frames from the start of playback.
    int16_t ring[MODPLAYER_RING_FRAMES * 2];
    // mixedFrames - handedOut never exceeds MODPLAYER_RING_FRAMES. Frame f lives in ring slot f %
    // MODPLAYER_RING_FRAMES.
    uint64_t mixedFrames;   // written into the ring by the mixer
    uint64_t handedOut;     // taken from the ring by the device or modplayer_render
    int ended;
    // Set to mixedFrames when the module ends. Playback counts as active until the heard clock
    // reaches it.
    uint64_t endFrame;
    ModplayerTick ticks[MODPLAYER_TICK_HISTORY];
    // tickNext is the next slot to write, and the newest tick sits at tickNext - 1.
    uint32_t tickNext;
    uint32_t tickCount;
    ModplayerMark marks[MODPLAYER_MARK_QUEUE];
    // markHead is the oldest waiting mark, and marks are queued in start order.
    uint32_t markHead;
    uint32_t markCount;

    // The clock: when the device last asked for audio and from which frame.
    int callbackSeen;
    // Counts pulls from both outputs.
    uint64_t callbacks;
    uint64_t callbackHandedOut;
    uint64_t callbackCounter;
    // The last value clock_heard returned. It keeps clock_heard monotonic.
    uint64_t heard;
} g_player;

// False in offline and uninitialised modes, so player_lock and player_unlock do nothing there.
static int output_is(int output)
{
    return g_player.mode == MODPLAYER_MODE_DEVICE && g_player.output == output;
}

static void player_lock(void)
{
    if (output_is(MODPLAYER_OUTPUT_SDL))
        SDL_LockAudioDevice(g_player.device);
    else if (output_is(MODPLAYER_OUTPUT_PULSE))
        modplayer_pulse_lock();
}

static void player_unlock(void)
{
    if (output_is(MODPLAYER_OUTPUT_SDL))
        SDL_UnlockAudioDevice(g_player.device);
    else if (output_is(MODPLAYER_OUTPUT_PULSE))
        modplayer_pulse_unlock();
}

// Ring contents stay as they are: positions restart at 0 and mixing overwrites the slots before
// they are read.
static void stream_reset(void)
{
    g_player.mixedFrames = 0;
    g_player.handedOut = 0;
    g_player.ended = 0;
    g_player.endFrame = 0;
    g_player.tickNext = 0;
    g_player.tickCount = 0;
    g_player.markHead = 0;
    g_player.markCount = 0;
    g_player.callbackSeen = 0;
    g_player.callbacks = 0;
    g_player.callbackHandedOut = 0;
    g_player.callbackCounter = 0;
    g_player.heard = 0;
}

static void stream_end(void)
{
    g_player.ended = 1;
    g_player.endFrame = g_player.mixedFrames;
}

// Records the sync effects of the row a tick starts, to fire once it is heard.
static void marks_push(uint64_t start, int pattern, int row, int order)
{
    // Negative or out-of-table pattern and row values come from libxmp positions without a scanned
    // cell, and they queue nothing.
    if (pattern < 0 || row < 0 || row >= MODPLAYER_CELL_ROWS)
        return;
    // For example, pattern 2, row 5 gives cell 2 * 256 + 5 = 517.
    uint32_t cell = (uint32_t)pattern * MODPLAYER_CELL_ROWS + (uint32_t)row;
    if (cell >= g_player.cellTotal)
        return;
    for (uint32_t i = 0; i < g_player.cellCount[cell]; i++) {
        if (g_player.markCount == MODPLAYER_MARK_QUEUE)
            return;  // thousands of unheard syncs: nobody reads the clock
        // The tail of the circular queue, one past the newest mark.
        uint32_t slot = (g_player.markHead + g_player.markCount) % MODPLAYER_MARK_QUEUE;
        ModplayerMark* mark = &g_player.marks[slot];
        mark->start = start;
        mark->order = (uint16_t)order;
        mark->row = (uint16_t)row;
        mark->x = g_player.syncX[g_player.cellFirst[cell] + i];
        g_player.markCount++;
    }
}

static uint32_t ring_fill(void)
{
    // The subtraction fits 32 bits because the fill never exceeds the ring size.
    return (uint32_t)(g_player.mixedFrames - g_player.handedOut);
}

// Mixes one tick into the ring. 0 when nothing more comes: the module ended
// (now or before), playback is stopped or the ring has no room.
static int mix_tick(void)
{
    if (!g_player.playing || g_player.ended)
        return 0;
    if (xmp_play_frame(g_player.xmp) != 0) {
        stream_end();
        return 0;
    }
    xmp_frame_info* info = &g_player.frameInfo;
    xmp_get_frame_info(g_player.xmp, info);
    // buffer_size is in bytes and a stereo 16-bit frame is 4 bytes, so 4096 bytes give 1024
    // frames.
    uint32_t frames = info->buffer_size > 0 ? (uint32_t)info->buffer_size / 4 : 0;
    // The first loop back is the end of the show's music.
    if (info->loop_count > 0 || frames == 0) {
        stream_end();
        return 0;
    }
    if (frames > MODPLAYER_RING_FRAMES - ring_fill()) {
        stream_end();  // cannot happen with the ring sized for the longest tick
        return 0;
    }

    ModplayerTick* tick = &g_player.ticks[g_player.tickNext];
    tick->start = g_player.mixedFrames;
    tick->length = frames;
    // info->pos is the order, and info->frame is the tick within the row.
    tick->order = (uint16_t)info->pos;
    tick->row = (uint16_t)info->row;
    tick->tick = (uint16_t)info->frame;
    tick->speed = (uint16_t)(info->speed > 0 ? info->speed : 1);
    // Once 512 ticks are logged, the oldest is overwritten.
    g_player.tickNext = (g_player.tickNext + 1) % MODPLAYER_TICK_HISTORY;
    if (g_player.tickCount < MODPLAYER_TICK_HISTORY)
        g_player.tickCount++;
    // Only a row's first tick queues marks, so each row's syncs queue once per pass over it.
    if (info->frame == 0)
        marks_push(tick->start, info->pattern, info->row, info->pos);

    const int16_t* source = (const int16_t*)info->buffer;
    uint32_t at = (uint32_t)(g_player.mixedFrames % MODPLAYER_RING_FRAMES);
    // Splits the copy at the ring's end. For example, at 16000 with 1000 frames, 384 frames go to
    // the tail and 616 go to the start.
    uint32_t first = frames < MODPLAYER_RING_FRAMES - at ? frames : MODPLAYER_RING_FRAMES - at;
    memcpy(&g_player.ring[at * 2], source, (size_t)first * 4);
    if (first < frames)
        memcpy(&g_player.ring[0], source + first * 2, (size_t)(frames - first) * 4);
    g_player.mixedFrames += frames;
    return 1;
}

// Hands out the next frames of the stream, mixing as needed; silence once
// the music has ended or before it plays.
static void stream_pull(int16_t* out, uint32_t frames)
{
    uint32_t done = 0;
    while (done < frames) {
        // Mixes only when the ring is empty. A mixing failure stops the loop and the rest is
        // silence.
        if (ring_fill() == 0 && !mix_tick())
            break;
        uint32_t at = (uint32_t)(g_player.handedOut % MODPLAYER_RING_FRAMES);
        uint32_t count = ring_fill();
        // Copies only the contiguous part up to the ring's end. The loop picks up the wrapped
        // remainder.
        if (count > MODPLAYER_RING_FRAMES - at)
            count = MODPLAYER_RING_FRAMES - at;
        if (count > frames - done)
            count = frames - done;
        memcpy(out + (size_t)done * 2, &g_player.ring[at * 2], (size_t)count * 4);
        g_player.handedOut += count;
        done += count;
    }
    if (done < frames) {
        memset(out + (size_t)done * 2, 0, (size_t)(frames - done) * 4);
        // While playing, the silence still advances handedOut, so the heard clock keeps moving
        // past endFrame and modplayer_is_active can turn false.
        if (g_player.playing)
            g_player.handedOut += frames - done;
    }
}

static void modplayer_audio_callback(void* user, Uint8* stream, int length)
{
    (void)user;
    // Snapshots where this buffer starts in the stream, and when, before pulling, so clock_heard
    // can extrapolate from the buffer's first frame.
    g_player.callbackHandedOut = g_player.handedOut;
    g_player.callbackCounter = SDL_GetPerformanceCounter();
    g_player.callbackSeen = 1;
    g_player.callbacks++;
    // length is in bytes, 4 per frame.
    stream_pull((int16_t*)stream, (uint32_t)length / 4);
}

static void modplayer_pulse_pull(int16_t* out, uint32_t frames)
{
    // Keeps no timestamp, because clock_heard asks the PulseAudio server directly for this output.
    g_player.callbacks++;
    stream_pull(out, frames);
}

// The frame being heard now. Never moves backwards between two reads.
static uint64_t clock_heard(void)
{
    // Callers in device mode hold the lock. Before any SDL callback the heard frame stays 0.
    uint64_t heard = 0;
    if (g_player.mode == MODPLAYER_MODE_OFFLINE) {
        heard = g_player.handedOut;
    } else if (output_is(MODPLAYER_OUTPUT_PULSE)) {
        // The server's own account of what leaves the sink now.
        heard = modplayer_pulse_heard_frame();
        // The server's figure is capped at what has actually been handed out.
        if (heard > g_player.handedOut)
            heard = g_player.handedOut;
    } else if (g_player.callbackSeen) {
        uint64_t ticks = SDL_GetPerformanceCounter() - g_player.callbackCounter;
        // Converts performance-counter ticks to frames. For example, 10 ms at 48000 Hz gives 480
        // frames.
        uint64_t elapsed = ticks * g_player.frequency / SDL_GetPerformanceFrequency();
        heard = modplayer_clock_heard(g_player.callbackHandedOut, g_player.latencyFrames,
                                      g_player.bufferFrames, elapsed);
    }
    if (heard < g_player.heard)
        heard = g_player.heard;
    g_player.heard = heard;
    // The tick holding this frame must be mixed to know its row and syncs.
    while (!g_player.ended && g_player.mixedFrames <= heard && mix_tick()) {
    }
    return heard;
}

static uint32_t position_at(uint64_t frame)
{
    // Walks from newest to oldest and takes the first tick starting at or before frame. If every
    // tick starts later, it takes the oldest. For example, with ticks at 0, 960 and 1920, frame
    // 1000 matches the tick at 960 with offset 40.
    for (uint32_t i = 0; i < g_player.tickCount; i++) {
        uint32_t slot = (g_player.tickNext + MODPLAYER_TICK_HISTORY - 1 - i) % MODPLAYER_TICK_HISTORY;
        const ModplayerTick* tick = &g_player.ticks[slot];
        if (tick->start > frame && i + 1 < g_player.tickCount)
            continue;
        uint64_t offset = frame > tick->start ? frame - tick->start : 0;
        // length is at least 1 because mix_tick ends the stream rather than log an empty tick.
        if (offset >= tick->length)
            offset = tick->length - 1;  // after the end: hold the last frame
        return modplayer_clock_position(tick->order, tick->row, tick->tick, tick->speed, (uint32_t)offset,
                                        tick->length, g_player.scale);
    }
    // No tick is mixed yet, so the reported position is where play started.
    uint32_t order = g_player.startPosition & 0xFFFF;
    uint32_t row = g_player.startPosition >> 16;
    return modplayer_clock_position(order, row, 0, 1, 0, 1, g_player.scale);
}

// Calls the sync procedures for every sync effect heard by 'heard', outside
// the device lock so a procedure may call back into the player.
static void fire_heard_marks(uint64_t heard, int locked)
{
    // When locked is 1 the caller already holds the lock. Every path unlocks before returning, so
    // callers that pass 1 never unlock themselves.
    for (;;) {
        ModplayerMark batch[MODPLAYER_FIRE_BATCH];
        uint32_t count = 0;
        if (!locked)
            player_lock();
        while (count < MODPLAYER_FIRE_BATCH && g_player.markCount > 0 &&
               g_player.marks[g_player.markHead].start <= heard) {
            batch[count++] = g_player.marks[g_player.markHead];
            g_player.markHead = (g_player.markHead + 1) % MODPLAYER_MARK_QUEUE;
            g_player.markCount--;
        }
        ModplayerSync syncs[MODPLAYER_MAX_SYNCS];
        uint32_t syncCount = g_player.syncCount;
        // Copies the procedures so one of them may add syncs or call other player functions
        // without the loop's data changing.
        memcpy(syncs, g_player.syncs, sizeof(syncs));
        player_unlock();
        locked = 0;
        if (count == 0)
            return;
        for (uint32_t m = 0; m < count; m++) {
            for (uint32_t s = 0; s < syncCount; s++) {
                // For example, order 3, row 12 gives 0x000C0003.
                uint32_t data = syncs[s].param == 1 ? batch[m].x : (uint32_t)batch[m].order | ((uint32_t)batch[m].row << 16);
                // s + 1 is the handle modplayer_set_sync returned for this entry.
                syncs[s].proc(s + 1, data, syncs[s].user);
            }
        }
    }
}

static int frequency_valid(uint32_t frequency)
{
    // The sample-rate range libxmp accepts.
    return frequency >= XMP_MIN_SRATE && frequency <= XMP_MAX_SRATE;
}

// The default output goes straight to a PulseAudio server when one answers and
// nobody picked one of SDL's drivers: SDL 2 cannot say how much sound is queued
// ahead of the speaker, the server can.
static int pulse_wanted(int device)
{
    const char* driver = getenv("SDL_AUDIODRIVER");
    // Device -1 means the default. An SDL_AUDIODRIVER that is set but empty counts as unset.
    return device == -1 && (!driver || !driver[0]);
}

static int init_pulse(uint32_t frequency)
{
    xmp_context xmp = xmp_create_context();
    if (!xmp)
        return 0;
    // If the server cannot be opened, the context is freed and modplayer_init falls back to SDL.
    if (!modplayer_pulse_open(frequency, modplayer_pulse_pull)) {
        xmp_free_context(xmp);
        return 0;
    }
    g_player.mode = MODPLAYER_MODE_DEVICE;
    g_player.output = MODPLAYER_OUTPUT_PULSE;
    g_player.frequency = frequency;
    g_player.bufferFrames = 0;
    g_player.latencyFrames = 0;
    g_player.xmp = xmp;
    g_player.scale = 1;
    return 1;
}

int modplayer_init(int device, uint32_t frequency, uint32_t flags)
{
    (void)flags;
    // The device must be -1 (default) or 1 and up, a 1-based index. flags is ignored.
    if (g_player.mode != MODPLAYER_MODE_NONE || !frequency_valid(frequency) || device == 0 || device < -1)
        return 0;
    if (pulse_wanted(device) && init_pulse(frequency))
        return 1;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    const char* name = nullptr;
    if (device >= 1) {
        // Device n maps to SDL playback device index n - 1.
        name = SDL_GetAudioDeviceName(device - 1, 0);
        if (!name) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = (int)frequency;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = MODPLAYER_BUFFER_FRAMES;
    want.callback = modplayer_audio_callback;
    SDL_AudioSpec have;
    SDL_zero(have);
    // No changes allowed: SDL converts if the hardware differs, so the stream
    // stays 16-bit stereo at our frequency and frame counts mean time.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    xmp_context xmp = xmp_create_context();
    if (!xmp) {
        SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    g_player.mode = MODPLAYER_MODE_DEVICE;
    g_player.output = MODPLAYER_OUTPUT_SDL;
    g_player.frequency = frequency;
    g_player.device = id;
    // Falls back to the requested size if SDL reports zero samples.
    g_player.bufferFrames = have.samples ? (uint32_t)have.samples : (uint32_t)MODPLAYER_BUFFER_FRAMES;
    // SDL's backends keep one buffer playing while the callback fills the
    // next, so what the callback hands out is heard two buffers later.
    g_player.latencyFrames = 2 * g_player.bufferFrames;
    g_player.xmp = xmp;
    g_player.scale = 1;
    return 1;
}

int modplayer_init_offline(uint32_t frequency)
{
    if (g_player.mode != MODPLAYER_MODE_NONE || !frequency_valid(frequency))
        return 0;
    // No output is opened. The caller pulls frames through modplayer_render.
    xmp_context xmp = xmp_create_context();
    if (!xmp)
        return 0;
    g_player.mode = MODPLAYER_MODE_OFFLINE;
    g_player.frequency = frequency;
    g_player.bufferFrames = 0;
    g_player.latencyFrames = 0;
    g_player.xmp = xmp;
    g_player.scale = 1;
    return 1;
}

static void syncs_forget_layout(void)
{
    free(g_player.cellCount);
    free(g_player.cellFirst);
    free(g_player.syncX);
    g_player.cellCount = nullptr;
    g_player.cellFirst = nullptr;
    g_player.syncX = nullptr;
    g_player.cellTotal = 0;
    g_player.syncEffectCount = 0;
}

static int event_is_sync(const xmp_event* event)
{
    return event->fxt == MODPLAYER_XM_EXTENDED && (event->fxp >> 4) == MODPLAYER_XM_SYNC_COMMAND;
}

static const xmp_event* module_event(const xmp_module* module, int pattern, int channel, int row)
{
    // Returns null when the pattern's channel maps to a track that is out of range or too short.
    int track = module->xxp[pattern]->index[channel];
    if (track < 0 || track >= module->trk || row >= module->xxt[track]->rows)
        return nullptr;
    return &module->xxt[track]->event[row];
}

// Notes where every sync effect sits, then takes them out of what plays. Two
// passes, because a track may be shared by several patterns.
static int syncs_take_out(xmp_module* module)
{
    g_player.cellTotal = (uint32_t)module->pat * MODPLAYER_CELL_ROWS;
    // Allocates at least 1 byte, so a null result always means failure even for a module without
    // patterns.
    g_player.cellCount = (uint8_t*)calloc(g_player.cellTotal ? g_player.cellTotal : 1, 1);
    g_player.cellFirst = (uint32_t*)calloc(g_player.cellTotal ? g_player.cellTotal : 1, sizeof(uint32_t));
    if (!g_player.cellCount || !g_player.cellFirst)
        return 0;
    uint32_t total = 0;
    for (int p = 0; p < module->pat; p++) {
        // Rows past 255 are not scanned.
        int rows = module->xxp[p]->rows < MODPLAYER_CELL_ROWS ? module->xxp[p]->rows : MODPLAYER_CELL_ROWS;
        for (int r = 0; r < rows; r++) {
            uint32_t cell = (uint32_t)p * MODPLAYER_CELL_ROWS + (uint32_t)r;
            // cellFirst is a running prefix sum. For example, a row holding 2 syncs at total 5
            // gets first 5, and the next row gets 7.
            g_player.cellFirst[cell] = total;
            for (int c = 0; c < module->chn; c++) {
                const xmp_event* event = module_event(module, p, c, r);
                if (event && event_is_sync(event)) {
                    g_player.cellCount[cell]++;
                    total++;
                }
            }
        }
    }
    g_player.syncX = (uint8_t*)calloc(total ? total : 1, 1);
    if (!g_player.syncX)
        return 0;
    for (int p = 0; p < module->pat; p++) {
        int rows = module->xxp[p]->rows < MODPLAYER_CELL_ROWS ? module->xxp[p]->rows : MODPLAYER_CELL_ROWS;
        for (int r = 0; r < rows; r++) {
            uint32_t cell = (uint32_t)p * MODPLAYER_CELL_ROWS + (uint32_t)r;
            uint32_t next = g_player.cellFirst[cell];
            for (int c = 0; c < module->chn; c++) {
                const xmp_event* event = module_event(module, p, c, r);
                if (event && event_is_sync(event))
                    g_player.syncX[next++] = event->fxp & 0x0F;
            }
        }
    }
    // Clears sync effects in every row of every track, including rows past those scanned.
    for (int t = 0; t < module->trk; t++) {
        for (int r = 0; r < module->xxt[t]->rows; r++) {
            xmp_event* event = &module->xxt[t]->event[r];
            if (event_is_sync(event)) {
                event->fxt = 0;
                event->fxp = 0;
            }
        }
    }
    g_player.syncEffectCount = total;
    return 1;
}

uint32_t modplayer_load(const void* data, uint32_t size, uint32_t flags)
{
    if (g_player.mode == MODPLAYER_MODE_NONE || !data)
        return 0;
    // The previous module goes first, so a failed load leaves nothing loaded.
    modplayer_free_module();
    // Only XM: libxmp would also take many formats without a signature, and
    // random bytes must not pass for a module.
    if (size < sizeof(MODPLAYER_XM_MAGIC) - 1 || memcmp(data, MODPLAYER_XM_MAGIC, sizeof(MODPLAYER_XM_MAGIC) - 1) != 0)
        return 0;
    if (xmp_load_module_from_memory(g_player.xmp, data, (long)size) != 0)
        return 0;
    xmp_module_info info;
    xmp_get_module_info(g_player.xmp, &info);
    // Partial sync tables are freed before the module is released.
    if (!info.mod || !syncs_take_out(info.mod)) {
        syncs_forget_layout();
        xmp_release_module(g_player.xmp);
        return 0;
    }
    g_player.loaded = 1;
    // Applied only when modplayer_play starts the player.
    g_player.interpolate = (flags & MODPLAYER_LOAD_INTERPOLATE) != 0;
    g_player.scale = 1;
    // Syncs, the scaler and the start position belong to the module and reset on each load.
    g_player.syncCount = 0;
    g_player.startPosition = 0;
    return 1;
}

int modplayer_set_position_scaler(uint32_t scale)
{
    if (!g_player.loaded || scale == 0)
        return 0;
    player_lock();
    g_player.scale = scale;
    player_unlock();
    return 1;
}

uint32_t modplayer_set_sync(uint32_t type, uint32_t param, ModplayerSyncProc proc, uint32_t user)
{
    // Only MODPLAYER_SYNC_EFFECT is accepted, up to 16 per module. The handle returned is 1-based.
    if (!g_player.loaded || type != MODPLAYER_SYNC_EFFECT || !proc || g_player.syncCount == MODPLAYER_MAX_SYNCS)
        return 0;
    player_lock();
    ModplayerSync* sync = &g_player.syncs[g_player.syncCount++];
    sync->type = type;
    sync->param = param;
    sync->proc = proc;
    sync->user = user;
    uint32_t handle = g_player.syncCount;
    player_unlock();
    return handle;
}

// position packs order | row << 16. flags and reset are ignored.
int modplayer_play(uint32_t position, uint32_t flags, int reset)
{
    (void)flags;
    (void)reset;
    if (!g_player.loaded)
        return 0;
    // Pausing SDL before locking keeps the callback from pulling while the old stream is torn
    // down.
    if (output_is(MODPLAYER_OUTPUT_SDL))
        SDL_PauseAudioDevice(g_player.device, 1);
    player_lock();
    if (output_is(MODPLAYER_OUTPUT_PULSE))
        modplayer_pulse_stop();
    if (g_player.playing)
        xmp_end_player(g_player.xmp);
    g_player.playing = 0;
    stream_reset();
    // Restarting resets libxmp's loop count, which mix_tick uses to detect the end.
    int ok = xmp_start_player(g_player.xmp, (int)g_player.frequency, 0) == 0;
    if (ok) {
        xmp_set_player(g_player.xmp, XMP_PLAYER_INTERP, g_player.interpolate ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
        uint32_t order = position & 0xFFFF;
        uint32_t row = position >> 16;
        xmp_module_info info;
        xmp_get_module_info(g_player.xmp, &info);
        // The order must lie inside the module's order list. Order 0 and row 0 need no seek.
        ok = (int)order < info.mod->len;
        if (ok && order > 0)
            ok = xmp_set_position(g_player.xmp, (int)order) >= 0;
        if (ok && row > 0)
            ok = xmp_set_row(g_player.xmp, (int)row) >= 0;
        if (!ok)
            xmp_end_player(g_player.xmp);
    }
    g_player.playing = ok;
    g_player.startPosition = ok ? position : 0;
    // A new stream for every start, so that its frame 0 is the start's.
    if (ok && output_is(MODPLAYER_OUTPUT_PULSE) && !modplayer_pulse_start()) {
        xmp_end_player(g_player.xmp);
        g_player.playing = ok = 0;
    }
    player_unlock();
    // The SDL device resumes only after a successful start. On failure it stays paused.
    if (ok && output_is(MODPLAYER_OUTPUT_SDL))
        SDL_PauseAudioDevice(g_player.device, 0);
    return ok;
}

uint32_t modplayer_get_position(void)
{
    if (!g_player.loaded || !g_player.playing)
        return MODPLAYER_NO_POSITION;
    player_lock();
    uint64_t heard = clock_heard();
    uint32_t position = position_at(heard);
    // Releases the lock taken above.
    fire_heard_marks(heard, 1);
    return position;
}

uint64_t modplayer_get_heard_frame(void)
{
    if (!g_player.loaded || !g_player.playing)
        return 0;
    player_lock();
    uint64_t heard = clock_heard();
    fire_heard_marks(heard, 1);
    return heard;
}

uint32_t modplayer_get_position_at(uint64_t frame)
{
    if (!g_player.loaded || !g_player.playing)
        return MODPLAYER_NO_POSITION;
    player_lock();
    uint64_t heard = clock_heard();
    // A frame already heard is moved up to the heard frame.
    if (frame < heard)
        frame = heard;
    // Mixing ahead fills the ring the output drains; leave room for the longest tick.
    while (!g_player.ended && g_player.mixedFrames <= frame &&
           ring_fill() + MODPLAYER_LONGEST_TICK_FRAMES <= MODPLAYER_RING_FRAMES && mix_tick()) {
    }
    // If mixing could not reach the frame, because the ring was full or the song ended, the last
    // mixed frame stands in for it.
    if (frame >= g_player.mixedFrames && g_player.mixedFrames > heard)
        frame = g_player.mixedFrames - 1;
    uint32_t position = position_at(frame);
    // Fires marks up to the requested frame, including ones not yet heard.
    fire_heard_marks(frame, 1);
    return position;
}

int modplayer_is_active(void)
{
    if (!g_player.loaded || !g_player.playing)
        return 0;
    player_lock();
    uint64_t heard = clock_heard();
    // Playback stays active until the song has ended and the heard clock has reached endFrame.
    int active = !(g_player.ended && heard >= g_player.endFrame);
    fire_heard_marks(heard, 1);
    return active;
}

int modplayer_render(int16_t* stereoOut, uint32_t frames)
{
    // Offline only. A null buffer is allowed only with zero frames.
    if (g_player.mode != MODPLAYER_MODE_OFFLINE || (!stereoOut && frames))
        return 0;
    stream_pull(stereoOut, frames);
    // Offline, clock_heard is handedOut, so marks fire as soon as their frames are rendered.
    if (g_player.playing)
        fire_heard_marks(clock_heard(), 1);
    return 1;
}

uint32_t modplayer_get_latency_frames(void)
{
    // The SDL output returns its modelled two-buffer latency, and offline returns 0.
    if (!output_is(MODPLAYER_OUTPUT_PULSE))
        return g_player.latencyFrames;
    player_lock();
    uint32_t latency = modplayer_pulse_latency_frames();
    player_unlock();
    return latency;
}

const char* modplayer_get_output_name(void)
{
    if (g_player.mode == MODPLAYER_MODE_OFFLINE)
        return "offline";
    if (output_is(MODPLAYER_OUTPUT_PULSE))
        return "pulse";
    if (output_is(MODPLAYER_OUTPUT_SDL))
        return "sdl";
    return "";
}

int modplayer_get_info(ModplayerInfo* info)
{
    if (!g_player.loaded || !info)
        return 0;
    xmp_module_info module;
    xmp_get_module_info(g_player.xmp, &module);
    info->orderCount = (uint32_t)module.mod->len;
    info->channelCount = (uint32_t)module.mod->chn;
    info->instrumentCount = (uint32_t)module.mod->ins;
    info->syncEffectCount = g_player.syncEffectCount;
    player_lock();
    // total_time comes from the last mixed tick's frame info and is 0 when not playing.
    info->lengthMs = g_player.playing && g_player.frameInfo.total_time > 0 ? (uint32_t)g_player.frameInfo.total_time : 0;
    player_unlock();
    return 1;
}

uint32_t modplayer_get_order_rows(uint32_t order)
{
    if (!g_player.loaded)
        return 0;
    xmp_module_info module;
    xmp_get_module_info(g_player.xmp, &module);
    if (order >= (uint32_t)module.mod->len)
        return 0;
    // xxo maps an order to a pattern index. An out-of-range pattern gives 0 rows.
    int pattern = module.mod->xxo[order];
    if (pattern >= module.mod->pat)
        return 0;
    return (uint32_t)module.mod->xxp[pattern]->rows;
}

int modplayer_get_stream_state(ModplayerStreamState* state)
{
    if (!g_player.loaded || !state)
        return 0;
    player_lock();
    state->mixedFrames = g_player.mixedFrames;
    state->handedOutFrames = g_player.handedOut;
    state->heardFrames = g_player.heard;
    state->callbacks = g_player.callbacks;
    player_unlock();
    return 1;
}

void modplayer_free_module(void)
{
    if (!g_player.loaded)
        return;
    // Stops the output in the same order as modplayer_play before the module and sync tables go.
    if (output_is(MODPLAYER_OUTPUT_SDL))
        SDL_PauseAudioDevice(g_player.device, 1);
    player_lock();
    if (output_is(MODPLAYER_OUTPUT_PULSE))
        modplayer_pulse_stop();
    if (g_player.playing)
        xmp_end_player(g_player.xmp);
    g_player.playing = 0;
    xmp_release_module(g_player.xmp);
    g_player.loaded = 0;
    syncs_forget_layout();
    g_player.syncCount = 0;
    stream_reset();
    player_unlock();
}

void modplayer_shutdown(void)
{
    if (g_player.mode == MODPLAYER_MODE_NONE)
        return;
    // Closes the output after freeing the module, then frees the context, so modplayer_init can
    // run again.
    modplayer_free_module();
    if (output_is(MODPLAYER_OUTPUT_SDL)) {
        SDL_CloseAudioDevice(g_player.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if (output_is(MODPLAYER_OUTPUT_PULSE)) {
        modplayer_pulse_close();
    }
    xmp_free_context(g_player.xmp);
    g_player.xmp = nullptr;
    g_player.device = 0;
    g_player.mode = MODPLAYER_MODE_NONE;
    g_player.latencyFrames = 0;
    g_player.bufferFrames = 0;
}
