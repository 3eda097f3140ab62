// The test decoder and the cipher against archives made by genuine RAR
// software: if these agree, round trips through the test decoder show the
// writer speaks the real format and not just a private dialect.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/pack/pack_check_decoder.h"
#include "tools/pack/pack_crc.h"

static const char* fixtureDir = "/work/shared/fixtures/rar/";

static bool load(const std::string& name, std::vector<uint8_t>* out)
{
    FILE* f = fopen((std::string(fixtureDir) + name).c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    out->clear();
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

TEST(PackFixtures, GenuineArchivesDecode)
{
    std::vector<uint8_t> archive, etalon;
    if (!load("zxtune__test_v2.rar", &archive) || !load("zxtune__etalon.bin", &etalon))
        GTEST_SKIP() << "fixtures absent";
    CheckArchive a;
    ASSERT_TRUE(check_extract_all(archive, nullptr, &a));
    ASSERT_EQ(a.members.size(), 7u);
    for (const CheckMember& m : a.members) {
        EXPECT_TRUE(m.headerCrcOk) << m.name;
        EXPECT_TRUE(m.crcOk) << m.name;
        EXPECT_EQ(m.output, etalon) << m.name;
    }

    struct Case {
        const char* file;
        const char* password;
        std::vector<uint32_t> crcs;
    } cases[] = {
        {"rarresearch__2.50_SOLID.RAR", nullptr, {0x97668cf2, 0x28833332}},
        {"junrar__BoatModernEnglish-regular-unpack20.rar", nullptr, {0x82d2ed89, 0x8eaf20c4}},
        {"junrar__rar20-password-compressed.rar", "password", {0x967e05a2}},
        {"junrar__rar20-password-stored.rar", "password", {0x967e05a2}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.file, &archive));
        ASSERT_TRUE(check_extract_all(archive, c.password, &a)) << c.file;
        ASSERT_EQ(a.members.size(), c.crcs.size()) << c.file;
        for (size_t i = 0; i < c.crcs.size(); i++) {
            EXPECT_TRUE(a.members[i].crcOk) << c.file << " " << a.members[i].name;
            EXPECT_EQ(pack_crc32(a.members[i].output.data(), a.members[i].output.size()), c.crcs[i]) << c.file;
        }
    }
    // Without the password the encrypted member must not come out right.
    ASSERT_TRUE(load("junrar__rar20-password-compressed.rar", &archive));
    ASSERT_TRUE(check_extract_all(archive, nullptr, &a));
    EXPECT_FALSE(a.members[0].crcOk);
}
