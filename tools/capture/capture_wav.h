// A 16-bit stereo PCM WAV file written as the sound is rendered: the header's sizes
// are filled in when the file is closed.
//
//   CaptureWav wav;
//   if (!capture_wav_open(&wav, "sound.wav", 44100)) ...;
//   capture_wav_append(&wav, samples, frames);   // interleaved left, right
//   if (!capture_wav_close(&wav)) ...;           // 0 when any write failed
#pragma once

#include <stdint.h>
#include <stdio.h>

struct CaptureWav {
    FILE* file;
    uint32_t rate;
    uint64_t frames;  // sample frames written so far
    int failed;       // a write failed or the data outgrew what a WAV can say
};

int capture_wav_open(CaptureWav* wav, const char* path, uint32_t rate);
int capture_wav_append(CaptureWav* wav, const int16_t* stereo, uint32_t frames);
// Writes the sizes, closes the file; 1 when the whole file was written.
int capture_wav_close(CaptureWav* wav);
