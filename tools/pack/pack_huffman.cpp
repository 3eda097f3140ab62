/*
 * Builds length-limited Huffman code lengths from symbol frequencies, turns lengths into canonical
 * codes, and prices a table in bits. pack_huffman_lengths drops unused symbols, builds a tree with
 * the two-queue method in huffman_plain_lengths, and halves the weights until the deepest leaf
 * fits maxLength. pack_huffman_codes then needs only those lengths, so the codes themselves never
 * have to be sent.
 */
#include "tools/pack/pack_huffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A leaf has left -1 and keeps its index into the used-symbol list in right; an inner node holds
// the indices of its two children in nodes.
struct HuffmanNode {
    uint64_t weight;
    int left;
    int right;
};

// Plain Huffman code lengths; returns the longest.
static int huffman_plain_lengths(const std::vector<uint64_t>& weights, const std::vector<int>& symbols,
                                 uint8_t* lengths)
{
    int used = (int)symbols.size();
    std::vector<int> order(used);
    for (int i = 0; i < used; i++)
        order[i] = i;
    // stable_sort keeps equal weights in symbol order, so the same frequencies give the same
    // lengths on every run.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weights[a] < weights[b]; });

    // Two-queue construction: leaves in weight order, merged nodes in creation order.
    std::vector<HuffmanNode> nodes;
    nodes.reserve(2 * used);
    for (int i = 0; i < used; i++)
        nodes.push_back({weights[order[i]], -1, order[i]});
    size_t leaf = 0, merged = used;
    auto take = [&]() {
        // On equal weights the leaf is taken first: for weights 1,1,2 this merges 1+1 into 2, then
        // the leaf 2 with that node, giving lengths 2,2,1.
        if (leaf < (size_t)used && (merged >= nodes.size() || nodes[leaf].weight <= nodes[merged].weight))
            return (int)leaf++;
        return (int)merged++;
    };
    for (int i = 0; i < used - 1; i++) {
        int a = take();
        int b = take();
        nodes.push_back({nodes[a].weight + nodes[b].weight, a, b});
    }
    // Depths from the root down; children always come before their parent.
    std::vector<int> depth(nodes.size(), 0);
    int longest = 0;
    for (int i = (int)nodes.size() - 1; i >= 0; i--) {
        if (nodes[i].left < 0) {
            lengths[symbols[nodes[i].right]] = (uint8_t)depth[i];
            longest = std::max(longest, depth[i]);
        } else {
            depth[nodes[i].left] = depth[i] + 1;
            depth[nodes[i].right] = depth[i] + 1;
        }
    }
    return longest;
}

void pack_huffman_lengths(const uint32_t* frequencies, int count, int maxLength, uint8_t* lengths)
{
    memset(lengths, 0, count);
    std::vector<int> symbols;
    std::vector<uint64_t> weights;
    for (int i = 0; i < count; i++) {
        if (frequencies[i]) {
            symbols.push_back(i);
            weights.push_back(frequencies[i]);
        }
    }
    if (symbols.empty())
        return;
    if (symbols.size() == 1) {
        lengths[symbols[0]] = 1;
        return;
    }
    // Flattening the weights until the tree fits costs little and always ends:
    // once all weights are equal the tree is as flat as it gets.
    while (huffman_plain_lengths(weights, symbols, lengths) > maxLength) {
        // Rounding up keeps every used symbol at weight 1 or more, so none loses its code.
        for (uint64_t& w : weights)
            w = (w + 1) / 2;
    }
}

void pack_huffman_codes(const uint8_t* lengths, int count, uint16_t* codes)
{
    int lengthCount[PACK_MAX_CODE_LENGTH + 1] = {0};
    for (int i = 0; i < count; i++)
        lengthCount[lengths[i] & 0xF]++;
    // Length 0 marks an unused symbol and must not shift the first code.
    lengthCount[0] = 0;
    uint32_t next[PACK_MAX_CODE_LENGTH + 2] = {0};
    uint32_t code = 0;
    for (int length = 1; length <= PACK_MAX_CODE_LENGTH; length++) {
        // Each length starts where the previous one ended, shifted one bit: for lengths 2,2,1
        // next[1] is 0 and next[2] is 2, so the symbols get codes 10, 11 and 0.
        code = (code + lengthCount[length - 1]) << 1;
        next[length] = code;
    }
    for (int i = 0; i < count; i++)
        codes[i] = lengths[i] ? (uint16_t)next[lengths[i]]++ : 0;
}

uint64_t pack_huffman_cost(const uint32_t* frequencies, const uint8_t* lengths, int count)
{
    uint64_t bits = 0;
    for (int i = 0; i < count; i++)
        bits += (uint64_t)frequencies[i] * lengths[i];
    return bits;
}
