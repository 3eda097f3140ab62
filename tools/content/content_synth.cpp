/*
 * Synthesises the show's instrument samples into 16-bit buffers. Drum generators render one-shots
 * sample by sample into a zeroed double mix from seeded noise, biquad filters and decaying
 * oscillators, then fade the tail. Tonal generators build one looping cycle additively from
 * harmonic amplitudes. Every generator hands its mix to finish, which normalises it, takes
 * ownership and frees it, then sets the loop fields. synth_free releases the data, and
 * synth_tuning turns a sample's C4 rate into a note offset and finetune.
 */
#include "tools/content/content_synth.h"

#include <math.h>
#include <stdlib.h>

static const double C4_HZ = 261.6255653;

void synth_free(SynthSound* sound)
{
    free(sound->data);
    sound->data = nullptr;
    sound->length = 0;
}

void synth_tuning(double rateAtC4, int8_t* relativeNote, int8_t* finetune)
{
    // Semitones relative to 8363 Hz. For example, 22050 gives about 16.78, which becomes
    // relativeNote 17 with finetune floor(-0.216 * 128 + 0.5) = -28, in 1/128-semitone steps.
    const double semitones = 12.0 * log2(rateAtC4 / 8363.0);
    const double whole = floor(semitones + 0.5);
    *relativeNote = (int8_t)whole;
    double fine = floor((semitones - whole) * 128.0 + 0.5);
    fine = fine > 127 ? 127 : (fine < -128 ? -128 : fine);
    *finetune = (int8_t)fine;
}

// Deterministic white noise in -1..1 (xorshift32), one generator per sound so
// that each drum keeps its own character whatever is made before it.
struct Noise {
    uint32_t state;
};

static double noise_next(Noise* noise)
{
    uint32_t x = noise->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise->state = x;
    // Maps the full 32-bit range onto -1 up to just under 1. A zero state would stay zero forever,
    // so every seed below is nonzero.
    return (double)x / 2147483648.0 - 1.0;
}

// RBJ biquad filter, direct form I.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1, x2, y1, y2;
};

enum BiquadKind { BIQUAD_LOWPASS, BIQUAD_HIGHPASS, BIQUAD_BANDPASS };

static Biquad biquad_make(BiquadKind kind, double rate, double frequency, double q)
{
    // Standard RBJ coefficients; the band-pass branch is the constant 0 dB peak-gain form. All
    // terms are divided by a0 so biquad_run needs no extra scaling.
    const double w = 2.0 * M_PI * frequency / rate;
    const double alpha = sin(w) / (2.0 * q);
    const double c = cos(w);
    double b0, b1, b2;
    switch (kind) {
    case BIQUAD_LOWPASS: b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2; break;
    case BIQUAD_HIGHPASS: b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2; break;
    default: b0 = alpha; b1 = 0; b2 = -alpha; break;
    }
    const double a0 = 1 + alpha;
    // The history starts at zero, so each filter begins from silence.
    Biquad f = {b0 / a0, b1 / a0, b2 / a0, -2 * c / a0, (1 - alpha) / a0, 0, 0, 0, 0};
    return f;
}

static double biquad_run(Biquad* f, double x)
{
    // Output comes from the current input plus two past inputs and two past outputs; the shifts
    // afterwards must follow this order.
    const double y = f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 - f->a1 * f->y1 - f->a2 * f->y2;
    f->x2 = f->x1;
    f->x1 = x;
    f->y2 = f->y1;
    f->y1 = y;
    return y;
}

// Scales the mix to a peak just under full scale and converts it to 16 bits.
static void finish(SynthSound* out, double* mix, uint32_t length, double rateAtC4)
{
    // The small floor keeps an all-silent mix from dividing by zero. Scaling to 29000 leaves
    // headroom below 32767.
    double peak = 1e-9;
    for (uint32_t i = 0; i < length; i++)
        peak = fabs(mix[i]) > peak ? fabs(mix[i]) : peak;
    out->data = (int16_t*)malloc(length * sizeof(int16_t));
    for (uint32_t i = 0; i < length; i++)
        out->data[i] = (int16_t)lrint(mix[i] / peak * 29000.0);
    out->length = length;
    out->rateAtC4 = rateAtC4;
    free(mix);
}

