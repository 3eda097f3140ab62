// libFuzzer target: any bytes as the archive file. Extracts a few fixed names
// and the names the file's own blocks carry (encrypted ones also with a
// password), and lists it.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPLENIVAR_FUZZ=ON -DPLENIVAR_BENCH=OFF -DPLENIVAR_CONTENT=OFF
//   cmake --build build-fuzz --target archive_fuzz
//   build-fuzz/bin/archive_fuzz CORPUS_DIR SEED_DIR -max_len=16384
//
// Good seeds: small archives from plenivar-pack (stored, compressed, audio,
// solid, encrypted with the password "pw").
// The reader refuses a member whose claimed size its packed data cannot
// produce before allocating anything, so a damaged size no longer asks for
// gigabytes and the default memory limit holds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "archive/archive.h"

static char archivePath[64];

// Members claiming more than this are skipped: a claim the data can really
// produce is allocated whole up front, and blocks of many megabytes only
// slow the search down.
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

static void run_input(void)
{
    Names names;
    names.count = 0;
    names.tooLarge = false;
    archive_list(archivePath, NULL, collect, &names);
    if (names.tooLarge)
        return;
    // The password once, for the first encrypted member: the key set-up
    // (hundreds of thousands of table swaps, growing with the password's
    // length) is the same every time and would otherwise dominate a run.
    bool triedPassword = false;
    for (int i = 0; i < names.count; i++) {
        extract(names.name[i], "");
        if (names.encrypted[i] && !triedPassword) {
            extract(names.name[i], "pw");
            triedPassword = true;
        }
    }
    extract("a", NULL);
    extract("heartcube/heartcube.zqs", "");
}

// The archive lives in memory: rewriting a file on disk for every input
// costs more than the whole extraction (ext4 flushes a truncated and
// rewritten file on close). Each input gets a memory file of its own, so a
// solid chain the reader keeps from one input is never taken for the next
// one's (a new file is a new inode), while the reader's window stays
// allocated from input to input as it does in the show.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length)
{
    int fd = memfd_create("archive_fuzz", 0);
    if (fd < 0 || write(fd, bytes, length) != (ssize_t)length)
        abort();
    snprintf(archivePath, sizeof archivePath, "/proc/self/fd/%d", fd);
    run_input();
    close(fd);
    return 0;
}
