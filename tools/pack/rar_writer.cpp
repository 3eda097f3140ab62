/*
 * Builds a RAR 2.x archive entirely in memory from members the caller owns. rar_write first checks
 * names and sizes. It then packs each member, or all members joined into one buffer for a solid
 * archive, through pack_encode, and stores a member instead when compression does not shrink it.
 * Encryption, when a password is set, runs over the finished packed bytes. Only after all that
 * does it emit the marker, the main header and one file block per member, each header getting a
 * zero CRC placeholder that seal_header fills once the header is complete.
 */
#include "tools/pack/rar_writer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "archive/archive.h"
#include "archive/crypt.h"
#include "tools/pack/pack_crc.h"
#include "tools/pack/pack_encoder.h"

// Format constants the reader does not name itself.
enum {
    // OR'd into the flags of every file block by write_file_block.
    FILE_WINDOW_1M = 0x80, // dictionary size bits: this writer reaches back 1 MiB
    HOST_WIN32 = 2,
    UNPACK_VERSION = 20,
    METHOD_NORMAL = 0x33,
};

static_assert((int)RAR_AUDIO_OFF == (int)PACK_AUDIO_OFF && (int)RAR_AUDIO_ON == (int)PACK_AUDIO_ON &&
                  (int)RAR_AUDIO_AUTO == (int)PACK_AUDIO_AUTO,
              "audio modes pass straight through to the encoder");

// Written once, at the very start of the archive and before the main header.
static const uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// Zeroing turns every option off: not solid, not stored, no password, default chain depth, no
// progress callback and no stats. Only audio is then set to automatic.
RarWriteOptions rar_default_options()
{
    RarWriteOptions options;
    memset(&options, 0, sizeof options);
    options.audio = RAR_AUDIO_AUTO;
    return options;
}

// Packs local time into DOS fields: the year since 1980 in bits 25..31, the month in 21..24, the
// day in 16..20, the hour in 11..15, the minute in 5..10 and the seconds halved in 0..4.
uint32_t rar_dos_time(int64_t unixTime)
{
    time_t t = (time_t)unixTime;
    struct tm local;
    // A failed conversion and a year before 1980 share the fallback: month 1 and day 1, with every
    // other field zero.
    if (!localtime_r(&t, &local) || local.tm_year < 80)
        return (1u << 21) | (1u << 16); // 1980-01-01, the earliest a DOS time holds
    return ((uint32_t)(local.tm_year - 80) << 25) | ((uint32_t)(local.tm_mon + 1) << 21) |
           ((uint32_t)local.tm_mday << 16) | ((uint32_t)local.tm_hour << 11) | ((uint32_t)local.tm_min << 5) |
           ((uint32_t)local.tm_sec / 2);
}

// Little-endian, like every multi-byte header field in the archive.
static void put16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}

