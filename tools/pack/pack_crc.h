// CRC-32 as the archive format uses it for member data and, cut to 16 bits,
// for block headers: the reader's own table and update, over a whole buffer.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t pack_crc32(const uint8_t* bytes, size_t length);
