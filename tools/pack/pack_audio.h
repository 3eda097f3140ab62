// The multimedia predictor, run on the encoding side: every byte is sent as
// the difference from a per-channel linear prediction, and the predictor
// adapts exactly as the decoder's does, so both stay in step.
#pragma once
#include <cstdint>

struct PackAudioChannel {
    int32_t weights[5];
    int32_t deltas[4];
    int32_t lastDelta;
    uint32_t errorSums[11];
    uint32_t byteCount;
    int32_t lastValue;
};

struct PackAudioState {
    PackAudioChannel channels[4];
    int32_t crossDelta;
    uint32_t currentChannel;
    uint32_t channelCount;
};

void pack_audio_reset(PackAudioState* state);

// Starts a new block of channelCount channels the way a table read does.
void pack_audio_begin_block(PackAudioState* state, uint32_t channelCount);

// The delta (0..255) that makes the decoder produce byte on the current
// channel; advances the predictor and the channel.
uint32_t pack_audio_encode(PackAudioState* state, uint8_t byte);
