// Archives written with every combination of solid, audio mode and password
// come back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pack/pack_check_decoder.h"
#include "tests/pack/pack_reader_bridge.h"
#include "tests/pack/pack_samples.h"
#include "tools/pack/rar_writer.h"

// Every member gets the same file time and zero in its last two fields; the returned vector holds
// its own copy of the bytes, so the writer's buffer can be freed before returning.
static std::vector<uint8_t> write_archive(const std::vector<PackSample>& samples, const RarWriteOptions& options)
{
    std::vector<RarMember> members;
    for (const PackSample& s : samples)
        members.push_back({s.name.c_str(), s.bytes.data(), (uint32_t)s.bytes.size(), 0x5A8C6000, 0, 0});
    RarArchive archive;
    EXPECT_EQ(rar_write(members.data(), (int)members.size(), &options, &archive), 1);
    std::vector<uint8_t> out(archive.data, archive.data + archive.size);
    rar_archive_free(&archive);
    return out;
}

// Names are expected back with '\' in place of '/', so "sound/mono8.raw" must come out as
// "sound\mono8.raw".
static std::string stored_name(const std::string& name)
{
    std::string s = name;
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

TEST(PackRoundTrip, EveryCombinationDecodes)
{
    std::vector<PackSample> samples = sample_set(7);
    // Besides the named modes, the raw value 2 is passed straight through as an audio setting.
    const int audioModes[] = {RAR_AUDIO_OFF, RAR_AUDIO_AUTO, RAR_AUDIO_ON, 2};
    for (int variant = 0; variant < 4; variant++) {
        // Bit 0 of variant selects solid and bit 1 selects fast, so the four variants cover every
        // pairing; variant 3 is solid and fast.
        int solid = variant & 1;
        int fast = variant >> 1; // lazy matching instead of the price-driven parse
        for (int audio : audioModes) {
            for (const char* password : {"", "heart", "an odd pw"}) {
                SCOPED_TRACE(testing::Message() << "solid " << solid << " fast " << fast << " audio " << audio
                                                << " password '" << password << "'");
                RarWriteOptions options = rar_default_options();
                options.solid = solid;
                options.fast = fast;
                options.audio = audio;
                options.password = password;
                std::vector<uint8_t> archive = write_archive(samples, options);
                CheckArchive a;
                ASSERT_TRUE(check_extract_all(archive, password, &a));
                EXPECT_TRUE(a.mainHeaderCrcOk);
                EXPECT_EQ(a.solid, solid);
                ASSERT_EQ(a.members.size(), samples.size());
                for (size_t i = 0; i < samples.size(); i++) {
                    const CheckMember& m = a.members[i];
                    // The test decoder reports the name as stored, which is why it is compared
                    // with stored_name and not with the sample's own name.
                    EXPECT_EQ(m.name, stored_name(samples[i].name));
                    EXPECT_TRUE(m.headerCrcOk);
                    EXPECT_EQ(m.unpackVersion, 20);
                    EXPECT_EQ(m.hostSystem, 2);
                    // The file time must match the one write_archive passed in.
                    EXPECT_EQ(m.fileTime, 0x5A8C6000u);
                    EXPECT_EQ(m.attributes, 0x20u);
                    // Flag 0x10 marks every solid member except the first, which has nothing
                    // earlier to continue from.
                    EXPECT_EQ((m.flags & 0x10) != 0, solid && i > 0);
                    // Flag 0x04 must be set exactly when the password is non-empty.
                    EXPECT_EQ((m.flags & 0x04) != 0, password[0] != 0);
                    if (password[0]) {
                        // Encrypted packed sizes must be whole 16-byte blocks.
                        EXPECT_EQ(m.packedSize % 16, 0u);
                    }
                    EXPECT_TRUE(m.crcOk) << m.name;
                    EXPECT_TRUE(m.output == samples[i].bytes) << m.name;
                }
                if (!bridge_available())
                    continue;
                std::string path = bridge_save(archive, "combo");
                ASSERT_FALSE(path.empty());
                // Every member, and in reverse order so that a solid chain is decoded from its start each time.
                for (size_t k = 0; k < samples.size(); k++) {
                    // k = 0 picks the last member, so the members are fetched from last to first.
                    size_t i = samples.size() - 1 - k;
                    std::vector<uint8_t> bytes;
                    EXPECT_EQ(bridge_extract(path, samples[i].name.c_str(), password, &bytes), 1) << samples[i].name;
                    EXPECT_TRUE(bytes == samples[i].bytes) << samples[i].name;
                }
                remove(path.c_str());
            }
        }
    }
}

TEST(PackRoundTrip, DosTimesInLocalTime)
{
    // With TZ set to UTC, local time equals UTC, so the expected DOS fields below are fixed
    // whatever zone the machine is in.
    setenv("TZ", "UTC", 1);
    tzset();
    auto dos = [](uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
        // Packs year-1980, month, day, hour and minute into their bit fields, with seconds halved
        // in the low five bits; 1980-01-01 00:00:00 gives (1 << 21) | (1 << 16) = 0x00210000.
        return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second / 2);
    };
    struct Case {
        int64_t unixTime;
        uint32_t expected;
    } cases[] = {
        {315532800, dos(1980, 1, 1, 0, 0, 0)},
        {1700000000, dos(2023, 11, 14, 22, 13, 20)},
        {1700000001, dos(2023, 11, 14, 22, 13, 20)}, // two-second steps
        {951782399, dos(2000, 2, 28, 23, 59, 58)},
        {0, dos(1980, 1, 1, 0, 0, 0)}, // before 1980: the earliest time a DOS field holds
    };
    for (const Case& c : cases)
        EXPECT_EQ(rar_dos_time(c.unixTime), c.expected) << c.unixTime;
}

