// The multimedia predictor on the encoding side: the decoder's own predictor,
// with the channel rotation of a block, run forwards to find each delta.
#pragma once
#include <cstdint>

#include "archive/audio_predictor.h"

struct PackAudioState {
    AudioChannel channels[4];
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