static double* mix_alloc(uint32_t length)
{
    return (double*)calloc(length, sizeof(double));
}

void synth_kick(SynthSound* out)
{
    const double rate = 22050;
    // 0.42 s at 22050 Hz gives 9261 samples.
    const uint32_t length = (uint32_t)(rate * 0.42);
    double* mix = mix_alloc(length);
    Noise noise = {0x6b1c3d5u};
    Biquad click = biquad_make(BIQUAD_LOWPASS, rate, 3000, 0.7);
    double phase = 0;
    for (uint32_t i = 0; i < length; i++) {
        const double t = i / rate;
        // The pitch falls fast from a punch to a low body.
        const double frequency = 46.0 + 130.0 * exp(-t / 0.035);
        phase += 2 * M_PI * frequency / rate;
        const double body = sin(phase) * exp(-t / 0.17);
        const double transient = biquad_run(&click, noise_next(&noise)) * exp(-t / 0.004);
        // tanh saturates the body softly so the peak flattens into punch.
        mix[i] = tanh(1.6 * body) + 0.5 * transient;
    }
    // Fade the last few milliseconds so the one-shot ends without a click.
    for (uint32_t i = 0; i < 200; i++)
        mix[length - 1 - i] *= i / 200.0;
    finish(out, mix, length, rate);
    out->loopStart = out->loopLength = 0;
}

void synth_snare(SynthSound* out)
{
    const double rate = 44100;
    const uint32_t length = (uint32_t)(rate * 0.26);
    double* mix = mix_alloc(length);
    Noise noise = {0x2f6e2b1u};
    Biquad band = biquad_make(BIQUAD_BANDPASS, rate, 3200, 0.6);
    Biquad high = biquad_make(BIQUAD_HIGHPASS, rate, 900, 0.7);
    for (uint32_t i = 0; i < length; i++) {
        const double t = i / rate;
        const double tone = (sin(2 * M_PI * 185 * t) + 0.6 * sin(2 * M_PI * 330 * t)) * exp(-t / 0.045);
        // Noise goes band-pass at 3.2 kHz, then high-pass at 900 Hz, to keep only the bright
        // rattle.
        const double hiss = biquad_run(&high, biquad_run(&band, noise_next(&noise))) * exp(-t / 0.065);
        mix[i] = 0.55 * tone + 1.6 * hiss;
    }
    for (uint32_t i = 0; i < 300; i++)
        mix[length - 1 - i] *= i / 300.0;
    finish(out, mix, length, rate);
    out->loopStart = out->loopLength = 0;
}

// Square waves at inharmonic ratios give cymbals their metal; noise gives air.
static double metal(double t)
{
    static const double partials[6] = {540.0, 800.0, 1048.0, 1320.0, 1587.0, 1976.0};
    double sum = 0;
    for (int k = 0; k < 6; k++)
        sum += sin(2 * M_PI * partials[k] * t) >= 0 ? 1.0 : -1.0;
    return sum / 6.0;
}

void synth_hat(SynthSound* out, double seconds)
{
    const double rate = 44100;
    const uint32_t length = (uint32_t)(rate * seconds);
    double* mix = mix_alloc(length);
    Noise noise = {0x51ed27u};
    Biquad high1 = biquad_make(BIQUAD_HIGHPASS, rate, 7000, 0.7);
    Biquad high2 = biquad_make(BIQUAD_HIGHPASS, rate, 7000, 0.7);
    // A decay of a fifth of the length leaves the envelope at e^-5 by the end, whatever `seconds`
    // is. The 100-sample fade needs seconds of at least about 2.3 ms.
    const double decay = seconds / 5.0;
    for (uint32_t i = 0; i < length; i++) {
        const double t = i / rate;
        const double raw = 0.6 * metal(t) + 0.7 * noise_next(&noise);
        mix[i] = biquad_run(&high2, biquad_run(&high1, raw)) * exp(-t / decay);
    }
    for (uint32_t i = 0; i < 100; i++)
        mix[length - 1 - i] *= i / 100.0;
    finish(out, mix, length, rate);
    out->loopStart = out->loopLength = 0;
}

