// Textures from picture files held in memory: our stand-in for the extension
// library's "create texture from file in memory" loaders, with the same
// defaults. Used by the texture table only.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"

// Any size, mip count or format argument may be this to take it from the file.
#define TEXTURE_FILE_DEFAULT 0xFFFFFFFFu

// Decodes a PNG or JPEG and makes a texture of width x height (DEFAULT: the
// picture's size rounded up to powers of two) with mipLevels levels (DEFAULT
// or 0: the full chain down to 1x1), in format (D3DFMT_UNKNOWN: A8R8G8B8 when
// the file has alpha, X8R8G8B8 otherwise) and pool. The picture is resampled
// to the texture's size with a triangle filter; each further level is the box
// filtered half of the one above. Negative result and no texture on failure.
GfxResult texture_file_create_ex(GfxDevice* device, const uint8_t* data, uint32_t size, uint32_t width,
                                 uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                 uint32_t pool, GfxTexture** out);

// The plain form: everything from the file, full mip chain, managed pool.
GfxResult texture_file_create(GfxDevice* device, const uint8_t* data, uint32_t size, GfxTexture** out);

// What texture_load makes of a picture file's bytes, for the table and for tools that
// show what the show would show: fullScreenPicture != 0 gives a 640x480 texture of one
// level in the default pool, 0 the plain form above.
GfxResult texture_file_create_for_table(GfxDevice* device, const uint8_t* data, uint32_t size,
                                        int32_t fullScreenPicture, GfxTexture** out);

// The same split in two, so the decoding can run away from the device (on a worker
// thread, while the display opens) and only the upload on it:
//
//   TexturePrepared prepared;
//   texture_file_prepare_for_table(data, size, fullScreenPicture, &prepared);  // no device
//   ...
//   texture_file_create_prepared(device, &prepared, &texture);
//   texture_prepared_free(&prepared);
//
// The texture is the one texture_file_create_for_table makes of the same bytes.
enum { TEXTURE_PREPARED_MAX_LEVELS = 16 };
struct TexturePrepared {
    uint32_t width, height, levels, format, pool;
    uint8_t* texels;  // B,G,R,A, every level one after the other, rows packed; null on failure
    size_t levelOffset[TEXTURE_PREPARED_MAX_LEVELS];
};
// 1 when the picture decoded; otherwise 0 and a record without texels.
int texture_file_prepare_for_table(const uint8_t* data, uint32_t size, int32_t fullScreenPicture,
                                   TexturePrepared* out);
GfxResult texture_file_create_prepared(GfxDevice* device, const TexturePrepared* prepared, GfxTexture** out);
// Frees the texels; safe on a failed or freed record.
void texture_prepared_free(TexturePrepared* prepared);
