// Archives from the writer that put the reader's harder paths to work: tables
// switched at the end of a solid member, encrypted members read with and
// without the password, an unpack version out of range inside a solid chain,
// and data beyond the 1 MiB window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/pack/pack_check_decoder.h"
#include "tests/pack/pack_reader_bridge.h"
#include "tests/pack/pack_samples.h"
#include "tools/pack/rar_writer.h"

struct Written {
    std::vector<uint8_t> archive;
    PackStats stats;
};

static Written write(const std::vector<PackSample>& samples, RarWriteOptions options,
                     const std::vector<uint8_t>& versions = {})
{
    Written w = {{}, {0, 0, 0}};
    options.stats = &w.stats;
    std::vector<RarMember> members;
    for (size_t i = 0; i < samples.size(); i++) {
        const PackSample& s = samples[i];
        members.push_back({s.name.c_str(), s.bytes.data(), (uint32_t)s.bytes.size(), 0x5A8C6000, 0,
                           i < versions.size() ? versions[i] : (uint8_t)0});
    }
    RarArchive archive;
    EXPECT_EQ(rar_write(members.data(), (int)members.size(), &options, &archive), 1);
    w.archive.assign(archive.data, archive.data + archive.size);
    rar_archive_free(&archive);
    return w;
}

// Extracts every member through the reader (when built) and the test decoder
// and compares with the originals; expected[i] says whether member i may come out.
static void expect_extraction(const Written& w, const std::vector<PackSample>& samples, const char* password,
                              const std::vector<int>& expected)
{
    CheckArchive a;
    ASSERT_TRUE(check_extract_all(w.archive, password, &a));
    ASSERT_EQ(a.members.size(), samples.size());
    for (size_t i = 0; i < samples.size(); i++) {
        if (expected[i]) {
            EXPECT_TRUE(a.members[i].crcOk && a.members[i].output == samples[i].bytes) << samples[i].name;
        }
    }
    if (!bridge_available())
        return;
    std::string path = bridge_save(w.archive, "cases");
    ASSERT_FALSE(path.empty());
    for (size_t i = 0; i < samples.size(); i++) {
        std::vector<uint8_t> bytes;
        int r = bridge_extract(path, samples[i].name.c_str(), password, &bytes);
        EXPECT_EQ(r, expected[i]) << samples[i].name;
        if (expected[i]) {
            EXPECT_TRUE(bytes == samples[i].bytes) << samples[i].name;
        }
    }
    remove(path.c_str());
}

TEST(PackReaderCases, SolidChainSwitchesTablesAtMemberEnds)
{
    // Text, then samples, then text again: each change of kind gets new
    // tables, sent at the end of the member before. An empty first member
    // only reads the first tables; the empty one after the text carries the
    // switch to the sample tables.
    std::vector<PackSample> samples = {
        {"empty0", {}},
        {"a.txt", sample_text(30000, 1)},
        {"empty1", {}},
        {"b.raw", sample_wave(20000, 2, 2, 2)},
        {"c.raw", sample_wave(30000, 1, 1, 3)},
        {"d.txt", sample_text(30000, 4)},
        {"e.txt", sample_text(50, 5)},
    };
    for (const char* password : {"", "key"}) {
        RarWriteOptions options = rar_default_options();
        options.solid = 1;
        options.password = password;
        Written w = write(samples, options);
        EXPECT_GE(w.stats.memberEndSwitches, 3);
        EXPECT_GE(w.stats.audioBlocks, 2);
        CheckArchive a;
        ASSERT_TRUE(check_list(w.archive, &a));
        EXPECT_EQ(a.members[0].method, 0x33);
        EXPECT_GT(a.members[2].packedSize, 0u);
        expect_extraction(w, samples, password, {1, 1, 1, 1, 1, 1, 1});
    }
}