// Members stitched from runs, repeats, samples and noise in random order and
// sizes, with random options: catches what the hand-made cases don't think of
// (block ends at odd places, empty members, distance rings carried across members).
TEST(PackRoundTrip, RandomlyStitchedArchives)
{
    // A fixed seed makes every round reproducible, so a failure can be replayed with the round
    // number in the trace.
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t range) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // Returns 0 to range-1; range must not be zero.
        return seed % range;
    };
    const int audioModes[] = {RAR_AUDIO_OFF, RAR_AUDIO_AUTO, RAR_AUDIO_ON, 1, 3, 4};
    for (int round = 0; round < 40; round++) {
        std::vector<PackSample> samples;
        // One to five members, each of zero to five pieces, so empty members occur.
        int count = 1 + (int)next(5);
        for (int m = 0; m < count; m++) {
            std::vector<uint8_t> bytes;
            int pieces = (int)next(6);
            for (int p = 0; p < pieces; p++) {
                // One piece in four may be up to 39999 bytes long; the rest are under 600.
                uint32_t size = next(4) == 0 ? next(40000) : next(600);
                switch (next(5)) {
                case 0:
                    bytes.insert(bytes.end(), size, (uint8_t)next(256));
                    break;
                case 1:
                    if (!bytes.empty()) { // a copy of something earlier, possibly overlapping itself
                        // When size runs past the end of the existing bytes, the loop reads bytes
                        // it has just appended, giving a self-overlapping copy; indices, not
                        // iterators, stay valid as the vector grows.
                        size_t from = next((uint32_t)bytes.size());
                        for (uint32_t k = 0; k < size; k++)
                            bytes.push_back(bytes[from + k]);
                    }
                    break;
                case 2: {
                    // size / 2 + 1 frames guarantees at least one frame; one to four channels of
                    // one or two bytes each.
                    std::vector<uint8_t> wave = sample_wave(size / 2 + 1, 1 + (int)next(4), 1 + (int)next(2), next(1000));
                    bytes.insert(bytes.end(), wave.begin(), wave.end());
                    break;
                }
                case 3: {
                    std::vector<uint8_t> text = sample_text(size, next(1000));
                    bytes.insert(bytes.end(), text.begin(), text.end());
                    break;
                }
                default: {
                    // The seed is 1 to 1000.
                    std::vector<uint8_t> noise = sample_noise(size, next(1000) + 1);
                    bytes.insert(bytes.end(), noise.begin(), noise.end());
                    break;
                }
                }
            }
            samples.push_back({"m" + std::to_string(m), bytes});
        }
        RarWriteOptions options = rar_default_options();
        options.solid = (int)next(2);
        options.fast = (int)next(2);
        options.audio = audioModes[next(6)];
        // One round in three gets a password; the string lives until the round ends because
        // options keeps only its pointer.
        std::string password = next(3) == 0 ? "p" + std::to_string(next(100000)) : "";
        options.password = password.c_str();
        SCOPED_TRACE(testing::Message() << "round " << round << " solid " << options.solid << " fast " << options.fast
                                        << " audio " << options.audio << " password '" << password << "'");
        std::vector<uint8_t> archive = write_archive(samples, options);
        CheckArchive a;
        ASSERT_TRUE(check_extract_all(archive, password.c_str(), &a));
        ASSERT_EQ(a.members.size(), samples.size());
        for (size_t i = 0; i < samples.size(); i++)
            EXPECT_TRUE(a.members[i].crcOk && a.members[i].output == samples[i].bytes) << samples[i].name;
        if (!bridge_available())
            continue;
        std::string path = bridge_save(archive, "random");
        ASSERT_FALSE(path.empty());
        // Unlike the combination test, members are fetched here in order.
        for (size_t i = 0; i < samples.size(); i++) {
            std::vector<uint8_t> bytes;
            EXPECT_EQ(bridge_extract(path, samples[i].name.c_str(), password.c_str(), &bytes), 1) << samples[i].name;
            EXPECT_TRUE(bytes == samples[i].bytes) << samples[i].name;
        }
        remove(path.c_str());
    }
}

TEST(PackRoundTrip, AutomaticAudioModeTracksTheBetterChoice)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"stereo16", sample_wave(40000, 2, 2, 70)},
        {"mono8", sample_wave(60000, 1, 1, 71)},
        {"text", sample_text(80000, 72)},
        {"picture", sample_picture(160, 120, 73)},
    };
    for (const Case& c : cases) {
        size_t sizes[3];
        // sizes[0] is the automatic choice; sizes[1] and sizes[2] are the fixed off and on choices
        // it is judged against.
        const int modes[3] = {RAR_AUDIO_AUTO, RAR_AUDIO_OFF, RAR_AUDIO_ON};
        for (int m = 0; m < 3; m++) {
            RarWriteOptions options = rar_default_options();
            options.audio = modes[m];
            sizes[m] = write_archive({{c.name, c.bytes}}, options).size();
        }
        // Picked chunk by chunk from estimates, so allow a hair over the better whole-file choice.
        EXPECT_LE(sizes[0], std::min(sizes[1], sizes[2]) * 101 / 100) << c.name;
    }
}
