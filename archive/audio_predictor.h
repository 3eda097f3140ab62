// The adaptive predictor of the multimedia (audio) mode, per channel: every
// byte is coded as its difference from a linear prediction over the channel's
// recent deltas and the previous channel's last delta, and every 32nd byte the
// weight whose change would have erred least is nudged. The decoder and the
// archive writer run this same arithmetic so that both stay in step.
#pragma once

#include <stdint.h>
#include <string.h>

struct AudioChannel {
    int32_t weights[5];
    int32_t deltas[4];
    int32_t lastDelta;
    uint32_t errorSums[11];
    uint32_t byteCount;
    int32_t lastValue;
};

static inline uint32_t audio_absolute(int32_t v) { return (uint32_t)(v < 0 ? -v : v); }

// Nudges the weight whose change would have made the smallest error since the
// last adjustment.
static inline void audio_choose(const uint32_t sums[11], int32_t weights[5])
{
    uint32_t m = 0;
    for (uint32_t k = 1; k < 11; k++)
        if (sums[k] < sums[m])
            m = k;
    if (m > 0) {
        int32_t* w = &weights[(m - 1) / 2];
        if (m & 1) {
            if (*w >= -16)
                (*w)--;
        } else if (*w < 16) {
            (*w)++;
        }
    }
}

static inline void audio_adapt(AudioChannel* v)
{
    audio_choose(v->errorSums, v->weights);
    memset(v->errorSums, 0, sizeof v->errorSums);
}

// Moves the channel on by one byte and returns the prediction (0..255) for it.
static inline uint32_t audio_prediction(AudioChannel* v, int32_t crossDelta)
{
    v->byteCount++;
    v->deltas[3] = v->deltas[2];
    v->deltas[2] = v->deltas[1];
    v->deltas[1] = v->lastDelta - v->deltas[0];
    v->deltas[0] = v->lastDelta;
    int32_t p = 8 * v->lastValue + v->weights[0] * v->deltas[0] + v->weights[1] * v->deltas[1] +
                v->weights[2] * v->deltas[2] + v->weights[3] * v->deltas[3] + v->weights[4] * crossDelta;
    return (uint32_t)(p >> 3) & 0xFF;
}

// Learns from the coded delta of the byte just predicted; value is the
// prediction minus the delta. Returns the byte.
static inline uint8_t audio_learn(AudioChannel* v, int32_t* crossDelta, uint32_t delta, int32_t value)
{
    int32_t cross = *crossDelta;
    int32_t e = 8 * (int32_t)(int8_t)(uint8_t)delta;
    uint32_t* sums = v->errorSums;
    sums[0] += audio_absolute(e);
    for (int k = 0; k < 4; k++) {
        sums[1 + 2 * k] += audio_absolute(e - v->deltas[k]);
        sums[2 + 2 * k] += audio_absolute(e + v->deltas[k]);
    }
    sums[9] += audio_absolute(e - cross);
    sums[10] += audio_absolute(e + cross);
    v->lastDelta = (int8_t)(uint8_t)(value - v->lastValue);
    *crossDelta = v->lastDelta;
    v->lastValue = value;
    if ((v->byteCount & 0x1F) == 0)
        audio_adapt(v);
    return (uint8_t)value;
}