TEST(PackReaderCases, EncryptedMembersNeedThePassword)
{
    std::vector<PackSample> samples = {
        {"stored/odd.bin", sample_noise(87, 9)}, // incompressible: stored, padded to 96
        {"text/a.txt", sample_text(5000, 10)},
        {"text/b.txt", sample_text(4000, 11)},
    };
    // The longest password a reader keeps is 254 characters; every one of them counts.
    std::string longest(254, 'k');
    for (size_t i = 0; i < longest.size(); i += 7)
        longest[i] = (char)('a' + i % 26);
    std::string longestWrong = longest;
    longestWrong[253] = 'Z';
    struct Case {
        int solid;
        std::string password, wrong;
    } cases[] = {{0, "swordfish", "swordfisH"}, {1, "swordfish", "swordfisH"}, {0, longest, longestWrong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.solid ? "solid " : "not solid ") << c.password.size());
        RarWriteOptions options = rar_default_options();
        options.solid = c.solid;
        options.password = c.password.c_str();
        Written w = write(samples, options);
        CheckArchive a;
        ASSERT_TRUE(check_list(w.archive, &a));
        if (!c.solid) {
            EXPECT_EQ(a.members[0].method, 0x30);
            EXPECT_EQ(a.members[0].packedSize, 96u);
        }
        expect_extraction(w, samples, c.password.c_str(), {1, 1, 1});
        // Without the password (or with a wrong one) the bytes stay scrambled and the CRC-32 catches it.
        expect_extraction(w, samples, "", {0, 0, 0});
        expect_extraction(w, samples, c.wrong.c_str(), {0, 0, 0});
    }
}

TEST(PackReaderCases, VersionOutOfRangeBreaksTheSolidChainFromThere)
{
    std::vector<PackSample> samples = {
        {"one.txt", sample_text(8000, 20)},
        {"two.txt", sample_text(8000, 21)},
        {"three.txt", sample_text(8000, 22)},
    };
    RarWriteOptions options = rar_default_options();
    options.solid = 1;
    // 13 is the oldest version accepted; 21 is beyond what this format's readers take.
    Written low = write(samples, options, {13, 13, 13});
    expect_extraction(low, samples, "", {1, 1, 1});
    for (uint8_t bad : {(uint8_t)12, (uint8_t)21}) {
        SCOPED_TRACE(bad);
        Written w = write(samples, options, {20, bad, 20});
        if (!bridge_available())
            GTEST_SKIP() << "the reader is not part of this build";
        expect_extraction(w, samples, "", {1, 0, 0});
    }
    // In an ordinary archive the other members don't care.
    options.solid = 0;
    Written plain = write(samples, options, {20, 21, 20});
    if (bridge_available())
        expect_extraction(plain, samples, "", {1, 0, 1});
    // Below version 20 a reader doesn't decrypt, so an encrypted member marked 19 can't come out right.
    options.password = "pw";
    Written old = write(samples, options, {20, 19, 20});
    if (bridge_available())
        expect_extraction(old, samples, "pw", {1, 0, 1});
}

TEST(PackReaderCases, DataBeyondTheWindow)
{
    // 2.5 MiB: a block of text repeated a little under 1 MiB later, so that
    // matches reach far back and the window wraps and is flushed more than once.
    std::vector<uint8_t> big = sample_text(400000, 30);
    std::vector<uint8_t> filler = sample_noise(1048576 - 400000 - 300, 31);
    big.insert(big.end(), filler.begin(), filler.end());
    std::vector<uint8_t> again(big.begin(), big.begin() + 400000);
    big.insert(big.end(), again.begin(), again.end());
    std::vector<uint8_t> runs(700000, 'x');
    for (size_t i = 0; i < runs.size(); i += 997)
        runs[i] = (uint8_t)i;
    big.insert(big.end(), runs.begin(), runs.end());
    std::vector<PackSample> samples = {{"big.bin", big}, {"after.txt", sample_text(20000, 32)}};
    for (int solid = 0; solid < 2; solid++) {
        RarWriteOptions options = rar_default_options();
        options.solid = solid;
        options.fast = !solid; // both parsers reach back a full window
        Written w = write(samples, options);
        // The repeat must have been found: far less than the noise plus one copy of the text.
        EXPECT_LT(w.archive.size(), filler.size() + 250000);
        expect_extraction(w, samples, "", {1, 1});
    }
}

