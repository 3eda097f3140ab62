// The player's output straight to a PulseAudio server (libpulse, threaded
// main loop). Unlike SDL's audio, the server can say where playback stands:
// the stream's time is the position of the sound leaving the sink now, with
// the sink's own buffering and the transport taken into account, so the clock
// needs no latency model.
//
// One output per process. Every call but modplayer_pulse_open comes from the
// thread that opened it; the pull procedure runs on libpulse's thread with the
// output locked.
#pragma once

#include <stdint.h>

// Fills 'frames' stereo 16-bit frames into 'out'.
typedef void (*ModplayerPulsePull)(int16_t* out, uint32_t frames);

// Connects to the default server (never starts one). 1 when it answers.
int modplayer_pulse_open(uint32_t frequency, ModplayerPulsePull pull);

// Starts a new playback stream: its frame 0 is the first frame pulled from
// now on. Replaces the stream before. 1 when the server took it. Call locked.
int modplayer_pulse_start(void);

// Drops the playback stream (silence). Call locked.
void modplayer_pulse_stop(void);

// Frame of the stream leaving the sink now (0 before any timing is known).
// Call locked.
uint64_t modplayer_pulse_heard_frame(void);

// Frames the server reports queued ahead of the speaker, 0 when unknown.
// Call locked.
uint32_t modplayer_pulse_latency_frames(void);

// Frames the stream's buffer holds as granted by the server (tlength).
uint32_t modplayer_pulse_buffer_frames(void);

void modplayer_pulse_lock(void);
void modplayer_pulse_unlock(void);

void modplayer_pulse_close(void);
