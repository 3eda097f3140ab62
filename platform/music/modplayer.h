// Module player: plays an XM module and answers the show's clock.
//
//   modplayer_init(-1, 44100, 0);              // or modplayer_init_offline(44100)
//   modplayer_load(bytes, size, MODPLAYER_LOAD_INTERPOLATE);  // bytes are copied: free them now
//   modplayer_set_position_scaler(256);
//   modplayer_set_sync(MODPLAYER_SYNC_EFFECT, 1, on_sync, 0);
//   modplayer_play(0, 0, 1);
//   while (modplayer_is_active()) {
//       uint32_t position = modplayer_get_position();  // order | (row * 256 + fraction) << 16
//       ...                                            // offline: modplayer_render(out, frames)
//   }
//   modplayer_free_module();
//   modplayer_shutdown();
//
// The clock is the sound being heard, not the sound being mixed: with an audio
// device the position trails the mixer by the output latency
// (modplayer_get_latency_frames). Offline, nothing is heard but what
// modplayer_render hands out, so position and syncs are exact.
//
// Sync effect: XM extended effect 8 (E8x, any x). The player records where
// these sit when the module loads and removes them from what is played, so
// they change nothing audible. Each time a row holding one is heard, every sync
// procedure is called once per such effect on that row. Calls happen on the
// thread that reads the clock (modplayer_get_position, modplayer_is_active) or
// renders offline (modplayer_render), before that call returns, so a caller
// that reads the position and then looks at what its sync procedure changed
// never sees a row's sync before the row itself.
//
// The music plays once: it ends at its last row or where it would first jump
// back to an earlier point (loop), and modplayer_is_active then turns 0 once
// the end has been heard.
//
// One player per process; all calls come from one thread (the sync procedure
// may run on it). modplayer_free_module and modplayer_shutdown are safe at any
// time, also when nothing was initialised.
#pragma once

#include <stdint.h>

// modplayer_set_sync type: the E8x sync effect. With param 1 the procedure's
// data is the effect's x (0..15); with param 0 it is the row's position word
// (order in the low word, row in the high word).
enum { MODPLAYER_SYNC_EFFECT = 3 };

// modplayer_load flags: bit 0 mixes with linear interpolation (otherwise
// nearest sample). Other bits are accepted and ignored.
enum { MODPLAYER_LOAD_INTERPOLATE = 1 };

// modplayer_get_position when no module is loaded or playing.
enum : uint32_t { MODPLAYER_NO_POSITION = 0xFFFFFFFFu };

typedef void (*ModplayerSyncProc)(uint32_t handle, uint32_t data, uint32_t user);

// Opens the audio output: device -1 is the default output, n >= 1 the n-th
// device SDL lists (0, "no sound", is not offered: use offline mode). The
// default output is a PulseAudio server when one answers (never started for
// us) and SDL_AUDIODRIVER names no driver; the clock then follows the
// server's report of what leaves the sink. Otherwise SDL's audio, whose
// latency the clock takes as two of its buffers.
// frequency in Hz (4000..49170); flags are accepted and ignored: the output is
// always 16-bit stereo. 1 on success, 0 when no audio device opens.
int modplayer_init(int device, uint32_t frequency, uint32_t flags);

// Offline mode: no device, no threads; the clock moves only by modplayer_render.
int modplayer_init_offline(uint32_t frequency);

// Loads an XM module from memory (copied). Replaces a loaded module. Non-zero
// on success, 0 when not initialised or the bytes are no playable module.
uint32_t modplayer_load(const void* data, uint32_t size, uint32_t flags);

// From now on the position's high word is row * scale plus the fraction of
// the row in 1/scale steps. 1 (the initial scale) gives whole rows. 0 = failure
// (no module, or scale 0).
int modplayer_set_position_scaler(uint32_t scale);

// Installs a sync procedure for the loaded module (freed with it). Returns its
// handle (non-zero), or 0 for an unknown type, a null procedure or no module.
uint32_t modplayer_set_sync(uint32_t type, uint32_t param, ModplayerSyncProc proc, uint32_t user);

// Starts playback at position (order in the low word, row in the high word).
// flags are accepted and ignored; reset is accepted for the caller's sake:
// every start resets the channels. 1 on success.
int modplayer_play(uint32_t position, uint32_t flags, int reset);

// Position of the sound being heard: order in the low 16 bits, row * scale +
// fraction in the high 16 bits. MODPLAYER_NO_POSITION without a module.
uint32_t modplayer_get_position(void);

// The stream frame being heard now, counted from the start of playback (the
// frame modplayer_get_position reports the position of); 0 when nothing plays.
// Fires the sync procedures of what it has heard, as modplayer_get_position does.
uint64_t modplayer_get_heard_frame(void);

// Position word of a stream frame a little after the one heard, for a picture
// that will be seen then: frame 'frame' (at least the heard one) as far as the
// sound can be mixed ahead of the output (a quarter of a second or more). The
// sync procedures of every row up to that frame are called before it returns,
// so a frame drawn for it shows the part that frame is heard in.
// MODPLAYER_NO_POSITION without a module.
uint32_t modplayer_get_position_at(uint64_t frame);

// 1 while the music plays (until its end has been heard), else 0.
int modplayer_is_active(void);

// Offline mode only: mixes the next frames (stereo 16-bit, interleaved) into
// stereoOut and moves the clock by exactly that many frames; silence after the
// end or before play. 1 on success, 0 when not in offline mode.
int modplayer_render(int16_t* stereoOut, uint32_t frames);

// What the loaded module holds (after load; the sync effects already taken out
// of what plays are still counted here).
struct ModplayerInfo {
    uint32_t orderCount;
    uint32_t channelCount;
    uint32_t instrumentCount;
    uint32_t syncEffectCount;  // E8x effects found in all patterns
    uint32_t lengthMs;         // how long the music plays to its end; 0 until it has started
};

// 1 and fills info when a module is loaded, else 0.
int modplayer_get_info(ModplayerInfo* info);

// Rows of the pattern played at the given order, or 0 when there is no such order.
uint32_t modplayer_get_order_rows(uint32_t order);

// Frames between the mixer and the ear that the clock corrects for (0 offline).
// On PulseAudio, what the server reports queued ahead of the speaker now.
uint32_t modplayer_get_latency_frames(void);

// The output in use: "pulse", "sdl", "offline", or "" when not initialised.
const char* modplayer_get_output_name(void);

// Where the output stream stands, in frames since play, for diagnostics and
// the latency benchmark: the mixer runs ahead of the device, the device ahead
// of the ear.
struct ModplayerStreamState {
    uint64_t mixedFrames;     // mixed by libxmp into the ring
    uint64_t handedOutFrames; // taken by the device (or modplayer_render)
    uint64_t heardFrames;     // the clock's frame, as of the last position read
    uint64_t callbacks;       // audio callbacks so far (0 offline)
};

// 1 and fills state while a module is loaded, else 0.
int modplayer_get_stream_state(ModplayerStreamState* state);

void modplayer_free_module(void);
void modplayer_shutdown(void);
