/*
 * Turns an encoded picture held in memory into a 32-bit texture with a mip chain, in two stages
 * that can run apart. texture_file_prepare decodes, resamples and builds every level into one
 * packed B,G,R,A buffer inside a TexturePrepared record. create_prepared then makes the device
 * texture and copies each level into it. The record's width, height, levels and levelOffset table
 * are the only link between the stages, and both stages size a level the same way, halving each
 * side and clamping it to 1. The caller frees the record's texels once the upload is done.
 */
#include "render/texture_table_file.h"

#include <stdlib.h>
#include <string.h>

#include "platform/picture/picture.h"

// Counts levels down to 1x1, halving each side until it reaches 1 and then holding it there;
// 256x64 passes through 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, giving 9.
static uint32_t full_chain_levels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// One level as B,G,R,A texels; formats without alpha get an opaque X byte so nothing
// downstream can read a stray value from it.
static void convert_level(uint8_t* dst, const Picture* picture, bool opaque) {
    // Reads four bytes per source pixel and writes them with the first and third swapped; dst
    // needs width*height*4 bytes at this level's offset.
    const uint8_t* src = picture->pixels;
    const size_t count = (size_t)picture->width * (size_t)picture->height;
    for (size_t i = 0; i < count; ++i, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = opaque ? 255 : src[3];
    }
}

static size_t level_bytes(uint32_t width, uint32_t height, uint32_t level) {
    // A level's size is the base size shifted right and clamped to 1, the same rule
    // create_prepared uses; 256x64 at level 7 gives 2x1, so 8 bytes.
    const uint32_t w = width >> level ? width >> level : 1;
    const uint32_t h = height >> level ? height >> level : 1;
    return (size_t)w * h * 4;
}

// Resamples the decoded picture to width x height and fills every level below it; 0
// when memory runs out.
static int prepare_chain(const Picture* decoded, TexturePrepared* out) {
    // The first pass lays the levels end to end and records where each starts, so one allocation
    // holds the whole chain.
    size_t total = 0;
    for (uint32_t i = 0; i < out->levels; ++i) {
        out->levelOffset[i] = total;
        total += level_bytes(out->width, out->height, i);
    }
    out->texels = (uint8_t*)malloc(total);
    if (!out->texels) return 0;
    Picture level;
    // The top level is resampled straight to the target size; every further level is halved from
    // the one above, not from the decoded picture.
    if (!picture_resize(decoded, (int)out->width, (int)out->height, &level)) return 0;
    const bool opaque = out->format == D3DFMT_X8R8G8B8;
    int ok = 1;
    for (uint32_t i = 0; i < out->levels; ++i) {
        convert_level(out->texels + out->levelOffset[i], &level, opaque);
        // The last level needs no half made from it, so the loop leaves before calling
        // picture_half.
        if (i + 1 == out->levels) break;
        Picture next;
        if (!picture_half(&level, &next)) {
            ok = 0;
            break;
        }
        picture_free(&level);
        level = next;
    }
    // Frees whichever level is current, both on success and after a failed half; the texels stay
    // in out, and on failure the caller frees them.
    picture_free(&level);
    return ok;
}