static void put32(std::vector<uint8_t>* out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Header CRC: the low 16 bits of the CRC-32 from the type byte to the header's end.
static void seal_header(std::vector<uint8_t>* out, size_t start)
{
    // Skips the two CRC bytes themselves. The header must be complete before this runs, since the
    // CRC covers everything appended after start.
    uint32_t crc = pack_crc32(out->data() + start + 2, out->size() - start - 2) & 0xFFFF;
    (*out)[start] = (uint8_t)crc;
    (*out)[start + 1] = (uint8_t)(crc >> 8);
}

// Null and empty names fail, as do names longer than ARCHIVE_NAME_MAX.
static int name_acceptable(const char* name)
{
    size_t length = name ? strlen(name) : 0;
    return length > 0 && length <= ARCHIVE_NAME_MAX;
}

// One member's bytes as they go into its file block, after packing and any encryption. method is
// the value written into the header, and rar_write frees bytes at the end.
struct MemberData {
    uint8_t* bytes; // owned
    size_t size;
    int method;
};

static void write_file_block(std::vector<uint8_t>* out, const RarMember* member, const MemberData* packed,
                             uint32_t flags)
{
    size_t start = out->size();
    size_t nameLength = strlen(member->name);
    // CRC placeholder, filled in by seal_header.
    put16(out, 0);
    out->push_back(ARCHIVE_BLOCK_FILE);
    put16(out, flags | ARCHIVE_BLOCK_HAS_DATA | FILE_WINDOW_1M);
    // The 32 is the fixed part of the header: CRC 2, type 1, flags 2, size 2, packed size 4,
    // unpacked size 4, host 1, file CRC 4, time 4, version 1, method 1, name length 2 and
    // attributes 4. The name follows it.
    put16(out, (uint32_t)(32 + nameLength));
    put32(out, (uint32_t)packed->size);
    put32(out, member->size);
    out->push_back(HOST_WIN32);
    // This is the CRC of the unpacked member data, not of the packed or encrypted bytes.
    put32(out, pack_crc32(member->data, member->size));
    put32(out, member->fileTime ? member->fileTime : rar_dos_time(time(nullptr)));
    out->push_back(member->unpackVersion ? member->unpackVersion : (uint8_t)UNPACK_VERSION);
    out->push_back((uint8_t)packed->method);
    put16(out, (uint32_t)nameLength);
    put32(out, member->attributes ? member->attributes : 0x20);
    for (size_t i = 0; i < nameLength; i++)
        out->push_back(member->name[i] == '/' ? '\\' : (uint8_t)member->name[i]);
    // Sealed before the data is appended, because the CRC covers only the header.
    seal_header(out, start);
    if (packed->size)
        out->insert(out->end(), packed->bytes, packed->bytes + packed->size);
}

// Turns per-call encoder progress into progress over the whole archive. base holds the bytes of
// members already finished and total the sum of all member sizes.
struct ProgressRelay {
    const RarWriteOptions* options;
    uint64_t base;
    uint64_t total;
};

static void progress_relay(uint64_t done, void* user)
{
    ProgressRelay* relay = (ProgressRelay*)user;
    relay->options->progress(relay->base + done, relay->total, relay->options->progressUser);
}

// Copies bytes into a buffer rounded up to the cipher's 16-byte blocks and
// encrypts it; the zero padding counts as packed data.
static int encrypt_member(MemberData* member, const char* password)
{
    // Rounds up to a multiple of 16, so 33 bytes become 48. An empty member stays at 0 and gets a
    // one-byte allocation, so calloc never sees a zero size.
    size_t padded = (member->size + 15) & ~(size_t)15;
    uint8_t* bytes = (uint8_t*)calloc(padded ? padded : 1, 1);
    if (!bytes)
        return 0;
    if (member->size)
        memcpy(bytes, member->bytes, member->size);
    // Both setup calls run again for each member, before that member's blocks are encrypted in
    // place.
    crc32_init();
    crypt_set_password(password);
    for (size_t i = 0; i < padded; i += 16)
        crypt_encrypt_block(bytes + i);
    // On success the member owns the padded buffer, and its size includes the padding. If the
    // allocation fails, the member is left unchanged.
    free(member->bytes);
    member->bytes = bytes;
    member->size = padded;
    return 1;
}

int rar_write(const RarMember* members, int count, const RarWriteOptions* options, RarArchive* out)
{
    // Cleared first so that every failing return leaves out empty.
    out->data = nullptr;
    out->size = 0;
    RarWriteOptions defaults = rar_default_options();
    if (!options)
        options = &defaults;
    uint64_t total = 0;
    for (int i = 0; i < count; i++) {
        // A member whose data is null passes only when its size is 0.
        if (!name_acceptable(members[i].name) || (!members[i].data && members[i].size))
            return 0;
        total += members[i].size;
    }
    // Offsets in the headers are 32-bit; keep well clear of the limit.
    if (total > 0x7FFFFFFFu || count < 0)
        return 0;

    int encrypted = options->password && options->password[0];
    // A solid archive needs at least one member, so ARCHIVE_SOLID never appears in an empty
    // archive.
    int solid = options->solid && count > 0;
    std::vector<MemberData> packed(count, MemberData{nullptr, 0, ARCHIVE_METHOD_STORED});
    std::vector<PackPacked> streams(count, PackPacked{nullptr, 0});
    PackEncodeOptions encode;
    memset(&encode, 0, sizeof encode);
    encode.audio = options->audio;
    encode.chainDepth = options->chainDepth;
    encode.fast = options->fast;
    encode.padSafe = encrypted;
    encode.stats = options->stats;
    // In solid mode base stays 0, since the encoder reports on all members as one stream.
    // Otherwise base grows after each member.
    ProgressRelay relay = {options, 0, total};
    if (options->progress) {
        encode.progress = progress_relay;
        encode.progressUser = &relay;
    }

    int ok = 1;
    if (solid) {
        // sizes marks where each member ends in the joined buffer, and pack_encode fills one entry
        // of streams per member.
        uint8_t* joined = (uint8_t*)malloc(total ? total : 1);
        std::vector<uint32_t> sizes(count);
        ok = joined != nullptr;
        size_t at = 0;
        for (int i = 0; ok && i < count; i++) {
            if (members[i].size)
                memcpy(joined + at, members[i].data, members[i].size);
            at += members[i].size;
            sizes[i] = members[i].size;
        }
        ok = ok && pack_encode(joined, sizes.data(), count, &encode, streams.data());
        free(joined);
        // The packed entries take over the stream buffers and are freed with the rest at the end.
        // Solid members are always marked compressed, even when options->store is set.
        for (int i = 0; ok && i < count; i++)
            packed[i] = {streams[i].bytes, streams[i].size, METHOD_NORMAL};
    } else {
        for (int i = 0; ok && i < count; i++) {
            const RarMember* m = &members[i];
            if (!options->store && m->size) {
                PackPacked stream = {nullptr, 0};
                ok = pack_encode(m->data, &m->size, 1, &encode, &stream);
                // The compressed stream is kept only when it is strictly smaller than the input;
                // an equal or larger one is freed and the member stored instead. If pack_encode
                // failed, ok is 0, so the allocation below still runs but nothing is copied into
                // it.
                if (ok && stream.size < m->size) {
                    packed[i] = {stream.bytes, stream.size, METHOD_NORMAL};
                    relay.base += m->size;
                    continue;
                }
                pack_packed_free(&stream, 1);
            }
            // Storing wins for empty and incompressible members.
            packed[i].bytes = (uint8_t*)malloc(m->size ? m->size : 1);
            ok = ok && packed[i].bytes;
            if (ok && m->size)
                memcpy(packed[i].bytes, m->data, m->size);
            packed[i].size = m->size;
            packed[i].method = ARCHIVE_METHOD_STORED;
            relay.base += m->size;
        }
    }
    // Runs after packing, so the file blocks carry the padded sizes of the encrypted data.
    for (int i = 0; ok && encrypted && i < count; i++)
        ok = encrypt_member(&packed[i], options->password);

    std::vector<uint8_t> archive;
    if (ok) {
        // Main header: CRC, type, flags, a size of 13, then two zero bytes and four zero bytes.
        archive.insert(archive.end(), marker, marker + 7);
        size_t start = archive.size();
        put16(&archive, 0);
        archive.push_back(ARCHIVE_BLOCK_MAIN);
        put16(&archive, solid ? ARCHIVE_SOLID : 0);
        put16(&archive, 13);
        put16(&archive, 0);
        put32(&archive, 0);
        seal_header(&archive, start);
        for (int i = 0; i < count; i++) {
            uint32_t flags = 0;
            if (encrypted)
                flags |= ARCHIVE_FILE_ENCRYPTED;
            // The first member of a solid archive starts the chain and carries no solid flag;
            // every later member carries it.
            if (solid && i > 0)
                flags |= ARCHIVE_FILE_SOLID;
            write_file_block(&archive, &members[i], &packed[i], flags);
        }
        // Copied into a malloc'd buffer of exactly the archive size, which rar_archive_free later
        // frees; the vector releases its own storage.
        out->data = (uint8_t*)malloc(archive.size());
        ok = out->data != nullptr;
        if (ok) {
            memcpy(out->data, archive.data(), archive.size());
            out->size = archive.size();
        }
    }
    // Runs on success and on failure alike. Entries that were never allocated hold null.
    for (MemberData& m : packed)
        free(m.bytes);
    return ok;
}

void rar_archive_free(RarArchive* archive)
{
    // Resetting the fields means a second call frees nothing.
    free(archive->data);
    archive->data = nullptr;
    archive->size = 0;
}
