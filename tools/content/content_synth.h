// Instrument synthesis for the show's module: drums from noise and swept
// sines, melodic sounds from band-limited waveforms built by adding
// harmonics. Everything is deterministic (fixed noise seeds).
#pragma once

#include <stdint.h>

// One synthesised sample: 16-bit mono PCM in a malloc'd buffer, with the rate
// at which the note C-4 must play it (its natural rate for drums, the rate
// that makes C-4 sound at 261.63 Hz for pitched sounds).
struct SynthSound {
    int16_t* data;
    uint32_t length;      // frames
    uint32_t loopStart;   // frames
    uint32_t loopLength;  // frames; 0 = one-shot
    double rateAtC4;      // Hz
};

void synth_free(SynthSound* sound);

// XM tuning (relative note in semitones, finetune in 1/128 semitone) that
// makes the note C-4 play a sample at rateAtC4 Hz, 8363 Hz being untuned.
void synth_tuning(double rateAtC4, int8_t* relativeNote, int8_t* finetune);

// Drums, one-shot.
void synth_kick(SynthSound* out);
void synth_snare(SynthSound* out);
void synth_hat(SynthSound* out, double seconds);
void synth_crash(SynthSound* out);

// Pitched, looped.
void synth_bass(SynthSound* out);   // saw over a square sub, low-passed
void synth_pad(SynthSound* out);    // three detuned soft saws: a chorus in one loop
void synth_lead(SynthSound* out);   // hollow pulse with a little saw
void synth_pluck(SynthSound* out);  // bell-like sine partials for arpeggios
