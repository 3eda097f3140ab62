// Archives written by genuine RAR 2.x software. Skipped when the shared
// fixture folder is absent.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/archive.h"

// Every fixture path is built from this folder, and each test skips rather than fails when it is
// missing or is not a directory.
static const char* fixtureDir = "/work/shared/fixtures/rar";

// Joins with a single '/' and does not check that the file exists. A missing fixture then shows up
// as a failed extraction or an empty read that the assertions report.
static std::string fixture(const char* name) { return std::string(fixtureDir) + "/" + name; }

// Only the folder is checked, not the individual archives. Any stat failure, or a path that is not
// a directory, counts as absent.
static bool fixtures_present()
{
    struct stat st;
    return stat(fixtureDir, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the whole file in 4096-byte chunks until fread returns 0. A file that cannot be opened
// gives an empty vector, which the etalon size assertion reports as a mismatch instead of
// crashing.
static std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

// Starts at 0xFFFFFFFF and complements the result, the usual CRC-32 convention, so the value can
// be compared directly with the CRCs in the Expected rows.
static uint32_t crc_of(const uint8_t* data, uint32_t size)
{
    crc32_init();
    return ~crc32_update(0xFFFFFFFFu, data, size);
}

// One row per member: the archive file name, the member name as looked up, the password (nullptr
// for none), and the size and CRC-32 the extracted bytes must have.
struct Expected {
    const char* archive;
    const char* member;
    const char* password;
    uint32_t size;
    uint32_t crc;
};

// The do/while(0) makes the macro one statement. GTEST_SKIP returns from the enclosing function,
// so the macro must be used in the test body itself, not in a helper.
#define SKIP_WITHOUT_FIXTURES()                                   \
    do {                                                          \
        if (!fixtures_present())                                  \
            GTEST_SKIP() << "no fixture folder " << fixtureDir;   \
    } while (0)

TEST(ArchiveFixtures, EveryMethodOfTheEtalonArchiveGivesTheSameBytes)
{
    SKIP_WITHOUT_FIXTURES();
    std::vector<uint8_t> etalon = read_file(fixture("zxtune__etalon.bin"));
    ASSERT_EQ(etalon.size(), 16384u);
    // Each named member must decode to the same 16384 reference bytes, compared in full after a
    // size check. The empty password string stands for no password.
    for (const char* member : {"p0.bin", "p1.bin", "p2.bin", "p3.bin", "p4.bin", "p5.bin", "pMM.bin"}) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(archive_extract(&data, &size, member, fixture("zxtune__test_v2.rar").c_str(), ""), 1)
            << member;
        ASSERT_EQ(size, etalon.size()) << member;
        EXPECT_EQ(memcmp(data, etalon.data(), size), 0) << member;
        // The buffer handed back by archive_extract belongs to the caller and is released with
        // free().
        free(data);
    }
}

TEST(ArchiveFixtures, MembersExtractWithTheirSizeAndCrc)
{
    SKIP_WITHOUT_FIXTURES();
    // The lowercase "solid2.txt" row with an empty password must give the same size and CRC as the
    // uppercase row with nullptr. Lookup folds ASCII case, and an empty password behaves as none.
    const Expected cases[] = {
        {"rarresearch__2.50_SOLID.RAR", "SOLID1.TXT", nullptr, 15840, 0x97668cf2},
        {"rarresearch__2.50_SOLID.RAR", "SOLID2.TXT", nullptr, 13800, 0x28833332},
        {"rarresearch__2.50_SOLID.RAR", "solid2.txt", "", 13800, 0x28833332},
        {"junrar__rar20-password-compressed.rar", "SECRET.TXT", "password", 87, 0x967e05a2},
        {"junrar__rar20-password-stored.rar", "SECRET.TXT", "password", 87, 0x967e05a2},
        {"rarfile__rar202-comment-nopsw.rar", "FILE1.TXT", nullptr, 7, 0x7a197dba},
        {"rarfile__rar202-comment-nopsw.rar", "FILE2.TXT", nullptr, 7, 0x785fc3e3},
        {"junrar__BoatModernEnglish-regular-unpack20.rar", "BoatModernEnglish.wav", nullptr, 56464, 0x82d2ed89},
        {"junrar__BoatModernEnglish-regular-unpack20.rar", "LICENSE.txt", nullptr, 107, 0x8eaf20c4},
    };
    for (const Expected& c : cases) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(archive_extract(&data, &size, c.member, fixture(c.archive).c_str(), c.password), 1)
            << c.archive << " " << c.member;
        // Checked before crc_of, which reads through data.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, c.size) << c.member;
        EXPECT_EQ(crc_of(data, size), c.crc) << c.member;
        free(data);
    }
}

TEST(ArchiveFixtures, EncryptedMembersFailWithoutTheRightPassword)
{
    SKIP_WITHOUT_FIXTURES();
    for (const char* archive : {"junrar__rar20-password-compressed.rar", "junrar__rar20-password-stored.rar"}) {
        // A missing, an empty and a wrong password must each fail to produce the encrypted member.
        for (const char* password : {(const char*)nullptr, "", "passwore"}) {
            // Both outputs start as non-null garbage (the pointer's own address and 123), so the
            // checks prove a failed call clears them rather than leaving them untouched.
            uint8_t* data = (uint8_t*)&data;
            uint32_t size = 123;
            EXPECT_EQ(archive_extract(&data, &size, "SECRET.TXT", fixture(archive).c_str(), password), 0)
                << archive << " " << (password ? password : "(none)");
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
        }
    }
}
