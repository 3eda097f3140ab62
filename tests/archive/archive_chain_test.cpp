// A solid archive's chain decoded once across calls: members asked for in
// chain order continue the decoder where the last call left it, one asked for
// at or before that point starts again from the first member, and every call
// returns exactly what a walk from the start returns.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/archive/rar_builder.h"
#include "tools/pack/rar_writer.h"

namespace {

const int MEMBERS = 6;

// Each member repeats phrases of the one before, so a member decoded on the
// wrong state (window or tables) comes out wrong.
std::vector<Bytes> chain_contents(int variant)
{
    std::vector<Bytes> contents;
    std::string carried = "heart cube " + std::to_string(variant) + " ";
    for (int m = 0; m < MEMBERS; m++) {
        std::string text;
        for (int line = 0; line < 40 + 13 * m; line++)
            text += carried + std::to_string(line * (m + 3) % 17) + " of member " + std::to_string(m) + "\n";
        carried = text.substr(text.size() / 3, 24);
        contents.push_back(text_bytes(text.c_str()));
    }
    return contents;
}

std::string member_name(int m) { return "dir/member" + std::to_string(m) + ".txt"; }

Bytes solid_archive(const std::vector<Bytes>& contents, const char* password = nullptr)
{
    std::vector<std::string> names;
    for (size_t m = 0; m < contents.size(); m++)
        names.push_back(member_name((int)m));
    std::vector<RarMember> members;
    for (size_t m = 0; m < contents.size(); m++)
        members.push_back({names[m].c_str(), contents[m].data(), (uint32_t)contents[m].size(), 0x2B2C0000, 0, 0});
    RarWriteOptions options = rar_default_options();
    options.solid = 1;
    options.password = password;
    RarArchive archive;
    Bytes bytes;
    if (rar_write(members.data(), (int)members.size(), &options, &archive))
        bytes.assign(archive.data, archive.data + archive.size);
    rar_archive_free(&archive);
    return bytes;
}

bool write_bytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

class SolidChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        contents = chain_contents(0);
        archive = std::make_unique<TempFile>(solid_archive(contents));
        ASSERT_FALSE(archive->path.empty());
        archive_release_cache();
    }
    void TearDown() override { archive_release_cache(); }

    // Extracts one member and returns how many decoder runs it took.
    uint64_t runs_for(const std::string& name, const Bytes& expected, const char* password = "")
    {
        uint64_t before = archive_counters().decoderRuns;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        int r = archive_extract(&data, &size, name.c_str(), archive->c_str(), password);
        EXPECT_EQ(r, 1) << name;
        if (r) {
            EXPECT_EQ(Bytes(data, data + size), expected) << name;
        }
        free(data);
        return archive_counters().decoderRuns - before;
    }
    uint64_t runs_for(int m) { return runs_for(member_name(m), contents[m]); }

    std::vector<Bytes> contents;
    std::unique_ptr<TempFile> archive;
};

TEST_F(SolidChain, MembersAskedInChainOrderDecodeTheChainOnce)
{
    uint64_t total = 0;
    for (int m = 0; m < MEMBERS; m++) {
        uint64_t runs = runs_for(m);
        EXPECT_EQ(runs, 1u) << m;
        total += runs;
    }
    EXPECT_EQ(total, (uint64_t)MEMBERS);
}

TEST_F(SolidChain, OnlyAMemberAtOrBeforeTheKeptPointStartsAgain)
{
    struct Ask {
        int member;
        uint64_t runs;
    } asks[] = {
        {2, 3}, // from the start: members 0, 1, 2
        {4, 2}, // on from 2: 3, 4
        {5, 1},
        {1, 2}, // behind the kept point: from the start again
        {1, 2}, // the same member twice: again from the start
        {MEMBERS - 1, 4},
        {0, 1},
    };
    for (const Ask& ask : asks)
        EXPECT_EQ(runs_for(ask.member), ask.runs) << "member " << ask.member;
}

TEST_F(SolidChain, ReleasingTheCacheStartsTheNextCallFromTheFirstMember)
{
    EXPECT_EQ(runs_for(1), 2u);
    archive_release_cache();
    EXPECT_EQ(runs_for(3), 4u);
    archive_release_cache();
    archive_release_cache(); // twice, or with nothing kept, is harmless
}

