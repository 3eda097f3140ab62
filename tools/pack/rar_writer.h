// Writes RAR 2.x archives: the marker, a main header, and one file block per
// member, stored or compressed, optionally solid and optionally encrypted
// with the 2.0 cipher. The archive is built in memory.
//
//   RarMember members[2] = {{"data\\title.png", png, pngSize}, {"q7z_inst.xm", xm, xmSize}};
//   RarWriteOptions options = rar_default_options();
//   options.solid = 1;
//   RarArchive archive;
//   if (rar_write(members, 2, &options, &archive)) { fwrite(archive.data, 1, archive.size, f); }
//   rar_archive_free(&archive);
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/pack/pack_encoder.h"

struct RarMember {
    const char* name;      // '/' is stored as '\'
    const uint8_t* data;
    uint32_t size;
    uint32_t fileTime;     // DOS date and time; 0 takes the current time
    uint32_t attributes;   // 0 means an ordinary file (0x20)
    uint8_t unpackVersion; // 0 means 20, the version this writer produces
};

enum RarAudio {
    RAR_AUDIO_OFF = 0, // 1..4 force audio mode with that many channels
    RAR_AUDIO_ON = 5,  // audio mode, channel count chosen per chunk
    RAR_AUDIO_AUTO = 6,
};

struct RarWriteOptions {
    int solid;            // one compressed chain: every member continues the one before
    int store;            // no compression (ignored for a solid archive)
    int audio;            // RarAudio or a channel count
    const char* password; // null or "" for none
    int chainDepth;       // match search effort, 0 for the default
    int fast;             // lazy matching instead of the slower price-driven parse
    void (*progress)(uint64_t bytesDone, uint64_t bytesTotal, void* user);
    void* progressUser;
    PackStats* stats; // optional: what the compressor chose, summed over members
};

struct RarArchive {
    uint8_t* data; // malloc'd
    size_t size;
};

RarWriteOptions rar_default_options();

// Returns 1 with the archive in out, or 0 (bad names, members too large,
// out of memory) with out empty.
int rar_write(const RarMember* members, int count, const RarWriteOptions* options, RarArchive* out);

void rar_archive_free(RarArchive* archive);

// DOS date and time of a time_t in local time.
uint32_t rar_dos_time(int64_t unixTime);
