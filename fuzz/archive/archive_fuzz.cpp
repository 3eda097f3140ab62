// libFuzzer target: any bytes as the archive file. Extracts a few fixed names
// and the names the file's own blocks carry (encrypted ones also with a
// password), and lists it.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLENIVAR_FUZZ=ON -DPLENIVAR_BENCH=OFF
//   cmake --build build-fuzz --target archive_fuzz
//   build-fuzz/bin/archive_fuzz CORPUS_DIR SEED_DIR -rss_limit_mb=4500 -max_len=80000
//
// Good seeds: small archives from plenivar-pack (stored, compressed, audio,
// solid, encrypted). rss_limit_mb stays above 4 GiB because libFuzzer treats
// a single malloc above it as out-of-memory, and a member may claim up to
// 4 GiB (such inputs are skipped below, the limit only guards the rest).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "archive/archive.h"

static char archivePath[64];

// Members claiming more than this are skipped: the reader allocates the
// claimed size up front, and gigabyte blocks only slow the search down.
static const uint32_t sizeLimit = 1u << 24;

struct Names {
    char name[3][ARCHIVE_NAME_MAX + 1];
    bool encrypted[3];
    int count;
    bool tooLarge;
};

static void collect(const ArchiveEntry* entry, void* user)
{
    Names* names = (Names*)user;
    if (entry->blockType != ARCHIVE_BLOCK_FILE)
        return;
    if (entry->unpackedSize > sizeLimit)
        names->tooLarge = true;
    if (names->count < 3) {
        names->encrypted[names->count] = (entry->flags & ARCHIVE_FILE_ENCRYPTED) != 0;
        memcpy(names->name[names->count++], entry->name, sizeof entry->name);
    }
}

static void extract(const char* name, const char* password)
{
    uint8_t* data = (uint8_t*)&data;
    uint32_t size = 1;
    if (archive_extract(&data, &size, name, archivePath, password)) {
        // Touch every byte so the sanitizer sees the whole block is real.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < size; i++)
            sum = (uint8_t)(sum + data[i]);
        free(data);
    } else if (data != NULL || size != 0) {
        abort();
    }
}

// The archive lives in memory: rewriting a file on disk for every input
// costs more than the whole extraction (ext4 flushes a truncated and
// rewritten file on close).
static int archiveFd = -1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length)
{
    if (archiveFd < 0) {
        archiveFd = memfd_create("archive_fuzz", 0);
        if (archiveFd < 0)
            abort();
        snprintf(archivePath, sizeof archivePath, "/proc/self/fd/%d", archiveFd);
    }
    if (ftruncate(archiveFd, 0) != 0 || pwrite(archiveFd, bytes, length, 0) != (ssize_t)length)
        abort();

    Names names;
    names.count = 0;
    names.tooLarge = false;
    archive_list(archivePath, NULL, collect, &names);
    if (names.tooLarge) {
        archive_release_cache();
        return 0;
    }
    for (int i = 0; i < names.count; i++) {
        extract(names.name[i], "");
        if (names.encrypted[i])
            extract(names.name[i], "pw");
    }
    extract("a", NULL);
    extract("heartcube/heartcube.zqs", "");
    // Each input stands alone: a chain kept from this input must not be
    // taken for the next one's (a rewrite within one clock tick keeps the
    // file's size and time). Releasing it here also leaves a run with as
    // many frees as allocations, so libFuzzer need not look for leaks.
    archive_release_cache();
    return 0;
}