TEST_F(SolidChain, AMissingNameDecodesNothingAndKeepsTheChain)
{
    EXPECT_EQ(runs_for(1), 2u);
    uint64_t before = archive_counters().decoderRuns;
    uint8_t* data = (uint8_t*)&before;
    uint32_t size = 7;
    EXPECT_EQ(archive_extract(&data, &size, "no/such/member", archive->c_str(), ""), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(archive_counters().decoderRuns, before);
    EXPECT_EQ(runs_for(2), 1u);
}

TEST_F(SolidChain, ARewrittenArchiveIsNotContinued)
{
    EXPECT_EQ(runs_for(2), 3u);
    // Same path, same length class of content, other bytes: the kept state
    // belongs to the old file.
    contents = chain_contents(1);
    ASSERT_TRUE(write_bytes(archive->path, solid_archive(contents)));
    EXPECT_EQ(runs_for(3), 4u);
    EXPECT_EQ(runs_for(4), 1u);
}

TEST_F(SolidChain, AnotherArchiveInBetweenIsNotMistakenForTheKeptChain)
{
    EXPECT_EQ(runs_for(2), 3u);
    std::vector<Bytes> other = chain_contents(2);
    TempFile second(solid_archive(other));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(archive_extract(&data, &size, member_name(3).c_str(), second.c_str(), ""), 1);
    EXPECT_EQ(Bytes(data, data + size), other[3]);
    free(data);
    // The decoder's state now belongs to the other archive.
    EXPECT_EQ(runs_for(3), 4u);
}

TEST_F(SolidChain, PasswordCallsNeitherUseNorLeaveAChain)
{
    EXPECT_EQ(runs_for(1), 2u);
    // Members that are not encrypted read the same with a password given.
    EXPECT_EQ(runs_for(member_name(2), contents[2], "pw"), 3u);
    EXPECT_EQ(runs_for(3), 4u);

    std::vector<Bytes> secret = chain_contents(3);
    archive = std::make_unique<TempFile>(solid_archive(secret, "pw"));
    EXPECT_EQ(runs_for(member_name(1), secret[1], "pw"), 2u);
    EXPECT_EQ(runs_for(member_name(2), secret[2], "pw"), 3u);
}

TEST_F(SolidChain, ADuplicateNameBehindTheKeptPointIsFoundWhereItFirstStands)
{
    // Member 4 renamed to member 1's name (differing in case only): a walk
    // from the start returns member 1, wherever the chain was left.
    Bytes bytes = solid_archive(contents);
    std::string from = "member4.txt", to = "MEMBER1.TXT";
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    std::copy(to.begin(), to.end(), at);
    ASSERT_TRUE(write_bytes(archive->path, bytes));
    archive_release_cache();

    EXPECT_EQ(runs_for(3), 4u);
    EXPECT_EQ(runs_for(member_name(1), contents[1]), 2u);
    EXPECT_EQ(runs_for(5), 4u);
}

TEST(OrdinaryArchive, DecodesOnlyTheWantedMember)
{
    std::vector<Bytes> contents = chain_contents(4);
    std::vector<std::string> names;
    std::vector<RarMember> members;
    for (int m = 0; m < MEMBERS; m++)
        names.push_back(member_name(m));
    for (int m = 0; m < MEMBERS; m++)
        members.push_back({names[m].c_str(), contents[m].data(), (uint32_t)contents[m].size(), 0x2B2C0000, 0, 0});
    RarWriteOptions options = rar_default_options();
    RarArchive archive;
    ASSERT_TRUE(rar_write(members.data(), MEMBERS, &options, &archive));
    Bytes bytes(archive.data, archive.data + archive.size);
    rar_archive_free(&archive);
    for (int m : {4, 2, 5, 0}) {
        uint64_t before = archive_counters().decoderRuns;
        Extracted e = extract(bytes, names[m].c_str());
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.data, contents[m]);
        EXPECT_EQ(archive_counters().decoderRuns - before, 1u) << m;
    }
}

// The window outlives a call; a member that starts afresh must still see
// zeros before its first byte, not what an earlier call decoded. A member
// flagged solid at the start of an archive keeps the earlier call's tables
// (all 9-bit literals here) but gets a zeroed window all the same.
TEST(ReusedWindow, ReadsAsZerosBeforeAFreshMembersStart)
{
    for (int matches : {1200, 4100}) // within the window, and once round it
    for (bool flaggedSolid : {false, true}) {
        BitStream fill;
        fill.lz_tables();
        fill.literal('b');
        for (int i = 0; i < matches; i++)
            fill.match(258, 1);
        Bytes bs(1 + matches * 258, 'b');
        ASSERT_EQ(extract(archive_of({packed("fill", fill.finish(), bs)}), "fill").data, bs);

        BitStream bits;
        if (!flaggedSolid)
            bits.lz_tables();
        bits.literal('a');
        bits.match(10, 1000); // reaches 999 bytes before the member's first byte
        Bytes expected = text_bytes("a");
        expected.resize(11, 0);
        Member m = packed("m", bits.finish(), expected, flaggedSolid ? ARCHIVE_FILE_SOLID : 0);
        Extracted e = extract(archive_of({m}, ARCHIVE_SOLID), "m");
        EXPECT_EQ(e.result, 1) << matches << " " << flaggedSolid;
        EXPECT_EQ(e.data, expected) << matches << " " << flaggedSolid;
    }
    archive_release_cache();
}

} // namespace
