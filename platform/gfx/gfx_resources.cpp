// Textures, surfaces, vertex and index buffers: creation, locking, read-back.
#include <stdlib.h>
#include <string.h>

#include "platform/gfx/gfx_internal.h"
#include "platform/gfx/gfx_objects.h"

// Counts the mip levels from width x height down to 1x1, halving each side on its own and holding
// a side at 1 once it gets there. For 8x2 it goes (8,2) → (4,1) → (2,1) → (1,1), which is 4
// levels, and 1x1 gives 1.
static uint32_t full_chain(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        n++;
    }
    return n;
}

// Level l's size along one side, never below 1. For 8 at level 4 the shift gives 0, so it returns
// 1.
static uint32_t level_size(uint32_t size, uint32_t level) {
    uint32_t s = size >> level;
    return s ? s : 1;
}

// Checks every argument before it uses fault injection or allocates anything. The surfaces sit
// inside the texture, one per level, and each points back to it. Non-render-target levels get
// zeroed CPU copies; render targets get none. Passing 0 for levels means the full chain, so 8x2
// gets 4 levels, and 5 levels is rejected.
GfxResult gfx_create_texture(GfxDevice* dev, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             uint32_t format, uint32_t pool, GfxTexture** out) {
    // Checked first so every later failure can leave *out null.
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (!dev || width == 0 || height == 0 || width > GFX_MAX_TEXTURE_SIZE || height > GFX_MAX_TEXTURE_SIZE)
        return D3DERR_INVALIDCALL;
    // A format that gfx_format_bytes sizes as 0 is rejected here, before any level is sized from
    // it.
    if (gfx_format_bytes(format) == 0) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    // Any usage bit other than these three is rejected.
    if (usage & ~(uint32_t)(D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    int renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    // Render targets live in video memory only, and only 32-bit ones are drawn into.
    if (renderTarget && (pool != D3DPOOL_DEFAULT || gfx_format_bytes(format) != 4)) return D3DERR_INVALIDCALL;
    uint32_t chain = full_chain(width, height);
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        // The caller sees one level; the rest are made by the device.
        if (levels > 1) return D3DERR_INVALIDCALL;
        levels = 1;
    }
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;
    // Comes after all argument checks, so a rejected call never uses up an injected failure or
    // counts as a success.
    if (!gfx_resource_allowed()) return E_OUTOFMEMORY;

    // calloc leaves levelData null for render targets and zeroes lockedLevels and unsentLevels.
    GfxTexture* t = (GfxTexture*)calloc(1, sizeof(GfxTexture));
    if (!t) return E_OUTOFMEMORY;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->usage = usage;
    t->format = format;
    t->pool = pool;
    uint32_t bpp = gfx_format_bytes(format);
    for (uint32_t l = 0; l < levels; l++) {
        GfxSurface* s = &t->surface[l];
        s->kind = GFX_KIND_SURFACE;
        s->texture = t;
        s->level = l;
        s->width = level_size(width, l);
        s->height = level_size(height, l);
        s->format = format;
        // Surfaces keep only the render-target bit, so their descriptions never show AUTOGENMIPMAP
        // or DYNAMIC.
        s->usage = usage & D3DUSAGE_RENDERTARGET;
        s->pool = pool;
        if (!renderTarget) {
            t->levelData[l] = (uint8_t*)calloc((size_t)s->width * s->height, bpp);
            if (!t->levelData[l]) {
                // Before gfx_object_init there is no reference, live count or device hold to undo,
                // so plain frees are enough.
                for (uint32_t k = 0; k < l; k++) free(t->levelData[k]);
                free(t);
                return E_OUTOFMEMORY;
            }
        }
    }
    // From here the texture has one reference and holds the device, so any later failure must go
    // through gfx_release, not free.
    gfx_object_init(t, GFX_KIND_TEXTURE, dev);
    // gfx_surface_read_pixels reaches the backend through the surface's own device.
    for (uint32_t l = 0; l < levels; l++) t->surface[l].device = dev;
    GfxResult r = dev->backend->texture_create(dev, t);
    if (gfx_failed(r)) {
        gfx_release(t);
        return r;
    }
    // The zeroed copies are the texels until a draw first needs them.
    if (!renderTarget) t->unsentLevels = (1u << levels) - 1u;
    *out = t;
    return D3D_OK;
}

// Hands out a pointer into the texture's own surface array and adds a reference the caller must
// release. Fault injection applies here as it does to creation.
GfxResult gfx_texture_get_surface_level(GfxTexture* tex, uint32_t level, GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (!tex || level >= tex->levels) return D3DERR_INVALIDCALL;
    if (!gfx_resource_allowed()) return E_OUTOFMEMORY;
    *out = &tex->surface[level];
    gfx_add_ref(*out);
    return D3D_OK;
}

uint32_t gfx_texture_get_level_count(GfxTexture* tex) { return tex ? tex->levels : 0; }

// Multisampling is always reported as none. Usage carries only the render-target bit set at
// creation.
GfxResult gfx_surface_get_desc(GfxSurface* s, GfxSurfaceDesc* out) {
    if (!s || !out) return D3DERR_INVALIDCALL;
    out->Format = s->format;
    out->Type = D3DRTYPE_SURFACE;
    out->Usage = s->usage;
    out->Pool = s->pool;
    out->MultiSampleType = D3DMULTISAMPLE_NONE;
    out->MultiSampleQuality = 0;
    out->Width = s->width;
    out->Height = s->height;
    return D3D_OK;
}

GfxResult gfx_texture_get_level_desc(GfxTexture* tex, uint32_t level, GfxSurfaceDesc* out) {
    if (!tex || level >= tex->levels) return D3DERR_INVALIDCALL;
    return gfx_surface_get_desc(&tex->surface[level], out);
}

// Pictures are written once and then only sampled: where the backend keeps the
// texels and can read them back exactly, holding a second copy in memory is
// waste. Dynamic textures are rewritten often, so they keep theirs; 16-bit
// formats are stored widened and keep theirs so a Lock returns the very bits
// written.
bool gfx_texture_keeps_copy(const GfxTexture* tex) {
    if (tex->usage & D3DUSAGE_RENDERTARGET) return false;
    if (!tex->device->backend->texture_download) return true;
    return (tex->usage & D3DUSAGE_DYNAMIC) || gfx_format_bytes(tex->format) == 2;
}

// For example, level 1 of an 8x2 texture at 4 bytes per texel is 4x1x4 = 16 bytes.
static size_t level_bytes(const GfxTexture* tex, uint32_t level) {
    const GfxSurface* s = &tex->surface[level];
    return (size_t)s->width * s->height * gfx_format_bytes(tex->format);
}

// A level's texels from the backend into fresh memory, or null.
static uint8_t* download_level(GfxTexture* tex, uint32_t level) {
    // Only reached when a level's copy was freed, which gfx_texture_send_levels does only when
    // gfx_texture_keeps_copy is false. That needs a non-null texture_download.
    uint8_t* data = (uint8_t*)malloc(level_bytes(tex, level));
    if (!data) return NULL;
    GfxDevice* dev = tex->device;
    if (gfx_failed(dev->backend->texture_download(dev, tex, level, data))) {
        free(data);
        return NULL;
    }
    return data;
}

// Each level takes one lock at a time, tracked by its bit in lockedLevels, and the lock covers the
// whole level. Pitch is width times bytes per texel with no padding, so 8 texels at 2 bytes gives
// 16. A freed copy is downloaded again and kept until the next send.
GfxResult gfx_texture_lock_rect(GfxTexture* tex, uint32_t level, GfxLockedRect* out) {
    if (!tex || !out || level >= tex->levels || (tex->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    if (tex->lockedLevels & (1u << level)) return D3DERR_INVALIDCALL;
    if (!tex->levelData[level]) {
        tex->levelData[level] = download_level(tex, level);
        if (!tex->levelData[level]) return E_OUTOFMEMORY;
    }
    tex->lockedLevels |= 1u << level;
    out->Pitch = (int32_t)(tex->surface[level].width * gfx_format_bytes(tex->format));
    out->pBits = tex->levelData[level];
    return D3D_OK;
}

// Does not upload. It only marks the level unsent, and the next gfx_texture_send_levels call sends
// it.
GfxResult gfx_texture_unlock_rect(GfxTexture* tex, uint32_t level) {
    if (!tex || level >= tex->levels || !(tex->lockedLevels & (1u << level))) return D3DERR_INVALIDCALL;
    tex->lockedLevels &= ~(1u << level);
    tex->unsentLevels |= 1u << level;
    return D3D_OK;
}

// Uploads each unsent, unlocked level, then frees its CPU copy unless gfx_texture_keeps_copy says
// to keep it. With unsent 0b101 and locked 0b001, only level 2 goes and unsent becomes 0b001.
void gfx_texture_send_levels(GfxTexture* tex) {
    // A level still locked goes when it is unlocked and next drawn with.
    const uint32_t ready = tex->unsentLevels & ~tex->lockedLevels;
    if (!ready) return;
    GfxDevice* dev = tex->device;
    const bool keep = gfx_texture_keeps_copy(tex);
    for (uint32_t level = 0; level < tex->levels; level++) {
        if (!(ready & (1u << level))) continue;
        dev->backend->texture_upload(dev, tex, level);
        if (!keep) {
            free(tex->levelData[level]);
            tex->levelData[level] = NULL;
        }
    }
    tex->unsentLevels &= ~ready;
}

// Succeeds without doing anything for textures that lack AUTOGENMIPMAP.
GfxResult gfx_texture_generate_mip_sub_levels(GfxTexture* tex) {
    if (!tex) return D3DERR_INVALIDCALL;
    // Only textures that generate their own levels have any to make.
    if (tex->usage & D3DUSAGE_AUTOGENMIPMAP) tex->device->backend->generate_levels(tex->device, tex);
    return D3D_OK;
}

// Widens a channel to 8 bits by repeating its high bits in the low ones, so the maximum maps to
// 255. expand5(31) = 248|7 = 255, expand5(16) = 128|4 = 132, and expand4(8) = 136.
static uint8_t expand5(uint32_t v) { return (uint8_t)((v << 3) | (v >> 2)); }
static uint8_t expand6(uint32_t v) { return (uint8_t)((v << 2) | (v >> 4)); }
static uint8_t expand4(uint32_t v) { return (uint8_t)(v * 17); }

// One texel of a lockable level in B,G,R,A bytes.
static void texel_to_bgra(uint32_t format, const uint8_t* p, uint8_t* o) {
    // Little-endian 16-bit value, read only for formats of at least 2 bytes so 1-byte texels are
    // never read past.
    uint32_t v16 = gfx_format_bytes(format) >= 2 ? (uint32_t)p[0] | ((uint32_t)p[1] << 8) : 0;
    switch (format) {
    // In memory these texels are already B,G,R,A bytes, so they are copied as they are. X8 only
    // forces alpha to 255.
    case D3DFMT_A8R8G8B8: memcpy(o, p, 4); break;
    case D3DFMT_X8R8G8B8: memcpy(o, p, 3); o[3] = 255; break;
    case D3DFMT_R5G6B5:
        // Blue is in the low 5 bits and red in the top 5, so 0xF800 decodes to pure red.
        o[0] = expand5(v16 & 31); o[1] = expand6((v16 >> 5) & 63); o[2] = expand5(v16 >> 11); o[3] = 255;
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        o[0] = expand5(v16 & 31); o[1] = expand5((v16 >> 5) & 31); o[2] = expand5((v16 >> 10) & 31);
        o[3] = format == D3DFMT_X1R5G5B5 ? 255 : ((v16 >> 15) ? 255 : 0);
        break;
    case D3DFMT_A4R4G4B4:
        o[0] = expand4(v16 & 15); o[1] = expand4((v16 >> 4) & 15); o[2] = expand4((v16 >> 8) & 15);
        o[3] = expand4(v16 >> 12);
        break;
    case D3DFMT_L8: o[0] = o[1] = o[2] = p[0]; o[3] = 255; break;
    case D3DFMT_A8: o[0] = o[1] = o[2] = 0; o[3] = p[0]; break;
    // Formats with no case here decode to transparent black.
    default: memset(o, 0, 4); break;
    }
}

// Decodes count texels to B,G,R,A and then swaps bytes 0 and 2, so rgba ends up R,G,B,A. It must
// hold 4 * count bytes.
void gfx_texels_to_rgba(uint32_t format, const uint8_t* src, size_t count, uint8_t* rgba) {
    uint32_t bpp = gfx_format_bytes(format);
    for (size_t i = 0; i < count; i++) {
        uint8_t* o = rgba + i * 4;
        texel_to_bgra(format, src + i * bpp, o);
        uint8_t b = o[0];
        o[0] = o[2];
        o[2] = b;
    }
}

// Writes 4 * width * height bytes of B,G,R,A. Render targets are read by the backend. Other levels
// come from the CPU copy or from a temporary download that is freed before returning.
GfxResult gfx_surface_read_pixels(GfxSurface* s, uint8_t* bgra) {
    if (!s || !bgra) return D3DERR_INVALIDCALL;
    GfxDevice* dev = s->device;
    if (s->usage & D3DUSAGE_RENDERTARGET) return dev->backend->read_pixels(dev, s, bgra);
    GfxTexture* tex = s->texture;
    if (!tex) return D3DERR_INVALIDCALL;
    uint8_t* fetched = NULL;
    const uint8_t* src = tex->levelData[s->level];
    if (!src) {
        fetched = download_level(tex, s->level);
        if (!fetched) return E_OUTOFMEMORY;
        src = fetched;
    }
    uint32_t bpp = gfx_format_bytes(s->format);
    size_t n = (size_t)s->width * s->height;
    for (size_t i = 0; i < n; i++) texel_to_bgra(s->format, src + i * bpp, bgra + i * 4);
    free(fetched);
    return D3D_OK;
}

// ---- buffers -----------------------------------------------------------------

static GfxResult buffer_init(GfxDevice* dev, GfxBufferData* b, uint32_t length, uint32_t usage, uint32_t pool) {
    // Zero-length buffers are rejected. New contents start zeroed.
    if (length == 0 || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED)) return D3DERR_INVALIDCALL;
    b->data = (uint8_t*)calloc(1, length);
    if (!b->data) return E_OUTOFMEMORY;
    b->length = length;
    b->usage = usage;
    b->pool = pool;
    return D3D_OK;
}

// DISCARD and NOOVERWRITE count on dynamic buffers only, as in Direct3D; on
// others a lock is a plain one.
static GfxResult buffer_lock(GfxBufferData* b, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    // One lock at a time per buffer. A size of 0 means to the end, so with length 100 and offset
    // 40, size 0 locks 60 bytes and size 70 fails. offset == length with size 0 gives an empty
    // lock.
    if (!data) return D3DERR_INVALIDCALL;
    *data = NULL;
    if (b->locked || offset > b->length) return D3DERR_INVALIDCALL;
    if (size == 0) size = b->length - offset;
    // Cannot underflow, because offset <= length was checked above.
    if (size > b->length - offset) return D3DERR_INVALIDCALL;
    b->locked = 1;
    b->lockOffset = offset;
    b->lockSize = size;
    // The flags are kept only for dynamic buffers. Every other buffer records 0.
    b->lockFlags = (b->usage & D3DUSAGE_DYNAMIC) ? flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE) : 0;
    *data = b->data + offset;
    return D3D_OK;
}

// Same order as texture creation. A buffer_init failure is freed plainly, but after
// gfx_object_init a failure is released. fvf is stored without checking. The 0 passed to the
// backend marks a vertex buffer, and index buffers pass 1.
GfxResult gfx_create_vertex_buffer(GfxDevice* dev, uint32_t lengthBytes, uint32_t usage, uint32_t fvf,
                                   uint32_t pool, GfxVertexBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (!dev) return D3DERR_INVALIDCALL;
    if (!gfx_resource_allowed()) return E_OUTOFMEMORY;
    GfxVertexBuffer* vb = (GfxVertexBuffer*)calloc(1, sizeof(GfxVertexBuffer));
    if (!vb) return E_OUTOFMEMORY;
    GfxResult r = buffer_init(dev, &vb->buffer, lengthBytes, usage, pool);
    if (gfx_failed(r)) {
        free(vb);
        return r;
    }
    vb->fvf = fvf;
    gfx_object_init(vb, GFX_KIND_VERTEX_BUFFER, dev);
    r = dev->backend->buffer_create(dev, &vb->buffer, 0);
    if (gfx_failed(r)) {
        gfx_release(vb);
        return r;
    }
    *out = vb;
    return D3D_OK;
}

GfxResult gfx_vertex_buffer_lock(GfxVertexBuffer* vb, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!vb) return D3DERR_INVALIDCALL;
    return buffer_lock(&vb->buffer, offset, size, data, flags);
}

