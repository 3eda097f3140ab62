// The cipher on its own: key setup and the two directions; the CRC-32 it keys from.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/archive/rar_builder.h"

static bool is_permutation(const uint8_t* table)
{
    bool seen[256] = {false};
    for (int i = 0; i < 256; i++) {
        if (seen[table[i]])
            return false;
        seen[table[i]] = true;
    }
    return true;
}

TEST(Crypt, EmptyPasswordKeepsTheStartingKeyAndTable)
{
    crc32_init();
    crypt_set_password("");
    const uint32_t start[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
    EXPECT_EQ(memcmp(cryptState.key, start, sizeof start), 0);
    EXPECT_EQ(cryptState.substitution[0], 0xD7);
    EXPECT_EQ(cryptState.substitution[17], 0x01);
    EXPECT_EQ(cryptState.substitution[255], 0x54);
    EXPECT_TRUE(is_permutation(cryptState.substitution));
}

TEST(Crypt, KeySetupKeepsAPermutationAndDependsOnEveryCharacter)
{
    crc32_init();
    std::string longest(254, 'k');
    CryptState previous = {};
    for (const char* password : {"a", "ab", "abc", "abd", "password", "0123456789abcdefXYZ", longest.c_str()}) {
        crypt_set_password(password);
        EXPECT_TRUE(is_permutation(cryptState.substitution)) << password;
        EXPECT_NE(memcmp(&cryptState, &previous, sizeof previous), 0) << password;
        previous = cryptState;
    }
}

TEST(Crypt, DecryptUndoesEncryptAndBothSidesEndWithTheSameKey)
{
    crc32_init();
    uint8_t blocks[5][16];
    for (int b = 0; b < 5; b++)
        for (int i = 0; i < 16; i++)
            blocks[b][i] = (uint8_t)(b * 16 + i);
    uint8_t original[5][16];
    memcpy(original, blocks, sizeof blocks);

    crypt_set_password("odd");
    for (auto& block : blocks)
        crypt_encrypt_block(block);
    CryptState afterEncrypt = cryptState;
    EXPECT_NE(memcmp(blocks, original, sizeof blocks), 0);
    // Equal plain blocks encrypt differently: the key moves on every block.
    uint8_t same[2][16] = {};
    crypt_encrypt_block(same[0]);
    crypt_encrypt_block(same[1]);
    EXPECT_NE(memcmp(same[0], same[1], 16), 0);

    crypt_set_password("odd");
    for (auto& block : blocks)
        crypt_decrypt_block(block);
    EXPECT_EQ(memcmp(blocks, original, sizeof blocks), 0);
    EXPECT_EQ(memcmp(cryptState.key, afterEncrypt.key, sizeof afterEncrypt.key), 0);
}

// The running CRC folds several bytes per step: a known answer must come out the
// same however the buffer is split and wherever it starts in memory.
TEST(Crc32, KnownAnswerWhateverTheSplitAndAlignment)
{
    crc32_init();
    static const char check[] = "123456789";
    uint8_t buffer[64 + 16];
    for (size_t offset = 0; offset < 16; offset++) {
        memcpy(buffer + offset, check, 9);
        for (uint32_t split = 0; split <= 9; split++) {
            uint32_t crc = crc32_update(0xFFFFFFFFu, buffer + offset, split);
            crc = crc32_update(crc, buffer + offset + split, 9 - split);
            EXPECT_EQ(~crc, 0xCBF43926u) << "offset " << offset << " split " << split;
        }
    }
    // A longer buffer against the table applied one byte at a time.
    uint8_t data[64];
    for (int i = 0; i < 64; i++)
        data[i] = (uint8_t)(i * 37 + 11);
    for (uint32_t length = 0; length <= 64; length++) {
        uint32_t bytewise = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < length; i++)
            bytewise = crc32Table[(bytewise ^ data[i]) & 0xFF] ^ (bytewise >> 8);
        EXPECT_EQ(crc32_update(0xFFFFFFFFu, data, length), bytewise) << length;
    }
}
