// Code lengths must fit the 15 bits the decoder can read and form a prefix code.
#include <gtest/gtest.h>

#include <vector>

#include "tools/pack/pack_huffman.h"

static void expect_valid_code(const std::vector<uint32_t>& frequencies)
{
    int n = (int)frequencies.size();
    std::vector<uint8_t> lengths(n);
    std::vector<uint16_t> codes(n);
    pack_huffman_lengths(frequencies.data(), n, 15, lengths.data());
    pack_huffman_codes(lengths.data(), n, codes.data());
    int used = 0;
    double kraft = 0;
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(lengths[i] != 0, frequencies[i] != 0) << i;
        EXPECT_LE(lengths[i], 15) << i;
        if (lengths[i]) {
            used++;
            kraft += 1.0 / (1 << lengths[i]);
        }
    }
    if (used >= 2) {
        EXPECT_DOUBLE_EQ(kraft, 1.0); // complete: no code wasted
    } else if (used == 1) {
        EXPECT_DOUBLE_EQ(kraft, 0.5); // a lone symbol still gets one bit to send
    }
    for (int a = 0; a < n; a++) {
        for (int b = 0; b < n; b++) {
            if (a == b || !lengths[a] || lengths[a] > lengths[b] || !lengths[b])
                continue;
            EXPECT_NE(codes[b] >> (lengths[b] - lengths[a]), codes[a]) << a << " is a prefix of " << b;
        }
    }
}

TEST(PackHuffman, LengthsAreLimitedAndPrefixFree)
{
    std::vector<uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (size_t i = 2; i < fibonacci.size(); i++)
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2]; // unlimited, the deepest code would be 39 bits
    std::vector<uint32_t> literals(298, 0);
    for (int i = 0; i < 298; i += 3)
        literals[i] = 1 + (uint32_t)(i * i % 1000);
    std::vector<std::vector<uint32_t>> cases = {
        fibonacci, literals, {0, 0, 7, 0}, {5, 5}, {0, 0, 0}, std::vector<uint32_t>(1028, 1),
    };
    for (const auto& c : cases)
        expect_valid_code(c);
}