void synth_crash(SynthSound* out)
{
    const double rate = 32000;
    const uint32_t length = (uint32_t)(rate * 1.1);
    double* mix = mix_alloc(length);
    Noise noise = {0x1337c0deu};
    Biquad high = biquad_make(BIQUAD_HIGHPASS, rate, 3500, 0.6);
    Biquad band = biquad_make(BIQUAD_BANDPASS, rate, 6500, 0.5);
    for (uint32_t i = 0; i < length; i++) {
        const double t = i / rate;
        // Scaling time by 1.13 raises every metal partial by 13% against the hats.
        const double raw = 0.45 * metal(t * 1.13) + noise_next(&noise);
        const double shaped = biquad_run(&band, biquad_run(&high, raw));
        // A 2 ms rise removes the onset click before the 0.33 s decay.
        mix[i] = shaped * (exp(-t / 0.33) * (1 - exp(-t / 0.002)));
    }
    for (uint32_t i = 0; i < 400; i++)
        mix[length - 1 - i] *= i / 400.0;
    finish(out, mix, length, rate);
    out->loopStart = out->loopLength = 0;
}

// One loop of `cycles` periods of a waveform given by its harmonic amplitudes;
// the loop point then falls on a zero-phase boundary and never clicks.
static void additive_cycle(SynthSound* out, uint32_t period, const double* amplitudes, int harmonics)
{
    double* mix = mix_alloc(period);
    for (uint32_t i = 0; i < period; i++) {
        const double x = 2 * M_PI * i / period;
        for (int n = 1; n <= harmonics; n++)
            mix[i] += amplitudes[n - 1] * sin(n * x);
    }
    // The rate at C4 is the rate at which one period plays at middle C: 256 samples gives about
    // 66977 Hz.
    finish(out, mix, period, C4_HZ * period);
    out->loopStart = 0;
    out->loopLength = period;
}

void synth_bass(SynthSound* out)
{
    double amplitudes[24];
    for (int n = 1; n <= 24; n++) {
        // A saw plus odd-only square harmonics, tilted down by exp(-(n - 1) / 5) to soften the
        // top.
        const double saw = 0.6 / n;
        const double square = n % 2 ? 0.55 / n : 0.0;
        amplitudes[n - 1] = (saw + square) * exp(-(n - 1) / 5.0);
    }
    additive_cycle(out, 256, amplitudes, 24);
}

void synth_lead(SynthSound* out)
{
    double amplitudes[20];
    const double width = 0.3;
    for (int n = 1; n <= 20; n++) {
        // Fourier series of a pulse of width 0.3, plus a little saw.
        const double pulse = 2.0 / (n * M_PI) * sin(n * M_PI * width);
        amplitudes[n - 1] = (pulse + 0.25 / n) * exp(-(n - 1) / 12.0);
    }
    additive_cycle(out, 128, amplitudes, 20);
}

void synth_pluck(SynthSound* out)
{
    // The fifth harmonic is left out.
    double amplitudes[6] = {1.0, 0.35, 0.2, 0.12, 0.0, 0.06};
    additive_cycle(out, 128, amplitudes, 6);
}

void synth_pad(SynthSound* out)
{
    // Three saws whose cycle counts in one loop differ by one: they drift
    // against each other (about 9 cents) and still meet again at the loop
    // point, so a short loop carries a living chorus.
    const uint32_t period = 84;
    const int cycles[3] = {200, 201, 199};
    const double phases[3] = {0.0, 1.9, 4.1};
    // 84 * 200 = 16800 samples. The 200-cycle voice sounds at C4, because the rate is set from the
    // 84-sample period.
    const uint32_t length = period * (uint32_t)cycles[0];
    double* mix = mix_alloc(length);
    for (int voice = 0; voice < 3; voice++) {
        for (int n = 1; n <= 28; n++) {
            const double amplitude = exp(-n / 9.0) / n;
            // An integer count of cycles across the whole buffer makes each voice and harmonic end
            // exactly where the loop restarts.
            const double step = 2 * M_PI * n * cycles[voice] / (double)length;
            for (uint32_t i = 0; i < length; i++)
                mix[i] += amplitude * sin(step * i + n * phases[voice]);
        }
    }
    finish(out, mix, length, C4_HZ * period);
    out->loopStart = 0;
    out->loopLength = length;
}
