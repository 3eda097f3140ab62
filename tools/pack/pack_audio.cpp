#include "tools/pack/pack_audio.h"

#include <cstdlib>
#include <cstring>

void pack_audio_reset(PackAudioState* state)
{
    uint32_t channelCount = state->channelCount;
    memset(state, 0, sizeof *state);
    // The channel count belongs to the tables, which a reset leaves alone.
    state->channelCount = channelCount ? channelCount : 1;
}

void pack_audio_begin_block(PackAudioState* state, uint32_t channelCount)
{
    state->channelCount = channelCount;
    if (state->currentChannel >= channelCount)
        state->currentChannel = 0;
}

static void audio_adapt(PackAudioChannel* v)
{
    uint32_t smallest = v->errorSums[0];
    int best = 0;
    for (int i = 1; i < 11; i++) {
        if (v->errorSums[i] < smallest) {
            smallest = v->errorSums[i];
            best = i;
        }
    }
    memset(v->errorSums, 0, sizeof v->errorSums);
    if (best == 0)
        return;
    int32_t* weight = &v->weights[(best - 1) / 2];
    if (best & 1) {
        if (*weight >= -16)
            (*weight)--;
    } else {
        if (*weight < 16)
            (*weight)++;
    }
}

uint32_t pack_audio_encode(PackAudioState* state, uint8_t byte)
{
    PackAudioChannel* v = &state->channels[state->currentChannel];
    v->byteCount++;
    v->deltas[3] = v->deltas[2];
    v->deltas[2] = v->deltas[1];
    v->deltas[1] = v->lastDelta - v->deltas[0];
    v->deltas[0] = v->lastDelta;
    int32_t p = 8 * v->lastValue + v->weights[0] * v->deltas[0] + v->weights[1] * v->deltas[1] +
                v->weights[2] * v->deltas[2] + v->weights[3] * v->deltas[3] + v->weights[4] * state->crossDelta;
    p = (p >> 3) & 0xFF;
    uint32_t delta = (uint32_t)(p - byte) & 0xFF;
    int32_t value = p - (int32_t)delta;

    int32_t e = 8 * (int32_t)(int8_t)delta;
    int32_t cross = state->crossDelta;
    v->errorSums[0] += abs(e);
    v->errorSums[1] += abs(e - v->deltas[0]);
    v->errorSums[2] += abs(e + v->deltas[0]);
    v->errorSums[3] += abs(e - v->deltas[1]);
    v->errorSums[4] += abs(e + v->deltas[1]);
    v->errorSums[5] += abs(e - v->deltas[2]);
    v->errorSums[6] += abs(e + v->deltas[2]);
    v->errorSums[7] += abs(e - v->deltas[3]);
    v->errorSums[8] += abs(e + v->deltas[3]);
    v->errorSums[9] += abs(e - cross);
    v->errorSums[10] += abs(e + cross);

    v->lastDelta = (int32_t)(int8_t)(uint8_t)(value - v->lastValue);
    state->crossDelta = v->lastDelta;
    v->lastValue = value;
    if ((v->byteCount & 0x1F) == 0)
        audio_adapt(v);

    state->currentChannel++;
    if (state->currentChannel >= state->channelCount)
        state->currentChannel = 0;
    return delta;
}
