// Test data that looks like what the show packs: text, picture rows, sample
// data of 8 and 16 bits in one and two channels, and noise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PackSample {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> sample_text(size_t size, uint32_t seed);
std::vector<uint8_t> sample_picture(int width, int height, uint32_t seed); // RGB rows
std::vector<uint8_t> sample_wave(size_t frames, int channels, int bytesPerSample, uint32_t seed);
std::vector<uint8_t> sample_noise(size_t size, uint32_t seed);

// One of each kind, named as members would be.
std::vector<PackSample> sample_set(uint32_t seed);
