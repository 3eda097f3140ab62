// The device layer: checks every call, keeps the state, records state blocks
// and hands checked draws, clears and presents to the backend.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/gfx/gfx_internal.h"
#include "platform/gfx/gfx_objects.h"

// Each device-held pointer to an object is set through this, so gfx_object_bind sees the slot's
// address and the new object together; the casts rely on every object record beginning with
// GfxObject.
#define GFX_BIND(slot, obj) gfx_object_bind(reinterpret_cast<GfxObject**>(&(slot)), reinterpret_cast<GfxObject*>(obj))

GfxResult gfx_device_create_with(const GfxBackend* backend, void* backendData, int width, int height,
                                 uint32_t format, GfxDevice** out) {
    // calloc's zeroing is what leaves lost, inScene, recording, stats, the draw window and every
    // binding cleared; allocation is the only failure, and backendData is then left untouched.
    GfxDevice* dev = (GfxDevice*)calloc(1, sizeof(GfxDevice));
    if (!dev) return E_OUTOFMEMORY;
    gfx_object_init(dev, GFX_KIND_DEVICE, NULL);
    dev->backend = backend;
    dev->backendData = backendData;
    dev->width = (uint32_t)width;
    dev->height = (uint32_t)height;
    dev->backBufferFormat = format;
    // Scale 1 with 1 sample is the plain device; other scales are set by callers after this
    // returns.
    dev->renderScale = 1;
    dev->samples = 1;
    gfx_state_set_defaults(&dev->state, dev->width, dev->height);
    // The back buffer lives inside the device record and is filled in field by field here rather
    // than made as its own object.
    GfxSurface* bb = &dev->backBuffer;
    bb->kind = GFX_KIND_SURFACE;
    bb->device = dev;
    bb->width = dev->width;
    bb->height = dev->height;
    bb->format = format;
    bb->usage = D3DUSAGE_RENDERTARGET;
    bb->pool = D3DPOOL_DEFAULT;
    // Binding it means renderTarget is not null after creation; only gfx_device_unbind_all clears
    // it.
    GFX_BIND(dev->renderTarget, bb);
    *out = dev;
    return D3D_OK;
}

void gfx_device_unbind_all(GfxDevice* dev) {
    // Clears only the bindings kept in the device's own state, not those in state blocks; a block
    // left recording is released, since the device held the one reference Begin made.
    for (int i = 0; i < GFX_STAGE_COUNT; i++) GFX_BIND(dev->state.texture[i], NULL);
    GFX_BIND(dev->state.streamBuffer, NULL);
    GFX_BIND(dev->state.indices, NULL);
    GFX_BIND(dev->renderTarget, NULL);
    if (dev->recording) {
        GfxStateBlock* sb = dev->recording;
        dev->recording = NULL;
        gfx_release(sb);
    }
}

bool gfx_format_has_alpha(uint32_t format) {
    // Formats that store alpha; X8R8G8B8 and the other X formats read as opaque.
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 ||
           format == D3DFMT_A8;
}

uint32_t gfx_format_bytes(uint32_t format) {
    // Bytes per texel, for example 4 for A8R8G8B8 and 2 for R5G6B5; any other format gives 0.
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    case D3DFMT_L8:
    case D3DFMT_A8: return 1;
    default: return 0;
    }
}

void gfx_device_set_lost(GfxDevice* dev, int lost) {
    // gfx_present checks this flag before asking the presenter, so a set flag reports loss even
    // when the display is fine.
    if (dev) dev->lost = lost;
}

void gfx_device_get_stats(GfxDevice* dev, GfxStats* out) {
    if (dev && out) *out = dev->stats;
}

void gfx_device_get_render_scale(GfxDevice* dev, int* scale, int* samples) {
    // Both come out 0 for a null device.
    if (scale) *scale = dev ? (int)dev->renderScale : 0;
    if (samples) *samples = dev ? (int)dev->samples : 0;
}

GfxResult gfx_device_read_frame(GfxDevice* dev, uint8_t* bgra, uint32_t pitchBytes) {
    // pitchBytes must be a whole number of pixels and hold a full scaled row: at width 640 and
    // scale 2 it must be a multiple of 4 and at least 5120.
    if (!dev || !bgra || pitchBytes % 4 || pitchBytes / 4 < dev->width * dev->renderScale) return D3DERR_INVALIDCALL;
    return dev->backend->read_frame(dev, bgra, pitchBytes);
}

