// Archive reader: one named member of a RAR 2.x archive into memory.
//
//   uint8_t* data; uint32_t size;
//   if (archive_extract(&data, &size, "heartcube/heartcube.zqs", "data.dat", "")) {
//       ... use data[0 .. size) ...
//       free(data);
//   }
//
// Every call opens the archive, walks it to the member, extracts and checks
// the member's CRC-32, then closes the archive. The 1 MiB decoding window
// stays allocated from call to call. In a solid archive, where a member can
// only be decoded after every member before it, the decoder's state stays
// too after a successful call without a password: a later call for a member
// further on in the same unchanged archive continues from there, and one for
// a member at or before that point starts again from the first member. A
// name the archive does not hold is found missing from the headers alone,
// without decoding. A member whose claimed size its packed data cannot give
// is refused before anything is allocated for it. archive_release_cache
// frees what is kept. Any failure returns 0 with data null and size 0;
// nothing is printed.
// Member names match with '/', '\' and '_' interchangeable and a-z in either
// case. The reader keeps module-level state, so calls must not overlap.
#pragma once

#include <stdint.h>

// Returns 1 when the member was found, fully extracted and its CRC-32 matched.
// On success *data is a malloc'd block the caller frees (never null, even for
// an empty member). password may be null; null and "" never decrypt.
int archive_extract(uint8_t** data, uint32_t* size, const char* memberName,
                    const char* archivePath, const char* password);

// Frees the window and the state a solid archive's chain keeps between
// calls. Safe to call at any time; the next call starts from the first
// member.
void archive_release_cache(void);

// Running totals for tests and benchmarks: how often the decoder ran (once
// per compressed member decoded, wanted or passed on the way) and how many
// bytes of output blocks were allocated.
struct ArchiveCounters {
    uint64_t decoderRuns;
    uint64_t outputBytesAllocated;
};
ArchiveCounters archive_counters(void);

// 0 when both names are equal after normalising, -1 or +1 otherwise.
int archive_name_compare(const char* a, const char* b);

// CRC-32 (reflected polynomial 0xEDB88320). crc32_init fills the table that
// crc32_update and the cipher read; start from 0xFFFFFFFF and complement the
// result for the common CRC-32.
void crc32_init(void);
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, uint32_t length);
extern uint32_t crc32Table[256];

enum {
    ARCHIVE_BLOCK_MAIN = 0x73,
    ARCHIVE_BLOCK_FILE = 0x74,
    ARCHIVE_BLOCK_SUB = 0x77,
    ARCHIVE_SOLID = 0x08,          // main header flag
    ARCHIVE_FILE_ENCRYPTED = 0x04, // file block flags
    ARCHIVE_FILE_SOLID = 0x10,
    ARCHIVE_BLOCK_HAS_DATA = 0x8000,
    ARCHIVE_METHOD_STORED = 0x30,
    ARCHIVE_NAME_MAX = 259,
};

// One block as the walker sees it, for tools that list an archive.
struct ArchiveEntry {
    uint8_t blockType;
    uint16_t flags;
    uint16_t headerSize;
    uint32_t packedSize; // the data area of any block with ARCHIVE_BLOCK_HAS_DATA
    uint32_t unpackedSize;
    uint8_t hostSystem;
    uint32_t dataCrc;
    uint32_t fileTime;
    uint8_t unpackVersion;
    uint8_t method;
    uint32_t attributes;
    char name[ARCHIVE_NAME_MAX + 1]; // file blocks only, else empty
    int64_t blockStart;
    uint16_t headerCrc;
    bool headerCrcMatches; // the show never looks; tools warn
};

enum ArchiveListEnd {
    ARCHIVE_LIST_WHOLE,     // the last block ends where the file ends
    ARCHIVE_LIST_TRAILING,  // bytes after the last block that are no block
    ARCHIVE_LIST_CUT_SHORT, // a block's header or data runs past the end
    ARCHIVE_LIST_BAD_HEADER, // a header too small for its own fields
};

struct ArchiveInfo {
    int rarMarker;   // 1: "Rar!" marker, 0: the alternative one
    uint16_t mainFlags;
    uint16_t mainHeaderSize;
    bool mainHeaderCrcMatches;
    int64_t fileSize;
    ArchiveListEnd end;
    // Where the trailing data, or the block that is cut short or damaged,
    // starts; the file size for a whole archive.
    int64_t endOffset;
};

typedef void (*ArchiveListFn)(const ArchiveEntry* entry, void* user);

// Calls fn for every whole block after the main header, in file order.
// The walk stops at the end of the file, after an end-of-archive block
// (0x7B), at bytes that do not start a block (a type outside 0x72-0x7B or
// too few bytes for one: trailing data), at a block that runs past the end
// of the file (cut short) or at a header smaller than its own fields; info
// says which and where. Returns the number of blocks reported when every one
// was whole (trailing data or not); -1 when the walk stopped at a block cut
// short or a damaged header (the blocks before it are still reported); -2
// when the file can't be opened, is no regular file or has no marker and
// whole main header. Header CRC-16s are checked and reported, never
// enforced. Does not touch the extraction state.
int archive_list(const char* archivePath, ArchiveInfo* info, ArchiveListFn fn, void* user);