TEST(PackReaderCases, ModeChangesInsideOneMember)
{
    // Text and samples taking turns inside one member, in pieces larger than
    // the encoder's decision chunks, with the text repeated after the samples
    // so that matches reach back across audio-coded stretches.
    std::vector<uint8_t> text = sample_text(70000, 40);
    std::vector<uint8_t> mixed;
    for (int round = 0; round < 2; round++) {
        std::vector<uint8_t> wave = sample_wave(35000, 2, 1, 41 + round);
        mixed.insert(mixed.end(), text.begin(), text.end());
        mixed.insert(mixed.end(), wave.begin(), wave.end());
    }
    std::vector<PackSample> samples = {{"mixed.bin", mixed}, {"tail.txt", sample_text(3000, 42)}};
    for (int solid = 0; solid < 2; solid++) {
        RarWriteOptions options = rar_default_options();
        options.solid = solid;
        Written w = write(samples, options);
        EXPECT_GE(w.stats.audioBlocks, 2);
        EXPECT_GE(w.stats.blocks - w.stats.audioBlocks, 2);
        expect_extraction(w, samples, "", {1, 1});
    }
}

TEST(PackReaderCases, MatchLengthBonusesAtTheirDistanceBoundaries)
{
    // Matches one byte either side of each distance where the decoder adds
    // to the coded length (0x101 for recent distances, 0x2000, 0x40000), each
    // followed by a literal and then matches again at the same distance, so
    // that new and recent-distance matches both cross every boundary.
    std::vector<uint8_t> data = sample_noise(0x40000 + 4096, 50);
    uint32_t seed = 51;
    for (uint32_t distance : {0xFFu, 0x100u, 0x101u, 0x1FFFu, 0x2000u, 0x2001u, 0x3FFFFu, 0x40000u, 0x40001u}) {
        for (uint32_t length : {40u, 41u, 2u, 3u, 4u, 5u, 200u}) {
            size_t from = data.size() - distance;
            for (uint32_t k = 0; k < length; k++)
                data.push_back(data[from + k]);
            seed = seed * 1103515245u + 12345u;
            data.push_back((uint8_t)(seed >> 16));
        }
    }
    std::vector<PackSample> samples = {{"boundaries.bin", data}};
    for (int fast = 0; fast < 2; fast++) {
        RarWriteOptions options = rar_default_options();
        options.fast = fast;
        options.audio = RAR_AUDIO_OFF;
        Written w = write(samples, options);
        expect_extraction(w, samples, "", {1});
    }
}

TEST(PackReaderCases, PaddingOfEncryptedMembersIsNotReadAsATableSwitch)
{
    // Two short members that are each one match into the samples before them
    // share a block whose literal table holds just that match symbol and the
    // switch symbol, so the switch gets the all-zero code. Zero padding after
    // the first one's match would then read as a switch, unless something
    // harmless follows the last symbol.
    std::vector<uint8_t> wave = sample_wave(30000, 2, 2, 60);
    std::vector<PackSample> samples = {
        {"wave.raw", wave},
        {"copy1.bin", std::vector<uint8_t>(wave.begin() + 1000, wave.begin() + 1200)},
        {"copy2.bin", std::vector<uint8_t>(wave.begin() + 5000, wave.begin() + 5201)},
        {"more.raw", sample_wave(30000, 1, 1, 61)},
    };
    RarWriteOptions options = rar_default_options();
    options.solid = 1;
    options.password = "zero";
    Written w = write(samples, options);
    EXPECT_GE(w.stats.audioBlocks, 2);
    expect_extraction(w, samples, "zero", {1, 1, 1, 1});
}