void gfx_device_count_samples(GfxDevice* dev, int on) {
    if (dev) dev->countSamples = on ? 1 : 0;
}

static int64_t monotonic_usec(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // A monotonic clock keeps draw-window budgets unaffected by changes to the wall clock.
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

void gfx_device_open_draw_window(GfxDevice* dev, uint32_t skip, uint32_t budgetUsec) {
    if (!dev) return;
    dev->drawWindow.open = 1;
    dev->drawWindow.skip = skip;
    dev->drawWindow.budgetUsec = budgetUsec;
    dev->drawWindow.handed = 0;
    dev->drawWindow.made = 0;
    // firstUsec is set by the first draw made, not here, so time between opening and that draw
    // does not count against the budget.
    dev->drawWindow.firstUsec = 0;
}

void gfx_device_close_draw_window(GfxDevice* dev, uint32_t* handed, uint32_t* made) {
    // The counts are read before the window closes; with a null device both are 0.
    if (handed) *handed = dev ? dev->drawWindow.handed : 0;
    if (made) *made = dev ? dev->drawWindow.made : 0;
    if (dev) dev->drawWindow.open = 0;
}

// Whether a checked draw goes to the backend: always, unless a window leaves it out.
static bool draw_in_window(GfxDevice* dev) {
    if (!dev->drawWindow.open) return true;
    // Every checked draw advances handed, whether it is made or left out.
    const uint32_t index = dev->drawWindow.handed++;
    if (index < dev->drawWindow.skip) return false;
    const int64_t now = monotonic_usec();
    // The first draw made is made whatever the budget, so each slice makes progress. Example with
    // skip 3 and a budget of 1000: draws 0 to 2 are left out, draw 3 is made and starts the clock,
    // and draw 4 is made only if its index equals 3 + 1 and less than 1000 microseconds have
    // passed.
    if (dev->drawWindow.made == 0) {
        dev->drawWindow.firstUsec = now;
    } else if (index != dev->drawWindow.skip + dev->drawWindow.made ||
               now - dev->drawWindow.firstUsec >= (int64_t)dev->drawWindow.budgetUsec) {
        // Once one is left out, so is every later one: the made draws stay one run.
        return false;
    }
    dev->drawWindow.made++;
    return true;
}

// Accepts any device and does nothing more.
GfxResult gfx_evict_managed_resources(GfxDevice* dev) { return dev ? D3D_OK : D3DERR_INVALIDCALL; }

// ---- state --------------------------------------------------------------

// While a block is being recorded, setters write into it instead of the device.
static GfxState* state_target(GfxDevice* dev, GfxStateMask** mask) {
    // While a block records, setters write its state and mark the item in its mask, leaving the
    // device state as it was; with no recording mask comes back null, and callers then skip
    // marking.
    if (dev->recording) {
        *mask = &dev->recording->mask;
        return &dev->recording->state;
    }
    *mask = NULL;
    return &dev->state;
}

GfxResult gfx_set_render_state(GfxDevice* dev, uint32_t state, uint32_t value) {
    if (!dev || !gfx_state_render_state_valid(state)) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    state_target(dev, &mask)->renderState[state] = value;
    if (mask) mask->renderState[state] = 1;
    return D3D_OK;
}

GfxResult gfx_get_render_state(GfxDevice* dev, uint32_t state, uint32_t* value) {
    // Getters always read the device state, so a value only recorded into a block is not seen
    // here.
    if (!dev || !value || !gfx_state_render_state_valid(state)) return D3DERR_INVALIDCALL;
    *value = dev->state.renderState[state];
    return D3D_OK;
}

GfxResult gfx_set_texture_stage_state(GfxDevice* dev, uint32_t stage, uint32_t type, uint32_t value) {
    if (!dev || stage >= GFX_STAGE_COUNT || !gfx_state_stage_type_valid(type)) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    state_target(dev, &mask)->stageState[stage][type] = value;
    if (mask) mask->stageState[stage][type] = 1;
    return D3D_OK;
}

GfxResult gfx_get_texture_stage_state(GfxDevice* dev, uint32_t stage, uint32_t type, uint32_t* value) {
    if (!dev || !value || stage >= GFX_STAGE_COUNT || !gfx_state_stage_type_valid(type))
        return D3DERR_INVALIDCALL;
    *value = dev->state.stageState[stage][type];
    return D3D_OK;
}

GfxResult gfx_set_sampler_state(GfxDevice* dev, uint32_t sampler, uint32_t type, uint32_t value) {
    if (!dev || sampler >= GFX_STAGE_COUNT || !gfx_state_sampler_type_valid(type)) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    state_target(dev, &mask)->samplerState[sampler][type] = value;
    if (mask) mask->samplerState[sampler][type] = 1;
    return D3D_OK;
}

GfxResult gfx_get_sampler_state(GfxDevice* dev, uint32_t sampler, uint32_t type, uint32_t* value) {
    if (!dev || !value || sampler >= GFX_STAGE_COUNT || !gfx_state_sampler_type_valid(type))
        return D3DERR_INVALIDCALL;
    *value = dev->state.samplerState[sampler][type];
    return D3D_OK;
}

GfxResult gfx_set_transform(GfxDevice* dev, uint32_t transformType, const float m[16]) {
    // The slot is looked up before the null checks; a negative slot means transformType is not one
    // of the transforms kept.
    int slot = gfx_state_transform_slot(transformType);
    if (!dev || !m || slot < 0) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    memcpy(state_target(dev, &mask)->transform[slot], m, 16 * sizeof(float));
    if (mask) mask->transform[slot] = 1;
    return D3D_OK;
}

GfxResult gfx_get_transform(GfxDevice* dev, uint32_t transformType, float out[16]) {
    int slot = gfx_state_transform_slot(transformType);
    if (!dev || !out || slot < 0) return D3DERR_INVALIDCALL;
    memcpy(out, dev->state.transform[slot], 16 * sizeof(float));
    return D3D_OK;
}

GfxResult gfx_set_light(GfxDevice* dev, uint32_t index, const GfxLight* light) {
    if (!dev || !light || index >= GFX_LIGHT_COUNT) return D3DERR_INVALIDCALL;
    // Only the point, spot and directional types are accepted.
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    state_target(dev, &mask)->light[index] = *light;
    if (mask) mask->light[index] = 1;
    return D3D_OK;
}

GfxResult gfx_get_light(GfxDevice* dev, uint32_t index, GfxLight* out) {
    if (!dev || !out || index >= GFX_LIGHT_COUNT) return D3DERR_INVALIDCALL;
    *out = dev->state.light[index];
    return D3D_OK;
}

GfxResult gfx_light_enable(GfxDevice* dev, uint32_t index, BOOL enable) {
    if (!dev || index >= GFX_LIGHT_COUNT) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    // Any nonzero BOOL is stored as 1; the mask's field is lightEnable while the state's is
    // lightEnabled.
    state_target(dev, &mask)->lightEnabled[index] = enable ? 1 : 0;
    if (mask) mask->lightEnable[index] = 1;
    return D3D_OK;
}

GfxResult gfx_set_material(GfxDevice* dev, const GfxMaterial* material) {
    if (!dev || !material) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    state_target(dev, &mask)->material = *material;
    if (mask) mask->material = 1;
    return D3D_OK;
}

GfxResult gfx_get_material(GfxDevice* dev, GfxMaterial* out) {
    if (!dev || !out) return D3DERR_INVALIDCALL;
    *out = dev->state.material;
    return D3D_OK;
}

GfxResult gfx_set_texture(GfxDevice* dev, uint32_t stage, GfxTexture* texture) {
    if (!dev || stage >= GFX_STAGE_COUNT) return D3DERR_INVALIDCALL;
    // A texture made by another device is refused; null clears the stage.
    if (texture && texture->device != dev) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    GFX_BIND(state_target(dev, &mask)->texture[stage], texture);
    if (mask) mask->texture[stage] = 1;
    return D3D_OK;
}

GfxResult gfx_get_texture(GfxDevice* dev, uint32_t stage, GfxTexture** out) {
    if (!dev || !out || stage >= GFX_STAGE_COUNT) return D3DERR_INVALIDCALL;
    *out = dev->state.texture[stage];
    // A reference is handed out, which the caller releases; an empty stage gives null and D3D_OK.
    if (*out) gfx_add_ref(*out);
    return D3D_OK;
}

GfxResult gfx_set_fvf(GfxDevice* dev, uint32_t fvf) {
    if (!dev) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    state_target(dev, &mask)->fvf = fvf;
    if (mask) mask->fvf = 1;
    return D3D_OK;
}

GfxResult gfx_set_stream_source(GfxDevice* dev, uint32_t stream, GfxVertexBuffer* vb, uint32_t offsetBytes,
                                uint32_t stride) {
    // One stream is all a flexible vertex format can use.
    if (!dev || stream != 0) return D3DERR_INVALIDCALL;
    if (vb && vb->device != dev) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    GfxState* s = state_target(dev, &mask);
    GFX_BIND(s->streamBuffer, vb);
    // Offset and stride are stored even with a null buffer; draws are then refused by
    // stream_vertex_count.
    s->streamOffset = offsetBytes;
    s->streamStride = stride;
    if (mask) mask->stream = 1;
    return D3D_OK;
}

GfxResult gfx_set_indices(GfxDevice* dev, GfxIndexBuffer* ib) {
    if (!dev) return D3DERR_INVALIDCALL;
    if (ib && ib->device != dev) return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    GFX_BIND(state_target(dev, &mask)->indices, ib);
    if (mask) mask->indices = 1;
    return D3D_OK;
}

// Only the fixed-function pipeline exists, so there is nothing to switch.
GfxResult gfx_set_vertex_shader_none(GfxDevice* dev) { return dev ? D3D_OK : D3DERR_INVALIDCALL; }

// Viewport bounds are checked against the bound target, or against the device size when none is
// bound.
static uint32_t target_width(GfxDevice* dev) { return dev->renderTarget ? dev->renderTarget->width : dev->width; }
static uint32_t target_height(GfxDevice* dev) { return dev->renderTarget ? dev->renderTarget->height : dev->height; }

GfxResult gfx_set_viewport(GfxDevice* dev, const GfxViewport* vp) {
    if (!dev || !vp) return D3DERR_INVALIDCALL;
    // Example: on a 640x480 target, X 600 with Width 50 gives 650 > 640 and is refused. The sum is
    // widened to 64 bits so a huge Width cannot wrap to a small value, and the depth test is
    // written negated so NaN also fails.
    if (vp->Width == 0 || vp->Height == 0 || (uint64_t)vp->X + vp->Width > target_width(dev) ||
        (uint64_t)vp->Y + vp->Height > target_height(dev) || !(vp->MinZ >= 0.0f && vp->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    GfxStateMask* mask;
    state_target(dev, &mask)->viewport = *vp;
    if (mask) mask->viewport = 1;
    return D3D_OK;
}

GfxResult gfx_get_viewport(GfxDevice* dev, GfxViewport* out) {
    if (!dev || !out) return D3DERR_INVALIDCALL;
    *out = dev->state.viewport;
    return D3D_OK;
}

// ---- drawing --------------------------------------------------------------

static int vertices_for(uint32_t type, uint32_t count, uint64_t* out) {
    // Vertices read for count primitives: a triangle list of 2 reads 6, a strip or fan of 2 reads
    // 4, a line strip of 2 reads 3. The result is 64-bit so 3 times a huge count cannot wrap;
    // unknown types return 0 and the draw is refused.
    switch (type) {
    case D3DPT_POINTLIST: *out = count; return 1;
    case D3DPT_LINELIST: *out = 2ull * count; return 1;
    case D3DPT_LINESTRIP: *out = (uint64_t)count + 1; return 1;
    case D3DPT_TRIANGLELIST: *out = 3ull * count; return 1;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: *out = (uint64_t)count + 2; return 1;
    default: return 0;
    }
}

// Vertices the bound stream can deliver, 0 when it cannot be drawn from.
static uint64_t stream_vertex_count(GfxDevice* dev) {
    GfxState* s = &dev->state;
    uint32_t need = gfx_fvf_stride(s->fvf);
    // The stride may be larger than the vertex the FVF describes, but not smaller.
    if (!s->streamBuffer || need == 0 || s->streamStride < need) return 0;
    if ((s->fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return 0;  // only untransformed vertices are drawn
    uint32_t length = s->streamBuffer->buffer.length;
    // An offset at or past the end, or too little room for one vertex, gives 0. Example: length
    // 100, offset 0, vertex 20 bytes, stride 24 gives (100 - 0 - 20) / 24 + 1 = 4, the fourth
    // vertex spanning bytes 72 to 92.
    if (s->streamOffset >= length || length - s->streamOffset < need) return 0;
    // The last vertex needs only its own size, not a whole stride.
    return (uint64_t)(length - s->streamOffset - need) / s->streamStride + 1;
}

// The draw samples what its stages hold now: levels written since they were last
// sent go first.
static void send_stage_textures(GfxDevice* dev) {
    for (GfxTexture* texture : dev->state.texture)
        if (texture && texture->unsentLevels) gfx_texture_send_levels(texture);
}

static GfxResult refuse_draw(GfxDevice* dev) {
    // Refusals are counted in stats; a null device is refused before this, uncounted.
    dev->stats.refusedDraws++;
    return D3DERR_INVALIDCALL;
}

GfxResult gfx_draw_primitive(GfxDevice* dev, uint32_t primitiveType, uint32_t startVertex,
                             uint32_t primitiveCount) {
    if (!dev) return D3DERR_INVALIDCALL;
    uint64_t count;
    // The type is checked before the zero-count shortcut, so an unknown type is refused even with
    // no primitives.
    if (!vertices_for(primitiveType, primitiveCount, &count)) return refuse_draw(dev);
    // Zero primitives of a known type succeed without touching the stream, the stats or the draw
    // window.
    if (primitiveCount == 0) return D3D_OK;
    uint64_t available = stream_vertex_count(dev);
    // startVertex is widened so start plus count cannot wrap below the available count.
    if ((uint64_t)startVertex + count > available) return refuse_draw(dev);
    GfxDraw d = {primitiveType, 0, startVertex, (uint32_t)count, 0, primitiveCount};
    // Only draws that pass every check are numbered by the window; one left out still returns
    // D3D_OK and is not counted in stats.draws.
    if (!draw_in_window(dev)) return D3D_OK;
    dev->stats.draws++;
    send_stage_textures(dev);
    dev->backend->draw(dev, &d);
    return D3D_OK;
}

GfxResult gfx_draw_indexed_primitive(GfxDevice* dev, uint32_t primitiveType, int32_t baseVertexIndex,
                                     uint32_t minVertexIndex, uint32_t numVertices, uint32_t startIndex,
                                     uint32_t primitiveCount) {
    if (!dev) return D3DERR_INVALIDCALL;
    uint64_t count;
    if (!vertices_for(primitiveType, primitiveCount, &count)) return refuse_draw(dev);
    if (primitiveCount == 0) return D3D_OK;
    GfxIndexBuffer* ib = dev->state.indices;
    if (!ib) return refuse_draw(dev);
    // Indices are read as 16-bit, so a 100-byte buffer holds 50.
    uint64_t indexCount = ib->buffer.length / 2;
    if ((uint64_t)startIndex + count > indexCount) return refuse_draw(dev);
    uint64_t available = stream_vertex_count(dev);
    if (available == 0) return refuse_draw(dev);
    // Every index the draw reads must land on a vertex of the stream.
    uint32_t lo = ib->minIndex, hi = ib->maxIndex;
    int64_t base = baseVertexIndex;
    // Example: base -2 with lo 1 gives -1 and fails the quick test; if the scan finds only indices
    // 2 to 9, the draw passes when the stream holds at least 8 vertices. The sums are done in 64
    // bits so a negative base cannot wrap.
    if (base + lo < 0 || (uint64_t)(base + hi) >= available) {
        const uint16_t* idx = (const uint16_t*)ib->buffer.data + startIndex;
        lo = 0xFFFF;
        hi = 0;
        for (uint64_t i = 0; i < count; i++) {
            if (idx[i] < lo) lo = idx[i];
            if (idx[i] > hi) hi = idx[i];
        }
        if (base + lo < 0 || (uint64_t)(base + hi) >= available) return refuse_draw(dev);
    }
    GfxDraw d = {primitiveType, 1, startIndex, (uint32_t)count, baseVertexIndex, primitiveCount};
    if (!draw_in_window(dev)) return D3D_OK;
    dev->stats.draws++;
    send_stage_textures(dev);
    dev->backend->draw(dev, &d);
    return D3D_OK;
}

GfxResult gfx_clear(GfxDevice* dev, uint32_t flags, GfxColor color, float z, uint32_t stencil) {
    // flags must be nonzero and contain only target, z-buffer and stencil bits; z outside 0 to 1,
    // or NaN, is refused only when the z-buffer is cleared.
    if (!dev || flags == 0 || (flags & ~(uint32_t)(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
    // Clears go straight to the backend, whether or not a scene is begun or a draw window is open.
    dev->backend->clear(dev, flags, color, z, stencil);
    return D3D_OK;
}

GfxResult gfx_begin_scene(GfxDevice* dev) {
    // Only nesting is checked; draws and clears do not look at inScene.
    if (!dev || dev->inScene) return D3DERR_INVALIDCALL;
    dev->inScene = 1;
    return D3D_OK;
}

GfxResult gfx_end_scene(GfxDevice* dev) {
    if (!dev || !dev->inScene) return D3DERR_INVALIDCALL;
    dev->inScene = 0;
    return D3D_OK;
}

GfxResult gfx_present(GfxDevice* dev) {
    if (!dev) return D3DERR_INVALIDCALL;
    // A loss set with gfx_device_set_lost is reported first; otherwise a presenter that has
    // is_lost is asked on each Present. While lost, nothing reaches the backend.
    int lost = dev->lost;
    if (!lost && dev->hasPresenter && dev->presenter.is_lost) lost = dev->presenter.is_lost(dev->presenter.user);
    if (lost) return D3DERR_DEVICELOST;
    dev->backend->present(dev);
    return D3D_OK;
}

GfxResult gfx_get_render_target(GfxDevice* dev, uint32_t index, GfxSurface** out) {
    // Only target 0 exists; null renderTarget, after gfx_device_unbind_all, is refused.
    if (!dev || !out || index != 0) return D3DERR_INVALIDCALL;
    *out = dev->renderTarget;
    if (!*out) return D3DERR_INVALIDCALL;
    gfx_add_ref(*out);
    return D3D_OK;
}

GfxResult gfx_set_render_target(GfxDevice* dev, uint32_t index, GfxSurface* surface) {
    // Only render-target surfaces of this device are taken; null is refused, so a target stays
    // bound.
    if (!dev || index != 0 || !surface || surface->device != dev) return D3DERR_INVALIDCALL;
    if (!(surface->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // The viewport reset that follows writes the device state directly, even while a block
    // records, and is not recorded.
    GFX_BIND(dev->renderTarget, surface);
    // The viewport always follows the new target.
    dev->state.viewport = {0, 0, surface->width, surface->height, 0.0f, 1.0f};
    return D3D_OK;
}

// ---- state blocks --------------------------------------------------------

static GfxStateBlock* state_block_new(GfxDevice* dev) {
    // A refusal by gfx_resource_allowed comes back from the callers as E_OUTOFMEMORY, just like a
    // failed calloc.
    if (!gfx_resource_allowed()) return NULL;
    GfxStateBlock* sb = (GfxStateBlock*)calloc(1, sizeof(GfxStateBlock));
    if (!sb) return NULL;
    gfx_object_init(sb, GFX_KIND_STATE_BLOCK, dev);
    return sb;
}

GfxResult gfx_begin_state_block(GfxDevice* dev) {
    // Blocks do not nest: Begin while recording is refused.
    if (!dev || dev->recording) return D3DERR_INVALIDCALL;
    GfxStateBlock* sb = state_block_new(dev);
    if (!sb) return E_OUTOFMEMORY;
    dev->recording = sb;
    return D3D_OK;
}

GfxResult gfx_end_state_block(GfxDevice* dev, GfxStateBlock** out) {
    // The reference the device held passes to the caller, who releases it; the device records
    // nothing more afterwards.
    if (!dev || !out || !dev->recording) return D3DERR_INVALIDCALL;
    *out = dev->recording;
    dev->recording = NULL;
    return D3D_OK;
}

GfxResult gfx_create_state_block(GfxDevice* dev, uint32_t type, GfxStateBlock** out) {
    // Only D3DSBT_ALL is made, and not while recording, since capture reads the device state.
    if (!dev || !out || type != D3DSBT_ALL || dev->recording) return D3DERR_INVALIDCALL;
    GfxStateBlock* sb = state_block_new(dev);
    if (!sb) return E_OUTOFMEMORY;
    // With every mask bit set, capture copies and apply writes every item.
    gfx_state_mask_all(&sb->mask);
    gfx_state_block_capture(sb);
    *out = sb;
    return D3D_OK;
}

GfxResult gfx_state_block_capture(GfxStateBlock* sb) {
    if (!sb) return D3DERR_INVALIDCALL;
    GfxDevice* dev = sb->device;
    // Refused while any block records on this device; otherwise only masked items are copied,
    // textures and buffers through GFX_BIND so the block holds them.
    if (dev->recording) return D3DERR_INVALIDCALL;
    const GfxState* from = &dev->state;
    GfxState* to = &sb->state;
    const GfxStateMask* m = &sb->mask;
    for (int i = 0; i < GFX_RENDER_STATE_COUNT; i++)
        if (m->renderState[i]) to->renderState[i] = from->renderState[i];
    for (int st = 0; st < GFX_STAGE_COUNT; st++) {
        for (int t = 0; t < GFX_STAGE_STATE_COUNT; t++)
            if (m->stageState[st][t]) to->stageState[st][t] = from->stageState[st][t];
        for (int t = 0; t < GFX_SAMPLER_STATE_COUNT; t++)
            if (m->samplerState[st][t]) to->samplerState[st][t] = from->samplerState[st][t];
        if (m->texture[st]) GFX_BIND(to->texture[st], from->texture[st]);
    }
    for (int i = 0; i < GFX_XF_COUNT; i++)
        if (m->transform[i]) memcpy(to->transform[i], from->transform[i], sizeof(to->transform[i]));
    for (int i = 0; i < GFX_LIGHT_COUNT; i++) {
        if (m->light[i]) to->light[i] = from->light[i];
        if (m->lightEnable[i]) to->lightEnabled[i] = from->lightEnabled[i];
    }
    if (m->material) to->material = from->material;
    if (m->fvf) to->fvf = from->fvf;
    if (m->stream) {
        GFX_BIND(to->streamBuffer, from->streamBuffer);
        to->streamOffset = from->streamOffset;
        to->streamStride = from->streamStride;
    }
    if (m->indices) GFX_BIND(to->indices, from->indices);
    if (m->viewport) to->viewport = from->viewport;
    return D3D_OK;
}

GfxResult gfx_state_block_apply(GfxStateBlock* sb) {
    if (!sb) return D3DERR_INVALIDCALL;
    GfxDevice* dev = sb->device;
    const GfxState* s = &sb->state;
    const GfxStateMask* m = &sb->mask;
    // Through the setters, so that applying while recording is recorded.
    for (uint32_t i = 0; i < GFX_RENDER_STATE_COUNT; i++)
        if (m->renderState[i]) gfx_set_render_state(dev, i, s->renderState[i]);
    for (uint32_t st = 0; st < GFX_STAGE_COUNT; st++) {
        for (uint32_t t = 0; t < GFX_STAGE_STATE_COUNT; t++)
            if (m->stageState[st][t]) gfx_set_texture_stage_state(dev, st, t, s->stageState[st][t]);
        for (uint32_t t = 0; t < GFX_SAMPLER_STATE_COUNT; t++)
            if (m->samplerState[st][t]) gfx_set_sampler_state(dev, st, t, s->samplerState[st][t]);
        if (m->texture[st]) gfx_set_texture(dev, st, s->texture[st]);
    }
    // The index is the transform slot, so this list follows slot order back to the types
    // gfx_set_transform takes.
    static const uint32_t types[GFX_XF_COUNT] = {D3DTS_WORLD,    D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_TEXTURE0,
                                                 D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3,   D3DTS_TEXTURE4,
                                                 D3DTS_TEXTURE5, D3DTS_TEXTURE6, D3DTS_TEXTURE7};
    for (int i = 0; i < GFX_XF_COUNT; i++)
        if (m->transform[i]) gfx_set_transform(dev, types[i], s->transform[i]);
    for (uint32_t i = 0; i < GFX_LIGHT_COUNT; i++) {
        if (m->light[i]) gfx_set_light(dev, i, &s->light[i]);
        if (m->lightEnable[i]) gfx_light_enable(dev, i, s->lightEnabled[i]);
    }
    if (m->material) gfx_set_material(dev, &s->material);
    if (m->fvf) gfx_set_fvf(dev, s->fvf);
    if (m->stream) gfx_set_stream_source(dev, 0, s->streamBuffer, s->streamOffset, s->streamStride);
    if (m->indices) gfx_set_indices(dev, s->indices);
    // The viewport is written directly rather than through gfx_set_viewport, so it is restored
    // even when it no longer fits the bound target.
    if (m->viewport) {
        GfxStateMask* mask;
        state_target(dev, &mask)->viewport = s->viewport;
        if (mask) mask->viewport = 1;
    }
    return D3D_OK;
}
