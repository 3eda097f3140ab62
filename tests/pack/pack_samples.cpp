/*
 * Deterministic test data generators: each advances its own copy of the seed through next_random,
 * so equal arguments always give equal bytes. sample_set combines one of each kind with seeds
 * offset from one base.
 */
#include "tests/pack/pack_samples.h"

#include <cmath>

// xorshift: the low bits of a plain 32-bit LCG repeat after a few thousand
// steps, which would hand the compressor matches that real data lacks.
static uint32_t next_random(uint32_t* state)
{
    // xorshift stays at zero forever from a zero state, so zero is replaced by a fixed nonzero
    // start.
    uint32_t x = *state ? *state : 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

std::vector<uint8_t> sample_text(size_t size, uint32_t seed)
{
    static const char* words[] = {"heart", "cube", "scene", "mesh", "light", "camera", "material", "the",
                                  "of", "texture", "frame", "music", "row", "order", "blur", "glow"};
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const char* w = words[next_random(&seed) % 16];
        // The last word is cut short when needed, so exactly size bytes are returned.
        while (*w && out.size() < size)
            out.push_back((uint8_t)*w++);
        if (out.size() < size)
            out.push_back(next_random(&seed) % 11 ? ' ' : '\n');
    }
    return out;
}

std::vector<uint8_t> sample_picture(int width, int height, uint32_t seed)
{
    std::vector<uint8_t> out;
    out.reserve((size_t)width * height * 3);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // Each pixel is three bytes: a left-to-right ramp plus noise of 0 to 4, a
            // top-to-bottom ramp, and a 16 by 16 checkerboard of 200 and 40 plus noise.
            int noise = next_random(&seed) % 5;
            out.push_back((uint8_t)(x * 255 / width + noise));
            out.push_back((uint8_t)(y * 255 / height));
            out.push_back((uint8_t)(((x / 16 + y / 16) & 1) ? 200 : 40 + noise));
        }
    }
    return out;
}

std::vector<uint8_t> sample_wave(size_t frames, int channels, int bytesPerSample, uint32_t seed)
{
    std::vector<uint8_t> out;
    double phase = (seed % 100) * 0.01;
    for (size_t i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            double t = (double)i / 22050.0;
            // Channel c carries a tone of 220 + 110c Hz at a 22050 Hz rate, plus a shared 1375 Hz
            // tone and noise of under 0.05, so v stays within about 0.75 either way.
            double v = 0.5 * sin(2 * M_PI * (220.0 + 110.0 * c) * t + phase) + 0.2 * sin(2 * M_PI * 1375.0 * t) +
                       ((int)(next_random(&seed) % 200) - 100) * 0.0005;
            if (bytesPerSample == 1) {
                // 8-bit samples are unsigned around 128, roughly 53 to 203; 16-bit ones are
                // signed, scaled by 20000 and written low byte first.
                out.push_back((uint8_t)(128 + (int)(v * 100)));
            } else {
                int16_t s = (int16_t)(v * 20000);
                out.push_back((uint8_t)(s & 0xFF));
                out.push_back((uint8_t)((uint16_t)s >> 8));
            }
        }
    }
    return out;
}

std::vector<uint8_t> sample_noise(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out)
        b = (uint8_t)next_random(&seed);
    return out;
}

std::vector<PackSample> sample_set(uint32_t seed)
{
    // Seeds are offset per member; the set includes an empty member and a five-byte one.
    return {
        {"readme.txt", sample_text(20000, seed)},
        {"pictures/title.rgb", sample_picture(96, 64, seed + 1)},
        {"sound/mono8.raw", sample_wave(9000, 1, 1, seed + 2)},
        {"sound/stereo16.raw", sample_wave(7000, 2, 2, seed + 3)},
        {"empty.bin", {}},
        {"noise.bin", sample_noise(3000, seed + 4)},
        {"tiny.txt", sample_text(5, seed + 5)},
    };
}