// 1 when prepared, 0 when the bytes are no picture (or the format is not one we make),
// -1 when memory ran out.
static int texture_file_prepare(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height,
                                uint32_t mipLevels, uint32_t format, uint32_t pool, TexturePrepared* out) {
    // Zeroing first leaves texels null on every early return, so texture_prepared_free is harmless
    // on the result.
    memset(out, 0, sizeof(*out));
    if (!data) return 0;
    // Only the two 32-bit formats the converter writes are accepted; D3DFMT_UNKNOWN is resolved
    // below from the picture's alpha.
    if (format != D3DFMT_UNKNOWN && format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return 0;
    Picture decoded;
    if (!picture_decode(data, size, &decoded)) return 0;

    // Zero counts as DEFAULT too, and either one takes the decoded size through
    // picture_round_up_pow2.
    if (width == TEXTURE_FILE_DEFAULT || width == 0) width = (uint32_t)picture_round_up_pow2(decoded.width);
    if (height == TEXTURE_FILE_DEFAULT || height == 0)
        height = (uint32_t)picture_round_up_pow2(decoded.height);
    const uint32_t fullChain = full_chain_levels(width, height);
    // Zero, DEFAULT or a count beyond the full chain all mean the full chain; a 640x480 request
    // for one level keeps one.
    if (mipLevels == TEXTURE_FILE_DEFAULT || mipLevels == 0 || mipLevels > fullChain) mipLevels = fullChain;
    // The cap keeps levels within levelOffset's sixteen entries; sides below 65536 never need
    // more.
    if (mipLevels > TEXTURE_PREPARED_MAX_LEVELS) mipLevels = TEXTURE_PREPARED_MAX_LEVELS;
    if (format == D3DFMT_UNKNOWN) format = decoded.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    out->width = width;
    out->height = height;
    out->levels = mipLevels;
    out->format = format;
    out->pool = pool;
    // Every failure while building the chain is reported as out of memory, and the partly filled
    // texels are freed before returning.
    const int ok = prepare_chain(&decoded, out);
    picture_free(&decoded);
    if (!ok) texture_prepared_free(out);
    return ok ? 1 : -1;
}

void texture_prepared_free(TexturePrepared* prepared) {
    free(prepared->texels);
    // Nulling the pointer makes a second call do nothing, since free of null does nothing.
    prepared->texels = NULL;
}

static GfxResult upload_level(GfxTexture* texture, uint32_t level, const uint8_t* texels, uint32_t width,
                              uint32_t height) {
    GfxLockedRect locked;
    GfxResult result = gfx_texture_lock_rect(texture, level, &locked);
    if (gfx_failed(result)) return result;
    // Rows are copied one at a time because the locked surface's pitch may be wider than the
    // packed width*4 rows of the source.
    for (uint32_t y = 0; y < height; ++y) {
        memcpy((uint8_t*)locked.pBits + (size_t)y * (size_t)locked.Pitch, texels + (size_t)y * width * 4,
               (size_t)width * 4);
    }
    return gfx_texture_unlock_rect(texture, level);
}

static GfxResult create_prepared(GfxDevice* device, const TexturePrepared* prepared, uint32_t usage,
                                 GfxTexture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    // out was cleared before these checks, so a refused call never leaves a stale texture pointer.
    if (!device || !prepared || !prepared->texels) return D3DERR_INVALIDCALL;
    GfxTexture* texture = NULL;
    GfxResult result = gfx_create_texture(device, prepared->width, prepared->height, prepared->levels, usage,
                                          prepared->format, prepared->pool, &texture);
    // The loop stops at the first failed lock or unlock, and the partly filled texture is released
    // below so out stays null.
    for (uint32_t i = 0; !gfx_failed(result) && i < prepared->levels; ++i) {
        const uint32_t w = prepared->width >> i ? prepared->width >> i : 1;
        const uint32_t h = prepared->height >> i ? prepared->height >> i : 1;
        result = upload_level(texture, i, prepared->texels + prepared->levelOffset[i], w, h);
    }
    if (gfx_failed(result)) {
        gfx_release(texture);
        return result;
    }
    *out = texture;
    return D3D_OK;
}

GfxResult texture_file_create_ex(GfxDevice* device, const uint8_t* data, uint32_t size, uint32_t width,
                                 uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                 uint32_t pool, GfxTexture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (!device || !data) return D3DERR_INVALIDCALL;
    TexturePrepared prepared;
    const int made = texture_file_prepare(data, size, width, height, mipLevels, format, pool, &prepared);
    // A 0 from preparing (no data, a wrong format or undecodable bytes) becomes
    // D3DERR_INVALIDCALL, and -1 becomes E_OUTOFMEMORY.
    if (made <= 0) return made < 0 ? E_OUTOFMEMORY : D3DERR_INVALIDCALL;
    GfxResult result = create_prepared(device, &prepared, usage, out);
    // The texels have been copied into the texture by now, so the record is freed whether or not
    // creation succeeded.
    texture_prepared_free(&prepared);
    return result;
}

GfxResult texture_file_create(GfxDevice* device, const uint8_t* data, uint32_t size, GfxTexture** out) {
    return texture_file_create_ex(device, data, size, TEXTURE_FILE_DEFAULT, TEXTURE_FILE_DEFAULT,
                                  TEXTURE_FILE_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, out);
}

GfxResult texture_file_create_for_table(GfxDevice* device, const uint8_t* data, uint32_t size,
                                        int32_t fullScreenPicture, GfxTexture** out) {
    // A full-screen picture ignores the file's size and becomes one 640x480 level in the default
    // pool, with the format still chosen from its alpha.
    if (fullScreenPicture != 0)
        return texture_file_create_ex(device, data, size, 640, 480, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, out);
    return texture_file_create(device, data, size, out);
}

int texture_file_prepare_for_table(const uint8_t* data, uint32_t size, int32_t fullScreenPicture,
                                   TexturePrepared* out) {
    if (fullScreenPicture != 0)
        return texture_file_prepare(data, size, 640, 480, 1, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, out) > 0;
    return texture_file_prepare(data, size, TEXTURE_FILE_DEFAULT, TEXTURE_FILE_DEFAULT, TEXTURE_FILE_DEFAULT,
                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, out) > 0;
}

GfxResult texture_file_create_prepared(GfxDevice* device, const TexturePrepared* prepared, GfxTexture** out) {
    // Usage is 0 here, as texture_file_create_for_table passes on both branches, so both paths
    // give the same texture.
    return create_prepared(device, prepared, 0, out);
}
