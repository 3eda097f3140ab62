#include "tools/capture/capture_png.h"

#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <vector>

// The frames are written here rather than through libpng: the format needs only three
// chunks, and libdeflate deflates the show's frames in a little over half the time of
// zlib's fastest run-length matching, into files no larger. Deflating is most of what a
// frame costs the capture beyond drawing it.

namespace {

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Each encoding thread keeps its buffers and compressor from frame to frame.
struct PngScratch {
    std::vector<uint8_t> rows;  // filter byte + R,G,B per row
    std::vector<uint8_t> deflated;
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    int level = -1;
};

thread_local PngScratch scratch;

void put_be32(uint8_t* out, uint32_t value) {
    out[0] = (uint8_t)(value >> 24);
    out[1] = (uint8_t)(value >> 16);
    out[2] = (uint8_t)(value >> 8);
    out[3] = (uint8_t)value;
}

// Length, type, data and the CRC of type and data.
bool write_chunk(FILE* file, const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];
    put_be32(head, (uint32_t)size);
    for (int i = 0; i < 4; ++i) head[4 + i] = (uint8_t)type[i];
    uint8_t crc[4];
    put_be32(crc, libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), data, size));
    return fwrite(head, 1, 8, file) == 8 && (size == 0 || fwrite(data, 1, size, file) == size) &&
           fwrite(crc, 1, 4, file) == 4;
}

// Each row behind its filter byte, in the Sub filter: every byte less the same byte of
// the pixel to its left. It costs next to nothing and saves a tenth or more on the
// show's pictures; trying all five filters on every row costs far more for little.
void filter_rows(const uint8_t* bgra, int width, int height, uint8_t* out) {
    const size_t stride = 1 + (size_t)width * 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bgra + (size_t)y * width * 4;
        uint8_t* row = out + (size_t)y * stride;
        row[0] = 1;  // Sub
        uint8_t left[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            const uint8_t rgb[3] = {in[4 * x + 2], in[4 * x + 1], in[4 * x]};
            for (int c = 0; c < 3; ++c) {
                row[1 + 3 * x + c] = (uint8_t)(rgb[c] - left[c]);
                left[c] = rgb[c];
            }
        }
    }
}

bool write_png(FILE* file, const uint8_t* bgra, int width, int height, int level) {
    if (level < 0) level = 0;
    if (level > 12) level = 12;
    if (!scratch.compressor || scratch.level != level) {
        scratch.compressor.reset(libdeflate_alloc_compressor(level));
        scratch.level = level;
        if (!scratch.compressor) return false;
    }
    const size_t rowsSize = (1 + (size_t)width * 3) * (size_t)height;
    scratch.rows.resize(rowsSize);
    filter_rows(bgra, width, height, scratch.rows.data());
    scratch.deflated.resize(libdeflate_zlib_compress_bound(scratch.compressor.get(), rowsSize));
    const size_t deflated = libdeflate_zlib_compress(scratch.compressor.get(), scratch.rows.data(), rowsSize,
                                                     scratch.deflated.data(), scratch.deflated.size());
    if (deflated == 0) return false;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    put_be32(header, (uint32_t)width);
    put_be32(header + 4, (uint32_t)height);
    header[8] = 8;   // bits per sample
    header[9] = 2;   // R,G,B
    header[10] = 0;  // deflate
    header[11] = 0;  // the five filters
    header[12] = 0;  // not interlaced
    return fwrite(kSignature, 1, 8, file) == 8 && write_chunk(file, "IHDR", header, sizeof header) &&
           write_chunk(file, "IDAT", scratch.deflated.data(), deflated) && write_chunk(file, "IEND", nullptr, 0);
}

}  // namespace

int capture_png_write(const char* path, const uint8_t* bgra, int width, int height, int level) {
    // A side beyond this would overflow the chunk's 32-bit length long before memory.
    if (!path || !bgra || width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    bool ok = write_png(file, bgra, width, height, level);
    if (fclose(file) != 0) ok = false;
    return ok ? 1 : 0;
}
