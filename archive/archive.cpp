// Archive structure: markers, block walk, member lookup, stored members,
// packed-data reads and the CRC-32 check.
#include "archive/archive.h"

#include <stdlib.h>
#include <string.h>

#include "archive/archive_state.h"
#include "archive/crypt.h"
#include "archive/unpack.h"
#include "platform/file/file_open.h"

ArchiveState archiveState;
uint32_t crc32Table[256];

enum {
    MARKER_SIZE = 7,
    MAIN_HEADER_READ = 13,
    FILE_HEADER_READ = 32,
    BLOCK_HEADER_MIN = 7,
    FIRST_UNPACK_VERSION = 13,
    LAST_UNPACK_VERSION = 20,
    FIRST_DECRYPT_VERSION = 20,
    CRYPT_BLOCK = 16,
};

static const uint8_t rarMarker[MARKER_SIZE] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
static const uint8_t altMarker[MARKER_SIZE] = {'Q', 'o', 'r', 'v', 'e', 'x', '!'};

// crc32Slices[k][b]: the CRC of byte b followed by k zero bytes, so that
// eight bytes fold in with eight independent lookups instead of a chain of
// eight dependent ones. crc32Slices[0] is crc32Table.
static uint32_t crc32Slices[8][256];

void crc32_init(void)
{
    // The tables never change once built; every extraction asks for them.
    static bool built = false;
    if (built)
        return;
    built = true;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc32Table[i] = c;
        crc32Slices[0][i] = c;
    }
    for (uint32_t k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = crc32Slices[k - 1][i];
            crc32Slices[k][i] = crc32Table[c & 0xFF] ^ (c >> 8);
        }
}

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, uint32_t length)
{
    const uint32_t(*t)[256] = crc32Slices;
    for (; length >= 8; bytes += 8, length -= 8) {
        uint32_t low = crc ^ ((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
                              (uint32_t)bytes[3] << 24);
        uint32_t high =
            (uint32_t)bytes[4] | (uint32_t)bytes[5] << 8 | (uint32_t)bytes[6] << 16 | (uint32_t)bytes[7] << 24;
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (uint32_t i = 0; i < length; i++)
        crc = crc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static uint16_t read16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

static uint32_t read32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void decode_main_header(const uint8_t* b, ArchiveMainHeader* h)
{
    h->headerCrc = read16(b);
    h->blockType = b[2];
    h->flags = read16(b + 3);
    h->headerSize = read16(b + 5);
    h->reservedWord = read16(b + 7);
    h->reservedLong = read32(b + 9);
}

static void decode_file_header(const uint8_t* b, ArchiveFileHeader* h)
{
    h->headerCrc = read16(b);
    h->blockType = b[2];
    h->flags = read16(b + 3);
    h->headerSize = read16(b + 5);
    h->packedSize = read32(b + 7);
    h->unpackedSize = read32(b + 11);
    h->hostSystem = b[15];
    h->dataCrc = read32(b + 16);
    h->fileTime = read32(b + 20);
    h->unpackVersion = b[24];
    h->method = b[25];
    h->nameLength = read16(b + 26);
    h->attributes = read32(b + 28);
}

// Reads the marker; returns 1 for "Rar!", 0 for the alternative, -1 for neither
// or a file shorter than a marker.
static int read_marker(FILE* f)
{
    uint8_t bytes[MARKER_SIZE];
    if (fseek(f, 0, SEEK_SET) != 0 || fread(bytes, 1, MARKER_SIZE, f) != MARKER_SIZE)
        return -1;
    if (memcmp(bytes, rarMarker, MARKER_SIZE) == 0)
        return 1;
    if (memcmp(bytes, altMarker, MARKER_SIZE) == 0)
        return 0;
    return -1;
}

// Reads up to the header's fixed size; bytes past the end of the file read as
// zero, so a header cut short has defined (and usually failing) fields.
static uint32_t archive_read_header(uint8_t type)
{
    uint8_t bytes[FILE_HEADER_READ];
    memset(bytes, 0, sizeof bytes);
    if (type == ARCHIVE_BLOCK_MAIN) {
        uint32_t n = (uint32_t)fread(bytes, 1, MAIN_HEADER_READ, archiveState.archiveFile);
        decode_main_header(bytes, &archiveState.mainHeader);
        return n;
    }
    if (type == ARCHIVE_BLOCK_FILE) {
        uint32_t n = (uint32_t)fread(bytes, 1, FILE_HEADER_READ, archiveState.archiveFile);
        decode_file_header(bytes, &archiveState.fileHeader);
        return n;
    }
    return 0;
}

// A file matching neither marker is refused: walking it would start from
// wherever an earlier call's main header pointed.
static int archive_check_marker(void)
{
    if (read_marker(archiveState.archiveFile) < 0)
        return 0;
    return archive_read_header(ARCHIVE_BLOCK_MAIN) == MAIN_HEADER_READ;
}

static int64_t next_block_start(int64_t blockStart, uint16_t flags, uint16_t headerSize,
                                uint32_t dataSize)
{
    int64_t next = blockStart + headerSize;
    if (flags & ARCHIVE_BLOCK_HAS_DATA)
        next += dataSize;
    return next;
}

static uint32_t archive_next_file_block(void)
{
    ArchiveState* a = &archiveState;
    ArchiveFileHeader saved = a->fileHeader;
    uint32_t n;
    for (;;) {
        a->blockStart = ftell(a->archiveFile);
        n = archive_read_header(ARCHIVE_BLOCK_FILE);
        if (n > 0) {
            if (a->fileHeader.headerSize < BLOCK_HEADER_MIN)
                return 0;
            a->nextBlockStart = next_block_start(a->blockStart, a->fileHeader.flags,
                                                 a->fileHeader.headerSize, a->fileHeader.packedSize);
            if (a->nextBlockStart <= a->blockStart)
                return 0;
        }
        if (n == 0 || a->fileHeader.blockType == ARCHIVE_BLOCK_FILE ||
            a->fileHeader.blockType == ARCHIVE_BLOCK_SUB)
            break;
        if (fseek(a->archiveFile, (long)a->nextBlockStart, SEEK_SET) != 0)
            return 0;
    }
    a->blockType = a->fileHeader.blockType;
    if (a->blockType == ARCHIVE_BLOCK_FILE && n > 0) {
        uint32_t length = a->fileHeader.nameLength;
        if (length > ARCHIVE_NAME_MAX)
            length = ARCHIVE_NAME_MAX;
        size_t got = fread(a->fileName, 1, length, a->archiveFile);
        a->fileName[got] = '\0';
        return n + length;
    }
    a->fileHeader = saved;
    fseek(a->archiveFile, (long)a->blockStart, SEEK_SET);
    return n;
}

static uint8_t name_byte(uint8_t c)
{
    if (c == '\\' || c == '/')
        return '_';
    if (c >= 'a' && c <= 'z')
        return (uint8_t)(c - 'a' + 'A');
    return c;
}

int archive_name_compare(const char* a, const char* b)
{
    const uint8_t* x = (const uint8_t*)a;
    const uint8_t* y = (const uint8_t*)b;
    for (;; x++, y++) {
        uint8_t cx = name_byte(*x), cy = name_byte(*y);
        if (cx != cy)
            return cx < cy ? -1 : 1;
        if (cx == 0)
            return 0;
    }
}

uint32_t archive_read_packed(uint8_t* destination, uint32_t count)
{
    ArchiveState* a = &archiveState;
    uint32_t n = 0;
    if (count > 0) {
        if (!a->archiveFile)
            return 0;
        uint32_t want = count < a->packedLeft ? count : a->packedLeft;
        n = (uint32_t)fread(destination, 1, want, a->archiveFile);
        a->packedLeft -= n;
    }
    if (a->encryptionVersion >= FIRST_DECRYPT_VERSION)
        for (uint32_t offset = 0; offset < n; offset += CRYPT_BLOCK)
            crypt_decrypt_block(destination + offset);
    return n;
}

// An encrypted member's data is padded to whole cipher blocks, and the last
// block only decrypts whole: read it all (the output block has the room) and
// keep just unpackedSize bytes.
static void archive_unstore(void)
{
    ArchiveState* a = &archiveState;
    uint32_t size = a->fileHeader.unpackedSize;
    uint32_t count = size;
    if (a->encryptionVersion >= FIRST_DECRYPT_VERSION && size % CRYPT_BLOCK)
        count = size + (CRYPT_BLOCK - size % CRYPT_BLOCK);
    uint32_t n = archive_read_packed(a->output, count);
    a->outputCount = n < size ? n : size;
}

// Room for the member plus the cipher's last partial block, and never zero
// bytes, so an empty member still gets a block of its own.
static size_t output_allocation(uint32_t unpackedSize)
{
    size_t size = ((size_t)unpackedSize + CRYPT_BLOCK - 1) / CRYPT_BLOCK * CRYPT_BLOCK;
    return size ? size : (size_t)CRYPT_BLOCK;
}

// Whether a member's header can be true at all, asked before anything is
// allocated for it, so that a damaged size never makes the reader ask for
// gigabytes. Only the packed bytes the file really holds count. Stored data
// is the member itself (an encrypted one padded to whole cipher blocks).
// Compressed data can expand at most as far as the decoder can take it: no
// code is shorter than one bit, no step writes more than
// UNPACK_MAX_STEP_WRITE bytes, and one more step may start right at the end
// of the packed bits. Real data never comes near that.
static int member_claim_possible(const ArchiveFileHeader* h)
{
    const ArchiveState* a = &archiveState;
    int64_t dataStart = a->blockStart + h->headerSize;
    int64_t inFile = a->fileSize > dataStart ? a->fileSize - dataStart : 0;
    uint64_t packed = (int64_t)h->packedSize < inFile ? h->packedSize : (uint64_t)inFile;
    if (h->method == ARCHIVE_METHOD_STORED) {
        if (h->unpackedSize > packed)
            return 0;
        if (h->flags & ARCHIVE_FILE_ENCRYPTED)
            return h->packedSize - h->unpackedSize < CRYPT_BLOCK;
        return h->packedSize == h->unpackedSize;
    }
    uint64_t steps = packed * 8 + 1;
    return (uint64_t)h->unpackedSize <= steps * UNPACK_MAX_STEP_WRITE;
}

static ArchiveCounters counters;

// The cipher's state right after the password was set, for this call only.
static CryptState passwordKey;
static bool passwordKeyReady;

ArchiveCounters archive_counters(void) { return counters; }

static int archive_read_member(void)
{
    ArchiveState* a = &archiveState;
    ArchiveFileHeader* h = &a->fileHeader;
    if (h->unpackVersion < FIRST_UNPACK_VERSION || h->unpackVersion > LAST_UNPACK_VERSION)
        return 0;
    // A stored member before the wanted one is never read, so its sizes
    // don't matter; a compressed one that claims the impossible would only
    // fail once the decoder ran out of input.
    if ((a->found || h->method != ARCHIVE_METHOD_STORED) && !member_claim_possible(h))
        return 0;
    if (a->password[0] != '\0' && (h->flags & ARCHIVE_FILE_ENCRYPTED)) {
        a->encryptionVersion = h->unpackVersion;
        // The key set-up costs far more than a small member; every member
        // starts from the same state, so it runs once per call.
        if (!passwordKeyReady) {
            crypt_set_password(a->password);
            passwordKey = cryptState;
            passwordKeyReady = true;
        }
        cryptState = passwordKey;
    } else {
        a->encryptionVersion = 0;
    }
    a->packedLeft = h->packedSize;
    a->unpackedLeft = (int32_t)h->unpackedSize;
    if (fseek(a->archiveFile, (long)(a->blockStart + h->headerSize), SEEK_SET) != 0)
        return 0;
    if (h->method == ARCHIVE_METHOD_STORED) {
        if (a->found)
            archive_unstore();
    } else {
        counters.decoderRuns++;
        if (!unpack_run(a->window))
            return 0;
    }
    if (a->output) {
        // A short member would leave the tail of the block unwritten.
        if (a->outputCount != h->unpackedSize)
            return 0;
        uint32_t c = crc32_update(0xFFFFFFFFu, a->output, h->unpackedSize);
        if (~c != h->dataCrc)
            return 0;
    }
    return 1;
}

// The window, kept from call to call (a fresh 1 MiB block per call costs
// more than decoding a small member), and, when kept is set, a solid
// archive's chain as the last successful call left it: the window and the
// decoder's state after the member that call decoded last. The next call
// that wants a member further on continues from there instead of decoding
// the whole chain again from its first member.
struct ArchiveChain {
    bool kept;
    char path[256];
    FileIdentity identity;
    int64_t resumeAt; // the block after the last member decoded
    // That member's header, read again before continuing: a file rewritten
    // within the file system's time resolution keeps its identity.
    int64_t lastBlockStart;
    ArchiveFileHeader lastHeader;
    uint8_t* window; // owned here, lent to archiveState during a call
    // Every member name decoded so far: one of them asked for again, or a
    // duplicate of one, must be found where a walk from the start finds it.
    char (*names)[ARCHIVE_NAME_MAX + 1];
    uint32_t nameCount;
    uint32_t nameCapacity;
};

static ArchiveChain chain;

void archive_release_cache(void)
{
    free(chain.window);
    free(chain.names);
    memset(&chain, 0, sizeof chain);
    archiveState.windowDirty = 0;
}

static int chain_remember_name(const char* name)
{
    if (chain.nameCount == chain.nameCapacity) {
        uint32_t capacity = chain.nameCapacity ? chain.nameCapacity * 2 : 32;
        void* grown = realloc(chain.names, capacity * sizeof *chain.names);
        if (!grown)
            return 0;
        chain.names = (char(*)[ARCHIVE_NAME_MAX + 1])grown;
        chain.nameCapacity = capacity;
    }
    memcpy(chain.names[chain.nameCount++], name, ARCHIVE_NAME_MAX + 1);
    return 1;
}

static bool chain_passed(const char* memberName)
{
    for (uint32_t i = 0; i < chain.nameCount; i++)
        if (archive_name_compare(memberName, chain.names[i]) == 0)
            return true;
    return false;
}

// Only for the same unchanged file, without decryption (the state depends
// on the password, which is never kept), and only forward.
static bool chain_continues(const FileIdentity* identity)
{
    ArchiveState* a = &archiveState;
    if (!chain.kept || a->password[0] != '\0' || !(a->mainHeader.flags & ARCHIVE_SOLID) ||
        strcmp(chain.path, a->archivePath) != 0 || !file_identity_equal(&chain.identity, identity) ||
        chain_passed(a->memberName))
        return false;
    if (fseek(a->archiveFile, (long)chain.lastBlockStart, SEEK_SET) != 0 ||
        archive_read_header(ARCHIVE_BLOCK_FILE) != FILE_HEADER_READ)
        return false;
    const ArchiveFileHeader* h = &a->fileHeader;
    const ArchiveFileHeader* k = &chain.lastHeader;
    return h->headerCrc == k->headerCrc && h->flags == k->flags && h->headerSize == k->headerSize &&
           h->packedSize == k->packedSize && h->unpackedSize == k->unpackedSize && h->dataCrc == k->dataCrc &&
           h->fileTime == k->fileTime && h->method == k->method;
}

// Walks from the current position to the wanted member, reading the members
// a solid archive needs decoded on the way.
static int archive_walk(void)
{
    ArchiveState* a = &archiveState;
    bool solid = (a->mainHeader.flags & ARCHIVE_SOLID) != 0;
    for (;;) {
        if (archive_next_file_block() == 0)
            return 0;
        if (a->blockType == ARCHIVE_BLOCK_SUB)
            return 0;
        a->found = archive_name_compare(a->memberName, a->fileName) == 0;
        if (a->found) {
            if (!member_claim_possible(&a->fileHeader))
                return 0;
            a->output = (uint8_t*)malloc(output_allocation(a->fileHeader.unpackedSize));
            a->outputCount = 0;
            if (!a->output)
                return 0;
            counters.outputBytesAllocated += output_allocation(a->fileHeader.unpackedSize);
        }
        if (solid || a->found)
            if (!archive_read_member())
                return 0;
        if (solid && !chain_remember_name(a->fileName))
            return 0;
        if (fseek(a->archiveFile, (long)a->nextBlockStart, SEEK_SET) != 0)
            return 0;
        if (a->found)
            return 1;
    }
}

// Whether a walk from the current position would meet the wanted member
// before a sub-block, a malformed header or the end; reads headers only and
// leaves the position where it was. A name that is not there then costs no
// decoding, and a kept chain survives the asking.
static int archive_member_ahead(void)
{
    ArchiveState* a = &archiveState;
    long start = ftell(a->archiveFile);
    int ahead = 0;
    while (archive_next_file_block() != 0 && a->blockType != ARCHIVE_BLOCK_SUB) {
        if (archive_name_compare(a->memberName, a->fileName) == 0) {
            ahead = 1;
            break;
        }
        if (fseek(a->archiveFile, (long)a->nextBlockStart, SEEK_SET) != 0)
            break;
    }
    if (start < 0 || fseek(a->archiveFile, start, SEEK_SET) != 0)
        return 0;
    return ahead;
}

static int archive_scan(void)
{
    ArchiveState* a = &archiveState;
    a->found = false;
    a->archiveFile = file_open_regular(a->archivePath);
    FileIdentity identity;
    if (!a->archiveFile || !file_identity(a->archiveFile, &identity))
        return 0;
    a->fileSize = identity.size;
    if (!archive_check_marker())
        return 0;
    bool resume = chain_continues(&identity);
    int64_t first = resume ? chain.resumeAt : MARKER_SIZE + (int64_t)a->mainHeader.headerSize;
    if (fseek(a->archiveFile, (long)first, SEEK_SET) != 0 || !archive_member_ahead())
        return 0;
    if (!resume) {
        chain.nameCount = 0;
        if (!chain.window) {
            chain.window = (uint8_t*)calloc(UNPACK_WINDOW_SIZE, 1);
            if (!chain.window)
                return 0;
            a->windowDirty = 0;
        }
        // Zero, as a new window would be, so that a solid first member,
        // which skips the reset, reads zeros rather than an older member.
        memset(chain.window, 0, a->windowDirty);
        a->windowDirty = 0;
        memcpy(chain.path, a->archivePath, sizeof chain.path);
        chain.identity = identity;
    }
    a->window = chain.window;
    // Whatever happens next changes the decoder's state: the chain is only
    // kept again once the walk has succeeded.
    chain.kept = false;
    return archive_walk();
}

static int copy_text(char* destination, size_t capacity, const char* text)
{
    size_t length = strlen(text);
    if (length >= capacity)
        return 0;
    memcpy(destination, text, length + 1);
    return 1;
}

int archive_extract(uint8_t** data, uint32_t* size, const char* memberName,
                    const char* archivePath, const char* password)
{
    ArchiveState* a = &archiveState;
    crc32_init();
    // Stored names are cut to ARCHIVE_NAME_MAX bytes, so the wanted one is too.
    snprintf(a->memberName, sizeof a->memberName, "%s", memberName);
    memset(a->password, 0, sizeof a->password);
    int r = copy_text(a->archivePath, sizeof a->archivePath, archivePath);
    if (r && password)
        r = copy_text(a->password, sizeof a->password, password);
    a->output = NULL;
    a->outputCount = 0;
    bool decrypting = a->password[0] != '\0';
    if (r)
        r = archive_scan();
    memset(a->password, 0, sizeof a->password);
    memset(&passwordKey, 0, sizeof passwordKey);
    passwordKeyReady = false;
    if (a->archiveFile) {
        fclose(a->archiveFile);
        a->archiveFile = NULL;
    }
    if (r && a->window && (a->mainHeader.flags & ARCHIVE_SOLID) && !decrypting) {
        chain.kept = true;
        chain.resumeAt = a->nextBlockStart;
        chain.lastBlockStart = a->blockStart;
        chain.lastHeader = a->fileHeader;
    }
    a->window = NULL;
    if (!r) {
        free(a->output);
        a->output = NULL;
        *data = NULL;
        *size = 0;
    } else {
        *data = a->output;
        *size = a->outputCount;
        a->output = NULL;
    }
    return r;
}

enum {
    BLOCK_TYPE_FIRST = 0x72,
    BLOCK_TYPE_END = 0x7B,
    BLOCK_DATA_SIZE_END = 11, // a block with a data area carries its size here
    HEADER_SIZE_MAX = 0xFFFF,
};

// The header CRC-16 is the low half of the CRC-32 from the type byte on.
// Writers differ in how far it reaches (the fixed fields, or the whole
// header with its extra parts), so either span counts as a match.
static bool header_crc_matches(const uint8_t* header, uint32_t fixedEnd, uint32_t headerSize)
{
    uint16_t stored = read16(header);
    uint32_t ends[2] = {fixedEnd, headerSize};
    for (uint32_t end : ends)
        if (end >= 2 && end <= headerSize && (uint16_t)~crc32_update(0xFFFFFFFFu, header + 2, end - 2) == stored)
            return true;
    return false;
}

static int list_walk(FILE* f, ArchiveInfo* info, ArchiveListFn fn, void* user, uint8_t* header)
{
    int64_t position = MARKER_SIZE + (int64_t)info->mainHeaderSize;
    int count = 0;
    bool afterEnd = false;
    for (;;) {
        info->endOffset = position;
        int64_t remaining = info->fileSize - position;
        if (remaining == 0) {
            info->end = ARCHIVE_LIST_WHOLE;
            return count;
        }
        if (remaining < 0) {
            // The main header, or nothing else, claims more than the file.
            info->end = ARCHIVE_LIST_CUT_SHORT;
            return -1;
        }
        // The fixed part first; the rest of the header once its size is known.
        uint32_t available = remaining < HEADER_SIZE_MAX ? (uint32_t)remaining : (uint32_t)HEADER_SIZE_MAX;
        uint32_t first = available < FILE_HEADER_READ ? available : (uint32_t)FILE_HEADER_READ;
        memset(header, 0, FILE_HEADER_READ);
        if (fseek(f, (long)position, SEEK_SET) != 0 || fread(header, 1, first, f) != first) {
            info->end = ARCHIVE_LIST_CUT_SHORT;
            return -1;
        }
        uint8_t type = first > 2 ? header[2] : 0;
        if (afterEnd || available < 3 || type < BLOCK_TYPE_FIRST || type > BLOCK_TYPE_END) {
            info->end = ARCHIVE_LIST_TRAILING;
            return count;
        }
        ArchiveFileHeader h;
        decode_file_header(header, &h);
        bool hasData = (h.flags & ARCHIVE_BLOCK_HAS_DATA) != 0;
        if (first < BLOCK_HEADER_MIN || h.headerSize > available) {
            info->end = ARCHIVE_LIST_CUT_SHORT;
            return -1;
        }
        uint32_t fixedEnd = type == ARCHIVE_BLOCK_FILE ? FILE_HEADER_READ + (uint32_t)h.nameLength
                            : hasData                 ? (uint32_t)BLOCK_DATA_SIZE_END
                                                      : (uint32_t)BLOCK_HEADER_MIN;
        if (h.headerSize < fixedEnd) {
            info->end = ARCHIVE_LIST_BAD_HEADER;
            return -1;
        }
        int64_t next = next_block_start(position, h.flags, h.headerSize, h.packedSize);
        if (next > info->fileSize) {
            info->end = ARCHIVE_LIST_CUT_SHORT;
            return -1;
        }
        if (h.headerSize > first &&
            fread(header + first, 1, h.headerSize - first, f) != (size_t)(h.headerSize - first)) {
            info->end = ARCHIVE_LIST_CUT_SHORT;
            return -1;
        }
        ArchiveEntry e;
        memset(&e, 0, sizeof e);
        e.blockType = type;
        e.flags = h.flags;
        e.headerSize = h.headerSize;
        e.packedSize = hasData ? h.packedSize : 0;
        e.blockStart = position;
        e.headerCrc = h.headerCrc;
        e.headerCrcMatches = header_crc_matches(header, fixedEnd, h.headerSize);
        if (type == ARCHIVE_BLOCK_FILE) {
            e.unpackedSize = h.unpackedSize;
            e.hostSystem = h.hostSystem;
            e.dataCrc = h.dataCrc;
            e.fileTime = h.fileTime;
            e.unpackVersion = h.unpackVersion;
            e.method = h.method;
            e.attributes = h.attributes;
            uint32_t length = h.nameLength < ARCHIVE_NAME_MAX ? h.nameLength : (uint32_t)ARCHIVE_NAME_MAX;
            memcpy(e.name, header + FILE_HEADER_READ, length);
            e.name[length] = '\0';
        }
        if (fn)
            fn(&e, user);
        count++;
        afterEnd = type == BLOCK_TYPE_END;
        position = next;
    }
}

int archive_list(const char* archivePath, ArchiveInfo* info, ArchiveListFn fn, void* user)
{
    FILE* f = file_open_regular(archivePath);
    if (!f)
        return -2;
    crc32_init();
    ArchiveInfo local;
    if (!info)
        info = &local;
    memset(info, 0, sizeof *info);
    int marker = read_marker(f);
    uint8_t bytes[MAIN_HEADER_READ];
    long size = -1;
    if (marker < 0 || fread(bytes, 1, MAIN_HEADER_READ, f) != MAIN_HEADER_READ || fseek(f, 0, SEEK_END) != 0 ||
        (size = ftell(f)) < 0) {
        fclose(f);
        return -2;
    }
    ArchiveMainHeader mainHeader;
    decode_main_header(bytes, &mainHeader);
    info->rarMarker = marker;
    info->mainFlags = mainHeader.flags;
    info->mainHeaderSize = mainHeader.headerSize;
    info->fileSize = size;
    // A header may be up to 64 KiB; calls never overlap, so one buffer serves.
    static uint8_t header[HEADER_SIZE_MAX];
    int count;
    if (mainHeader.headerSize < MAIN_HEADER_READ) {
        info->end = ARCHIVE_LIST_BAD_HEADER;
        info->endOffset = MARKER_SIZE;
        count = -1;
    } else {
        // A comment may follow the main header's fixed fields.
        uint32_t length = mainHeader.headerSize;
        if ((int64_t)length > size - MARKER_SIZE)
            length = (uint32_t)(size - MARKER_SIZE);
        if (fseek(f, MARKER_SIZE, SEEK_SET) == 0 && fread(header, 1, length, f) == length)
            info->mainHeaderCrcMatches = header_crc_matches(header, MAIN_HEADER_READ, length);
        count = list_walk(f, info, fn, user, header);
    }
    fclose(f);
    return count;
}
