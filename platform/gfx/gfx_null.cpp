// A backend without GL: render targets are plain memory that clears fill,
// draws are recorded with the state they saw.
#include "platform/gfx/gfx_null.h"

#include <stdlib.h>
#include <string.h>

// The null backend's own record, reached through dev->backendData. The draws array is allocated on
// the first draw, with room for GFX_NULL_MAX_DRAWS records, and drawCount counts the records
// filled so far.
struct NullDevice {
    GfxNullDraw* draws;
    int drawCount;
};

// The back buffer's memory is freed here because it belongs to the device. Level surfaces are
// freed through surface_destroy when their texture goes.
static void null_destroy(GfxDevice* dev) {
    NullDevice* n = (NullDevice*)dev->backendData;
    free(dev->backBuffer.pixels);
    free(n->draws);
    free(n);
}

// Every surface gets four bytes per texel in B,G,R,A order, whatever its own format. calloc starts
// it black with alpha 0, so a 4x2 surface takes 32 bytes.
static GfxResult surface_alloc(GfxSurface* s) {
    s->pixels = (uint8_t*)calloc((size_t)s->width * s->height, 4);
    if (!s->pixels) return E_OUTOFMEMORY;
    // Formats without alpha read alpha 1 from the start.
    if (!gfx_format_has_alpha(s->format))
        for (size_t i = 0; i < (size_t)s->width * s->height; i++) s->pixels[4 * i + 3] = 255;
    return D3D_OK;
}

// Only render targets get memory here. Other textures have no texels in this backend; their memory
// copies are the texture.
static GfxResult null_texture_create(GfxDevice* dev, GfxTexture* t) {
    if (!(t->usage & D3DUSAGE_RENDERTARGET)) return D3D_OK;
    for (uint32_t l = 0; l < t->levels; l++)
        if (gfx_failed(surface_alloc(&t->surface[l]))) return E_OUTOFMEMORY;
    return D3D_OK;
}

static void null_texture_destroy(GfxDevice*, GfxTexture*) {}
static void null_texture_upload(GfxDevice*, GfxTexture*, uint32_t) {}
static GfxResult null_buffer_create(GfxDevice*, GfxBufferData*, int) { return D3D_OK; }
static void null_buffer_destroy(GfxDevice*, GfxBufferData*) {}
static void null_buffer_upload(GfxDevice*, GfxBufferData*, int, uint32_t, uint32_t) {}

static void null_surface_destroy(GfxDevice*, GfxSurface* s) {
    free(s->pixels);
    s->pixels = NULL;
}

// Only colour is kept: depth and stencil are ignored. The fill is the viewport clipped to the
// surface. For example, X=0 and Width=800 on a 640-wide surface gives x1=640. Blue is the colour's
// low byte, so the bytes come out as B,G,R,A.
static void null_clear(GfxDevice* dev, uint32_t flags, GfxColor color, float, uint32_t) {
    GfxSurface* s = dev->renderTarget;
    if (!(flags & D3DCLEAR_TARGET) || !s || !s->pixels) return;
    if (s == &dev->backBuffer && !s->pixels) return;
    uint8_t bgra[4] = {(uint8_t)color, (uint8_t)(color >> 8), (uint8_t)(color >> 16), (uint8_t)(color >> 24)};
    if (!gfx_format_has_alpha(s->format)) bgra[3] = 255;
    const GfxViewport* vp = &dev->state.viewport;
    uint32_t x1 = vp->X + vp->Width < s->width ? vp->X + vp->Width : s->width;
    uint32_t y1 = vp->Y + vp->Height < s->height ? vp->Y + vp->Height : s->height;
    for (uint32_t y = vp->Y; y < y1; y++)
        for (uint32_t x = vp->X; x < x1; x++) memcpy(s->pixels + 4 * ((size_t)y * s->width + x), bgra, 4);
}

// Each draw copies the whole state by value, so later state changes leave earlier records as they
// were. Draws past the limit are dropped. If malloc fails, that draw is lost and the next draw
// tries again.
static void null_draw(GfxDevice* dev, const GfxDraw* draw) {
    NullDevice* n = (NullDevice*)dev->backendData;
    if (n->drawCount >= GFX_NULL_MAX_DRAWS) return;
    if (!n->draws) {
        n->draws = (GfxNullDraw*)malloc(sizeof(GfxNullDraw) * GFX_NULL_MAX_DRAWS);
        if (!n->draws) return;
    }
    n->draws[n->drawCount].draw = *draw;
    n->draws[n->drawCount].state = dev->state;
    n->draws[n->drawCount].renderTarget = dev->renderTarget;
    n->drawCount++;
}

// Copies width*height*4 bytes, so the caller's buffer must hold that much. Surfaces without memory
// are refused.
static GfxResult null_read_pixels(GfxDevice*, GfxSurface* s, uint8_t* bgra) {
    if (!s->pixels) return D3DERR_INVALIDCALL;
    memcpy(bgra, s->pixels, (size_t)s->width * s->height * 4);
    return D3D_OK;
}

// Copies row by row, so the caller's pitch may be wider than width*4.
static GfxResult null_read_frame(GfxDevice* dev, uint8_t* bgra, uint32_t pitchBytes) {
    const GfxSurface* s = &dev->backBuffer;
    for (uint32_t y = 0; y < s->height; y++)
        memcpy(bgra + (size_t)y * pitchBytes, s->pixels + (size_t)y * s->width * 4, (size_t)s->width * 4);
    return D3D_OK;
}

static void null_present(GfxDevice*) {}

static void null_generate_levels(GfxDevice*, GfxTexture*) {}

// The order follows GfxBackend's fields. texture_download stays NULL because this backend holds no
// texels of its own.
const GfxBackend gfx_null_backend = {
    null_destroy,        null_texture_create, null_texture_destroy, null_texture_upload,
    null_buffer_create,  null_buffer_destroy, null_buffer_upload,   null_surface_destroy,
    null_clear,          null_draw,           null_read_pixels,     null_present,
    NULL,                null_read_frame,     null_generate_levels,
};

GfxResult gfx_device_create_null(int width, int height, uint32_t format, GfxDevice** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = NULL;
    if (width <= 0 || height <= 0 || width > GFX_MAX_TEXTURE_SIZE || height > GFX_MAX_TEXTURE_SIZE ||
        gfx_format_bytes(format) == 0)
        return D3DERR_INVALIDCALL;
    NullDevice* n = (NullDevice*)calloc(1, sizeof(NullDevice));
    if (!n) return E_OUTOFMEMORY;
    GfxDevice* dev = NULL;
    GfxResult r = gfx_device_create_with(&gfx_null_backend, n, width, height, format, &dev);
    if (gfx_failed(r)) {
        free(n);
        return r;
    }
    // The device already owns n here, so gfx_release tears it down and null_destroy frees n.
    if (gfx_failed(surface_alloc(&dev->backBuffer))) {
        gfx_release(dev);
        return E_OUTOFMEMORY;
    }
    *out = dev;
    return D3D_OK;
}

// Other devices give NULL and 0. A null device that has not drawn yet also gives NULL, since the
// array is made on the first draw.
const GfxNullDraw* gfx_null_draws(GfxDevice* dev, int* count) {
    *count = 0;
    if (!dev || dev->backend != &gfx_null_backend) return NULL;
    NullDevice* n = (NullDevice*)dev->backendData;
    *count = n->drawCount;
    return n->draws;
}
