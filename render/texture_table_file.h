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
