// CRC-32 (reflected polynomial 0xEDB88320) as the archive format uses it for
// member data and, cut to 16 bits, for block headers.
#pragma once
#include <cstddef>
#include <cstdint>

// The 256-entry table; the cipher's key setup and key update read it too.
const uint32_t* pack_crc_table();

// Running update: start from 0xFFFFFFFF and complement the result.
uint32_t pack_crc_update(uint32_t crc, const uint8_t* bytes, size_t length);

// The finished CRC-32 of a whole buffer.
uint32_t pack_crc32(const uint8_t* bytes, size_t length);
