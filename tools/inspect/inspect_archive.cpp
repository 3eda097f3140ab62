// The archive commands of plenivar-inspect.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "platform/file/file_open.h"
#include "tools/inspect/inspect.h"

// For methods other than stored, the text sits in a static buffer and holds only until the next
// call, which is enough because print_entry uses it once per row. Methods above stored up to 0x35
// print as m followed by their distance from stored, so stored plus 3 prints m3; any other value
// prints as two hex digits.
static const char* method_name(uint8_t method)
{
    static char text[8];
    if (method == ARCHIVE_METHOD_STORED)
        return "stored";
    if (method > ARCHIVE_METHOD_STORED && method <= 0x35)
        snprintf(text, sizeof text, "m%d", method - ARCHIVE_METHOD_STORED);
    else
        snprintf(text, sizeof text, "0x%02x", method);
    return text;
}

// Running counts that print_entry fills over one archive_list walk: blocks counts every block,
// members and the two byte sums count only file blocks, and badHeaderCrcs counts any block whose
// header CRC differs.
struct ListTotals {
    int blocks;
    int members;
    int badHeaderCrcs;
    uint64_t packed;
    uint64_t unpacked;
};

static void print_entry(const ArchiveEntry* e, void* user)
{
    ListTotals* totals = (ListTotals*)user;
    // The post-increment means the column header is printed once, before the first block's row.
    if (totals->blocks++ == 0)
        printf("%10s %10s  %-6s %3s %-5s %8s %-4s  %s\n", "size", "packed", "method", "ver", "flags", "crc32", "head",
               "name");
    // The show never checks header CRCs; a mismatch is worth a look, no more.
    const char* head = e->headerCrcMatches ? "ok" : "BAD";
    if (!e->headerCrcMatches)
        totals->badHeaderCrcs++;
    // Blocks other than files get a row with only their packed size and header check, and they add
    // nothing to the member count or byte totals.
    if (e->blockType != ARCHIVE_BLOCK_FILE) {
        printf("%10s %10u  %-6s %3s %-5s %8s %-4s  <block type 0x%02x, flags 0x%04x>%s\n", "-", e->packedSize, "-",
               "-", "-", "-", head, e->blockType, e->flags,
               e->blockType == ARCHIVE_BLOCK_SUB ? " (sub-block: the show stops looking here)" : "");
        return;
    }
    // Two flag characters and the terminator fit in six bytes.
    char flags[6];
    snprintf(flags, sizeof flags, "%c%c", (e->flags & ARCHIVE_FILE_ENCRYPTED) ? 'E' : '.',
             (e->flags & ARCHIVE_FILE_SOLID) ? 'S' : '.');
    printf("%10u %10u  %-6s %3u %-5s %08x %-4s  %s\n", e->unpackedSize, e->packedSize, method_name(e->method),
           e->unpackVersion, flags, e->dataCrc, head, e->name);
    totals->members++;
    totals->packed += e->packedSize;
    totals->unpacked += e->unpackedSize;
}

// Exit 0 only when every block walked was whole: an archive cut short or a
// damaged header is an error even though the blocks before it are listed.
// Trailing bytes and header CRC mismatches are reported but pass, as the
// show reads such an archive all the same.
int inspect_list(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: plenivar-inspect list ARCHIVE\n");
        return 2;
    }
    const char* path = argv[1];
    // The path is probed and closed first so that a missing, unreadable or non-regular file gets
    // its own message; archive_list then opens it again by path.
    FILE* probe = file_open_regular(path);
    if (!probe) {
        fprintf(stderr, "plenivar-inspect: cannot open %s (missing, unreadable or not a regular file)\n", path);
        return 1;
    }
    fclose(probe);
    ArchiveInfo info;
    ListTotals totals = {0, 0, 0, 0, 0};
    int blocks = archive_list(path, &info, print_entry, &totals);
    // -2 means there is no marker and main header; any other negative count still falls through to
    // the summary and becomes exit 1 at the end.
    if (blocks == -2) {
        fprintf(stderr, "plenivar-inspect: %s is not a RAR 2.x archive (no marker and main header)\n", path);
        return 1;
    }
    printf("%d member(s), %llu bytes, %llu packed; %s archive, %s marker (flags: E encrypted, S solid member)\n",
           totals.members, (unsigned long long)totals.unpacked, (unsigned long long)totals.packed,
           (info.mainFlags & ARCHIVE_SOLID) ? "solid" : "ordinary", info.rarMarker ? "Rar!" : "alternative");
    if (!info.mainHeaderCrcMatches)
        fprintf(stderr, "plenivar-inspect: %s: warning: main header CRC does not match\n", path);
    if (totals.badHeaderCrcs)
        fprintf(stderr, "plenivar-inspect: %s: warning: %d block header CRC(s) do not match (see the head column)\n",
                path, totals.badHeaderCrcs);
    // endOffset is where the walk stopped, and the trailing byte count is the file size minus it:
    // a 1000-byte file whose blocks end at 960 reports 40 bytes at offset 960.
    long long at = (long long)info.endOffset;
    switch (info.end) {
    case ARCHIVE_LIST_WHOLE:
        break;
    case ARCHIVE_LIST_TRAILING:
        fprintf(stderr, "plenivar-inspect: %s: %lld byte(s) of trailing data after the last block, at offset %lld\n",
                path, (long long)info.fileSize - at, at);
        break;
    case ARCHIVE_LIST_CUT_SHORT:
        fprintf(stderr,
                "plenivar-inspect: %s: archive cut short: the block at offset %lld runs past the end of the file "
                "(%lld bytes)\n",
                path, at, (long long)info.fileSize);
        return 1;
    case ARCHIVE_LIST_BAD_HEADER:
        fprintf(stderr, "plenivar-inspect: %s: damaged header at offset %lld: it ends before its own fields\n", path,
                at);
        return 1;
    }
    return blocks < 0 ? 1 : 0;
}

