// The player position words frame_bench and frame_instr draw each part at: frames at
// several rows of every order the part plays in with the generated module (its syncs
// fall early in the first order of each part).
#pragma once

#include <stdint.h>

#include <vector>

inline std::vector<uint32_t> part_positions(int part) {
  struct PartOrders {
    uint32_t first, last;
  };
  static const PartOrders kOrders[11] = {{0, 0},  {1, 1},   {2, 2},   {3, 6},   {7, 9},  {10, 12},
                                         {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17}};
  std::vector<uint32_t> positions;
  for (uint32_t order = kOrders[part].first; order <= kOrders[part].last; ++order) {
    for (uint32_t row = 8; row < 128; row += 15) positions.push_back(order | (row * 256u + 77u) << 16);
  }
  return positions;
}
