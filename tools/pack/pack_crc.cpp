#include "tools/pack/pack_crc.h"

#include "archive/archive.h"

uint32_t pack_crc32(const uint8_t* bytes, size_t length)
{
    crc32_init();
    uint32_t crc = 0xFFFFFFFFu;
    // The reader's update takes 32-bit lengths; feed larger buffers in slices.
    while (length > 0) {
        uint32_t slice = length > 0x40000000u ? 0x40000000u : (uint32_t)length;
        crc = crc32_update(crc, bytes, slice);
        bytes += slice;
        length -= slice;
    }
    return ~crc;
}
