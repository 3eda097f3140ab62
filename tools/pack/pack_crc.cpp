#include "tools/pack/pack_crc.h"

static struct {
    uint32_t table[256];
    int ready;
} crc;

static void crc_build()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc.table[i] = c;
    }
    crc.ready = 1;
}

const uint32_t* pack_crc_table()
{
    if (!crc.ready)
        crc_build();
    return crc.table;
}

uint32_t pack_crc_update(uint32_t value, const uint8_t* bytes, size_t length)
{
    const uint32_t* table = pack_crc_table();
    for (size_t i = 0; i < length; i++)
        value = table[(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
    return value;
}

uint32_t pack_crc32(const uint8_t* bytes, size_t length)
{
    return ~pack_crc_update(0xFFFFFFFFu, bytes, length);
}
