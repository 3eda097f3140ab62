// The compressed stream of one member, or of a solid chain of members: LZ77
// over the 1 MiB window with Huffman tables carried in the stream, and the
// multimedia (audio) mode for sample data. The encoder mirrors every piece
// of decoder state the stream depends on (recent distances, the last match,
// the audio predictors, the previous code lengths) so that the chain of
// members decodes one after the other exactly as it was encoded.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    PACK_AUDIO_OFF = 0,   // never use audio mode
    // 1..4: audio mode with that many channels, always
    PACK_AUDIO_ON = 5,    // audio mode always, best channel count per chunk
    PACK_AUDIO_AUTO = 6,  // whichever of LZ or audio is smaller, per chunk
};

// What the encoder chose, for tools and tests to report.
struct PackStats {
    int blocks;            // table sets sent
    int audioBlocks;       // of those, in audio mode
    int memberEndSwitches; // new tables placed at the end of a member for the next one
};

struct PackEncodeOptions {
    int audio;       // PACK_AUDIO_* or a channel count
    int chainDepth;  // match search effort; 0 picks the default
    int fast;        // lazy matching instead of the price-driven parse
    // Encrypted members are padded to whole cipher blocks; the stream then
    // ends with a harmless symbol so the padding can't be read as a table switch.
    int padSafe;
    void (*progress)(uint64_t bytesDone, void* user);
    void* progressUser;
    PackStats* stats; // optional; added to, not cleared
};

struct PackPacked {
    uint8_t* bytes; // malloc'd; may be null when size is 0
    size_t size;
};

// Encodes count members whose bytes lie one after another in data (sizes[i]
// each) as one chain: the first member starts from a reset decoder, every
// later one continues the state the one before it left. packed[i] receives
// member i's packed bytes. Returns 1, or 0 when memory runs out.
int pack_encode(const uint8_t* data, const uint32_t* sizes, int count, const PackEncodeOptions* options,
                PackPacked* packed);

void pack_packed_free(PackPacked* packed, int count);
