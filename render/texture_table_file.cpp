#include "render/texture_table_file.h"

#include <string.h>

#include "platform/picture/picture.h"

static uint32_t full_chain_levels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// Writes one level as B,G,R,A texels; formats without alpha get an opaque X
// byte so nothing downstream can read a stray value from it.
static GfxResult upload_level(GfxTexture* texture, uint32_t level, const Picture* picture, bool opaque) {
    GfxLockedRect locked;
    GfxResult result = gfx_texture_lock_rect(texture, level, &locked);
    if (gfx_failed(result)) return result;
    for (int y = 0; y < picture->height; ++y) {
        const uint8_t* src = picture->pixels + (size_t)y * (size_t)picture->width * 4;
        uint8_t* dst = (uint8_t*)locked.pBits + (size_t)y * (size_t)locked.Pitch;
        for (int x = 0; x < picture->width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = opaque ? 255 : src[3];
        }
    }
    return gfx_texture_unlock_rect(texture, level);
}

static GfxResult upload_chain(GfxTexture* texture, const Picture* decoded, uint32_t width, uint32_t height,
                              uint32_t levels, bool opaque) {
    Picture level;
    if (!picture_resize(decoded, (int)width, (int)height, &level)) return E_OUTOFMEMORY;
    GfxResult result = D3D_OK;
    for (uint32_t i = 0; i < levels; ++i) {
        result = upload_level(texture, i, &level, opaque);
        if (gfx_failed(result) || i + 1 == levels) break;
        Picture next;
        if (!picture_half(&level, &next)) {
            result = E_OUTOFMEMORY;
            break;
        }
        picture_free(&level);
        level = next;
    }
    picture_free(&level);
    return result;
}

GfxResult texture_file_create_ex(GfxDevice* device, const uint8_t* data, uint32_t size, uint32_t width,
                                 uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                 uint32_t pool, GfxTexture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (!device || !data) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_UNKNOWN && format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)
        return D3DERR_INVALIDCALL;

    Picture decoded;
    if (!picture_decode(data, size, &decoded)) return D3DERR_INVALIDCALL;

    if (width == TEXTURE_FILE_DEFAULT || width == 0) width = (uint32_t)picture_round_up_pow2(decoded.width);
    if (height == TEXTURE_FILE_DEFAULT || height == 0)
        height = (uint32_t)picture_round_up_pow2(decoded.height);
    const uint32_t fullChain = full_chain_levels(width, height);
    if (mipLevels == TEXTURE_FILE_DEFAULT || mipLevels == 0 || mipLevels > fullChain) mipLevels = fullChain;
    if (format == D3DFMT_UNKNOWN) format = decoded.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;

    GfxTexture* texture = NULL;
    GfxResult result = gfx_create_texture(device, width, height, mipLevels, usage, format, pool, &texture);
    if (!gfx_failed(result))
        result = upload_chain(texture, &decoded, width, height, mipLevels, format == D3DFMT_X8R8G8B8);
    picture_free(&decoded);
    if (gfx_failed(result)) {
        gfx_release(texture);
        return result;
    }
    *out = texture;
    return D3D_OK;
}

GfxResult texture_file_create(GfxDevice* device, const uint8_t* data, uint32_t size, GfxTexture** out) {
    return texture_file_create_ex(device, data, size, TEXTURE_FILE_DEFAULT, TEXTURE_FILE_DEFAULT,
                                  TEXTURE_FILE_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, out);
}

GfxResult texture_file_create_for_table(GfxDevice* device, const uint8_t* data, uint32_t size,
                                        int32_t fullScreenPicture, GfxTexture** out) {
    if (fullScreenPicture != 0)
        return texture_file_create_ex(device, data, size, 640, 480, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, out);
    return texture_file_create(device, data, size, out);
}
