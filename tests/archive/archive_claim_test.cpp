// Members whose header claims a size their data cannot hold are refused
// before anything is allocated for them; every size the decoder can really
// produce still extracts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/unpack.h"
#include "tests/archive/rar_builder.h"
#include "tools/pack/rar_writer.h"

namespace {

// The most a compressed member of packedSize bytes can unpack to: one step
// per packed bit, plus one starting right at the end, each writing at most
// UNPACK_MAX_STEP_WRITE bytes.
uint64_t expansion_bound(uint64_t packedSize) { return (packedSize * 8 + 1) * UNPACK_MAX_STEP_WRITE; }

// A stream near the decoder's largest expansion: symbol 256 (repeat the last
// match) gets a one-bit code, so after one 258-byte match every further bit
// writes 258 bytes. Literal 0 and symbol 297 get two bits; distance code 0
// (distance 1) one bit. Returns the stream; *produced is what it decodes to
// (all zeros) with repeats one-bit repeats.
Bytes repeat_stream(uint32_t repeats, uint32_t* produced)
{
    BitStream s;
    s.put(0, 2); // LZ tables, absolute lengths
    s.pre_table();
    for (uint32_t i = 0; i < 374; i++) {
        uint32_t length = 0;
        if (i == 256 || i == 298)
            length = 1;
        else if (i == 0 || i == 297)
            length = 2;
        s.put(length, 5);
    }
    // Codes by length, then symbol: 256 -> 0, 0 -> 10, 297 -> 11.
    s.put(2, 2);  // literal 0
    s.put(3, 2);  // length code 27 ...
    s.put(31, 5); // ... with every extra bit: 224 + 3 + 31 = 258
    s.put(0, 1);  // distance code 0: distance 1
    for (uint32_t i = 0; i < repeats; i++)
        s.put(0, 1);
    *produced = 1 + 258 + 258 * repeats;
    return s.finish();
}

uint64_t allocated(void) { return archive_counters().outputBytesAllocated; }
uint64_t runs(void) { return archive_counters().decoderRuns; }

TEST(ArchiveClaims, CompressedMemberNearTheLargestExpansionExtracts)
{
    uint32_t produced = 0;
    Bytes stream = repeat_stream(16000, &produced);
    Bytes zeros(produced, 0);
    Member m = packed("zeros", stream, zeros);
    // Over 85% of what these packed bytes could possibly give, header and
    // tables included.
    EXPECT_GT(produced * 100ull, expansion_bound(stream.size()) * 85);
    Extracted e = extract(archive_of({m}), "zeros");
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(e.data, zeros);
}

TEST(ArchiveClaims, CompressedClaimBeyondTheBoundIsRefusedBeforeAllocationAndDecoding)
{
    uint32_t produced = 0;
    Bytes stream = repeat_stream(100, &produced);
    uint64_t bound = expansion_bound(stream.size());
    struct Case {
        uint64_t claim;
        bool allocates;
    } cases[] = {
        {bound, true},         // possible in principle: allocated, then fails short
        {bound + 1, false},
        {0xFFFFFFFFull, false}, // the damaged header that used to ask for 4 GiB
    };
    for (const Case& c : cases) {
        Member m = packed("m", stream, Bytes(produced, 0));
        m.unpackedSize = (uint32_t)c.claim;
        for (uint16_t mainFlags : {0, (int)ARCHIVE_SOLID}) {
            uint64_t allocatedBefore = allocated(), runsBefore = runs();
            Extracted e = extract(archive_of({stored("first", text_bytes("x")), m}, mainFlags), "m");
            EXPECT_EQ(e.result, 0) << c.claim;
            EXPECT_TRUE(e.nullData);
            EXPECT_EQ(allocated() > allocatedBefore, c.allocates) << c.claim << " solid " << mainFlags;
            EXPECT_EQ(runs() > runsBefore, c.allocates) << c.claim << " solid " << mainFlags;
        }
    }
}

TEST(ArchiveClaims, AnImpossibleMemberBeforeTheWantedOneFailsASolidWalkWithoutDecoding)
{
    uint32_t produced = 0;
    Bytes stream = repeat_stream(10, &produced);
    Member bad = packed("bad", stream, Bytes(produced, 0));
    bad.unpackedSize = 0x7FFFFFFF;
    uint64_t runsBefore = runs();
    EXPECT_EQ(extract(archive_of({bad, stored("next", text_bytes("n"))}, ARCHIVE_SOLID), "next").result, 0);
    EXPECT_EQ(runs(), runsBefore);
    // An ordinary archive never reads it.
    EXPECT_EQ(extract(archive_of({bad, stored("next", text_bytes("n"))}), "next").result, 1);
}

TEST(ArchiveClaims, StoredMembersClaimExactlyTheirPackedSize)
{
    const Bytes body = text_bytes("0123456789abcdefXYZ"); // 19 bytes
    struct Case {
        const char* what;
        uint32_t packedSize;
        uint32_t claim;
        bool encrypted;
        int expected;
    } cases[] = {
        {"exact", 19, 19, false, 1},
        {"claims less than stored", 19, 5, false, 0},
        {"claims more than stored", 19, 20, false, 0},
        {"claims 4 GiB", 19, 0xFFFFFFFFu, false, 0},
        {"encrypted, padded to 32", 32, 19, true, 1},
        {"encrypted, unpadded", 19, 19, true, 1},
        {"encrypted, a whole block too much", 32, 16, true, 0},
        {"encrypted, claims more", 19, 32, true, 0},
    };
    for (const Case& c : cases) {
        Bytes data = body;
        data.resize(c.packedSize, 0);
        Member m = stored("s", Bytes(data.begin(), data.begin() + std::min(c.claim, c.packedSize)));
        m.packed = data;
        m.unpackedSize = c.claim;
        if (c.encrypted)
            m.flags |= ARCHIVE_FILE_ENCRYPTED; // read without decryption: no password
        uint64_t allocatedBefore = allocated();
        Extracted e = extract(archive_of({m}), "s");
        EXPECT_EQ(e.result, c.expected) << c.what;
        if (c.expected == 0 && c.claim != c.packedSize) {
            EXPECT_EQ(allocated(), allocatedBefore) << c.what;
        }
    }
}

// A header may claim more packed bytes than the file holds; only those it
// holds can produce anything. The fuzzer found a 16 KiB file whose member
// claimed 2 GiB packed and 4 GiB unpacked, and the reader asked for 4 GiB.
TEST(ArchiveClaims, PackedBytesBeyondTheEndOfTheFileDoNotCount)
{
    uint32_t produced = 0;
    Bytes stream = repeat_stream(10, &produced);
    struct Case {
        const char* what;
        Member member;
        uint32_t claimedPacked;
        uint32_t claimedUnpacked;
    } cases[] = {
        {"compressed", packed("m", stream, Bytes(produced, 0)), 0x7FFFFFFFu, 0xFE4DAB00u},
        {"compressed, just past what is there", packed("m", stream, Bytes(produced, 0)),
         (uint32_t)stream.size() + 1, (uint32_t)expansion_bound(stream.size()) + 1},
        {"stored", stored("m", text_bytes("0123456789")), 0x7FFFFFF0u, 0x7FFFFFF0u},
        {"stored, one byte short", stored("m", text_bytes("0123456789")), 11, 11},
    };
    for (const Case& c : cases) {
        Bytes b = archive_of({stored("first", text_bytes("x")), c.member});
        size_t header = 7 + 13 + 32 + 5 + 1;
        for (int i = 0; i < 4; i++) {
            b[header + 7 + i] = (uint8_t)(c.claimedPacked >> (8 * i));
            b[header + 11 + i] = (uint8_t)(c.claimedUnpacked >> (8 * i));
        }
        uint64_t allocatedBefore = allocated(), runsBefore = runs();
        Extracted e = extract(b, "m");
        EXPECT_EQ(e.result, 0) << c.what;
        EXPECT_EQ(allocated(), allocatedBefore) << c.what;
        EXPECT_EQ(runs(), runsBefore) << c.what;
    }
}

// Archives from our own writer, repetitive data included, extract whatever
// the compression ratio: the bound is far above what real data reaches.
TEST(ArchiveClaims, WriterArchivesOfRepetitiveDataExtract)
{
    std::vector<Bytes> payloads;
    payloads.push_back(Bytes(2 << 20, 0)); // more than the window
    Bytes ab;
    for (int i = 0; i < (1 << 19); i++)
        ab.push_back("ab"[i & 1]);
    payloads.push_back(ab);
    Bytes ramp;
    for (int i = 0; i < (1 << 18); i++)
        ramp.push_back((uint8_t)(i * 7));
    payloads.push_back(ramp);
    payloads.push_back(Bytes(1, 'x'));
    for (int solid = 0; solid < 2; solid++)
        for (int audio : {RAR_AUDIO_OFF, RAR_AUDIO_ON}) {
            std::vector<std::string> names;
            std::vector<RarMember> members;
            for (size_t i = 0; i < payloads.size(); i++)
                names.push_back("p" + std::to_string(i));
            for (size_t i = 0; i < payloads.size(); i++)
                members.push_back({names[i].c_str(), payloads[i].data(), (uint32_t)payloads[i].size(), 0x2B2C0000,
                                   0, 0});
            RarWriteOptions options = rar_default_options();
            options.solid = solid;
            options.audio = audio;
            options.fast = 1;
            RarArchive archive;
            ASSERT_TRUE(rar_write(members.data(), (int)members.size(), &options, &archive));
            Bytes bytes(archive.data, archive.data + archive.size);
            rar_archive_free(&archive);
            for (size_t i = 0; i < payloads.size(); i++) {
                Extracted e = extract(bytes, names[i].c_str());
                ASSERT_EQ(e.result, 1) << names[i] << " solid " << solid << " audio " << audio;
                EXPECT_TRUE(e.data == payloads[i]) << names[i];
            }
        }
    archive_release_cache();
}

} // namespace