// Search state for find_member: the name sought, and a flag the callback sets once a file block
// matches.
struct FindMember {
    const char* name;
    int found;
};

static void find_member(const ArchiveEntry* e, void* user)
{
    FindMember* f = (FindMember*)user;
    // Only file blocks can match; a later duplicate just sets the flag again.
    if (e->blockType == ARCHIVE_BLOCK_FILE && archive_name_compare(f->name, e->name) == 0)
        f->found = 1;
}

// archive_extract fails silently; say which of the likely reasons applies.
static void explain_failure(const char* archive, const char* member, int withPassword)
{
    FILE* probe = file_open_regular(archive);
    if (!probe) {
        fprintf(stderr, "plenivar-inspect: cannot open %s (missing, unreadable or not a regular file)\n", archive);
        return;
    }
    fclose(probe);
    FindMember f = {member, 0};
    // No ArchiveInfo is asked for, only the callback's flag; a walk that fails in any way other
    // than -2 is judged by whether the member was seen before it stopped.
    if (archive_list(archive, NULL, find_member, &f) == -2)
        fprintf(stderr, "plenivar-inspect: %s is not a RAR 2.x archive\n", archive);
    else if (!f.found)
        fprintf(stderr, "plenivar-inspect: no member \"%s\" in %s\n", member, archive);
    else
        fprintf(stderr,
                "plenivar-inspect: \"%s\" is in %s but did not extract: %s, damaged data, an unsupported "
                "version, a sub-block before it, or a CRC-32 mismatch\n",
                member, archive, withPassword ? "a wrong password" : "encrypted (try --password)");
}

int inspect_extract(int argc, char** argv)
{
    const char* archive = NULL;
    const char* member = NULL;
    const char* password = NULL;
    const char* output = NULL;
    // Options may come before, between or after the two positional arguments. An option missing
    // its value, such as a trailing --password, falls to the unknown-option error, and a lone '-'
    // counts as positional.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
            password = argv[++i];
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            fprintf(stderr, "plenivar-inspect: unknown or incomplete option %s\n", argv[i]);
            return 2;
        } else if (!archive) {
            archive = argv[i];
        } else if (!member) {
            member = argv[i];
        } else {
            fprintf(stderr, "plenivar-inspect: unexpected argument %s\n", argv[i]);
            return 2;
        }
    }
    if (!archive || !member) {
        fprintf(stderr, "usage: plenivar-inspect extract ARCHIVE MEMBER [--password P] [-o FILE]\n");
        return 2;
    }
    // Overlong arguments are refused with exit 2 before the archive is touched.
    if (strlen(archive) > 255 || strlen(member) > ARCHIVE_NAME_MAX || (password && strlen(password) > 254)) {
        fprintf(stderr, "plenivar-inspect: archive path, member name or password too long\n");
        return 2;
    }
    uint8_t* data = NULL;
    uint32_t size = 0;
    int extracted = archive_extract(&data, &size, member, archive, password);
    // The cache is released whether or not extraction worked, and before explain_failure walks the
    // archive again.
    archive_release_cache();
    if (!extracted) {
        // An empty password counts as none, so the message then suggests --password.
        explain_failure(archive, member, password && password[0]);
        return 1;
    }
    // Without -o the bytes go to standard output, which is flushed rather than closed below.
    FILE* out = output ? fopen(output, "wb") : stdout;
    if (!out) {
        fprintf(stderr, "plenivar-inspect: cannot write %s\n", output);
        free(data);
        return 1;
    }
    size_t written = fwrite(data, 1, size, out);
    int closed = output ? fclose(out) : fflush(out);
    free(data);
    // A short write or a failed close or flush is an error even though the data was extracted.
    if (written != size || closed != 0) {
        fprintf(stderr, "plenivar-inspect: writing %s failed\n", output ? output : "standard output");
        return 1;
    }
    // The report goes to standard error so that standard output carries only the member's bytes.
    fprintf(stderr, "extracted \"%s\": %u bytes, CRC-32 matched\n", member, size);
    return 0;
}
