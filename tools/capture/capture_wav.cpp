/*
 * Streams interleaved 16-bit stereo samples into a WAV file. Open writes a header whose sizes are
 * zero, append converts the samples to little-endian bytes and counts frames, and close seeks back
 * and rewrites the header with the final data size.
 */
#include "tools/capture/capture_wav.h"

#include <errno.h>
#include <string.h>

// 44 header bytes are 12 for RIFF, 24 for the format chunk and 8 for the data chunk header; a
// frame is 2 channels of 2 bytes.
enum { kHeaderBytes = 44, kChannels = 2, kBytesPerFrame = 4 };

// Writes the low byte first whatever the host's byte order; put_le32 writes the low half, then the
// high half.
static void put_le16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

static int write_header(CaptureWav* wav, uint32_t dataBytes) {
    uint8_t h[kHeaderBytes];
    memcpy(h, "RIFF", 4);
    // 36 plus the data: for 1000 frames, dataBytes is 4000 and this field is 4036.
    put_le32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);  // format chunk size
    put_le16(h + 20, 1);   // PCM
    put_le16(h + 22, kChannels);
    put_le32(h + 24, wav->rate);
    put_le32(h + 28, wav->rate * kBytesPerFrame);
    put_le16(h + 32, kBytesPerFrame);
    put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, dataBytes);
    // Seeking to the start lets the same code write the placeholder at open and the real sizes at
    // close.
    return fseek(wav->file, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof h, wav->file) == sizeof h;
}

int capture_wav_open(CaptureWav* wav, const char* path, uint32_t rate) {
    *wav = CaptureWav{nullptr, rate, 0, 0};
    wav->file = fopen(path, "wb");
    if (!wav->file) return 0;
    if (!write_header(wav, 0)) {
        fclose(wav->file);
        wav->file = nullptr;
        return 0;
    }
    return 1;
}

int capture_wav_append(CaptureWav* wav, const int16_t* stereo, uint32_t frames) {
    if (!wav->file || wav->failed) return 0;
    // The RIFF size field is 32 bits and counts the 36 header bytes after it.
    if ((wav->frames + frames) * kBytesPerFrame > 0xFFFFFFFFull - 36) {
        // Once failed is set, every later append returns 0 and close leaves the sizes unwritten.
        wav->failed = 1;
        errno = EFBIG;
        return 0;
    }
    uint8_t bytes[4096];
    uint32_t done = 0;
    while (done < frames) {
        uint32_t n = frames - done;
        // At most 1024 frames fit in the buffer, so 2500 frames go out as 1024, 1024 and 452.
        if (n > sizeof bytes / kBytesPerFrame) n = sizeof bytes / kBytesPerFrame;
        for (uint32_t i = 0; i < n * kChannels; ++i) put_le16(bytes + 2 * i, (uint16_t)stereo[done * kChannels + i]);
        if (fwrite(bytes, kBytesPerFrame, n, wav->file) != n) {
            wav->failed = 1;
            return 0;
        }
        done += n;
    }
    // Frames are counted only after the whole batch is written.
    wav->frames += frames;
    return 1;
}

int capture_wav_close(CaptureWav* wav) {
    if (!wav->file) return 0;
    // Even on failure the file is still closed, and the result is 0.
    int ok = !wav->failed && write_header(wav, (uint32_t)(wav->frames * kBytesPerFrame));
    if (fclose(wav->file) != 0) ok = 0;
    wav->file = nullptr;
    return ok;
}