// Uploads only the range the last lock covered.
GfxResult gfx_vertex_buffer_unlock(GfxVertexBuffer* vb) {
    if (!vb || !vb->buffer.locked) return D3DERR_INVALIDCALL;
    vb->buffer.locked = 0;
    vb->device->backend->buffer_upload(vb->device, &vb->buffer, 0, vb->buffer.lockOffset, vb->buffer.lockSize);
    return D3D_OK;
}

// Scans the whole buffer, not just the locked range. For indices {5,2,9} it gives min 2 and max 9.
// A 1-byte buffer has no whole index and gives 0 and 0.
static void index_range(GfxIndexBuffer* ib) {
    const uint16_t* idx = (const uint16_t*)ib->buffer.data;
    uint32_t n = ib->buffer.length / 2;
    uint16_t lo = 0xFFFF, hi = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (idx[i] < lo) lo = idx[i];
        if (idx[i] > hi) hi = idx[i];
    }
    ib->minIndex = n ? lo : 0;
    ib->maxIndex = hi;
}

GfxResult gfx_create_index_buffer(GfxDevice* dev, uint32_t lengthBytes, uint32_t usage, uint32_t format,
                                  uint32_t pool, GfxIndexBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    // Only 16-bit indices are accepted, which index_range relies on.
    if (!dev || format != D3DFMT_INDEX16) return D3DERR_INVALIDCALL;
    if (!gfx_resource_allowed()) return E_OUTOFMEMORY;
    GfxIndexBuffer* ib = (GfxIndexBuffer*)calloc(1, sizeof(GfxIndexBuffer));
    if (!ib) return E_OUTOFMEMORY;
    GfxResult r = buffer_init(dev, &ib->buffer, lengthBytes, usage, pool);
    if (gfx_failed(r)) {
        free(ib);
        return r;
    }
    ib->format = format;
    gfx_object_init(ib, GFX_KIND_INDEX_BUFFER, dev);
    r = dev->backend->buffer_create(dev, &ib->buffer, 1);
    if (gfx_failed(r)) {
        gfx_release(ib);
        return r;
    }
    *out = ib;
    return D3D_OK;
}

GfxResult gfx_index_buffer_lock(GfxIndexBuffer* ib, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!ib) return D3DERR_INVALIDCALL;
    return buffer_lock(&ib->buffer, offset, size, data, flags);
}

GfxResult gfx_index_buffer_unlock(GfxIndexBuffer* ib) {
    if (!ib || !ib->buffer.locked) return D3DERR_INVALIDCALL;
    ib->buffer.locked = 0;
    // The range is recomputed before the upload so it matches the data sent.
    index_range(ib);
    ib->device->backend->buffer_upload(ib->device, &ib->buffer, 1, ib->buffer.lockOffset, ib->buffer.lockSize);
    return D3D_OK;
}
