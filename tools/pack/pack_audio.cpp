/*
 * Runs the decoder's channel predictor forwards, turning each byte into the delta the decoder
 * subtracts from its prediction, and rotates channels round robin within a block; a reset clears
 * predictor history but keeps the channel count.
 */
#include "tools/pack/pack_audio.h"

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

uint32_t pack_audio_encode(PackAudioState* state, uint8_t byte)
{
    AudioChannel* v = &state->channels[state->currentChannel];
    uint32_t p = audio_prediction(v, state->crossDelta);
    // Example: prediction 10 and byte 12 give (10 - 12) & 0xFF = 254, and 10 - 254 mod 256 is 12
    // again.
    uint32_t delta = (p - byte) & 0xFF;
    audio_learn(v, &state->crossDelta, delta, (int32_t)p - (int32_t)delta);

    state->currentChannel++;
    if (state->currentChannel >= state->channelCount)
        state->currentChannel = 0;
    return delta;
}
