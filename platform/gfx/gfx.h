// The graphics device: a Direct3D-9-style fixed-function device drawn with
// OpenGL 3.3 core (or with a null backend that only records draws).
//
// Usage:
//   GfxDevice* dev = NULL;
//   gfx_device_create_offscreen(640, 480, D3DFMT_X8R8G8B8, &dev);   // or _on_current_context
//   GfxTexture* tex = NULL;
//   gfx_create_texture(dev, 64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
//   GfxLockedRect lr; gfx_texture_lock_rect(tex, 0, &lr);  // bytes B,G,R,A, top row first
//   ... fill lr.pBits row by row (lr.Pitch bytes apart) ...; gfx_texture_unlock_rect(tex, 0);
//   gfx_set_render_state(dev, D3DRS_LIGHTING, FALSE);
//   gfx_set_texture(dev, 0, tex);
//   gfx_set_fvf(dev, D3DFVF_XYZ | D3DFVF_TEX1);
//   gfx_set_stream_source(dev, 0, vb, 0, 20);
//   gfx_clear(dev, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
//   gfx_begin_scene(dev); gfx_draw_primitive(dev, D3DPT_TRIANGLEFAN, 0, 2); gfx_end_scene(dev);
//   gfx_present(dev);                                         // D3DERR_DEVICELOST when lost
//   gfx_release(tex); gfx_release(dev);                       // every reference exactly once
//
// Matrices are sixteen floats, row-major, for row vectors (translation in
// m[12..14]). Results are HRESULT-style: test them with gfx_failed. Objects
// are reference counted; a reference the device hands out (surfaces from
// gfx_texture_get_surface_level or gfx_get_render_target, state blocks) is the
// caller's to release. Bindings held by the device or by state blocks keep an
// object alive without showing in its reference count, as on Direct3D 9.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/gfx/gfx_types.h"

struct GfxDevice;

// Every device object begins with this header.
struct GfxObject {
    uint32_t kind;
    uint32_t refs;   // references handed out (AddRef/Release)
    uint32_t holds;  // bindings inside the device and state blocks
    GfxDevice* device;
};

struct GfxTexture;
struct GfxSurface;
struct GfxVertexBuffer;
struct GfxIndexBuffer;
struct GfxStateBlock;

inline bool gfx_failed(GfxResult r) { return r < 0; }

uint32_t gfx_add_ref(GfxObject* object);
uint32_t gfx_release(GfxObject* object);  // remaining references; 0 for null
// The object records stay private; every one of them begins with GfxObject.
#define GFX_OBJECT_CALLS(Type)                                                              \
    inline uint32_t gfx_add_ref(Type* o) { return gfx_add_ref(reinterpret_cast<GfxObject*>(o)); } \
    inline uint32_t gfx_release(Type* o) { return gfx_release(reinterpret_cast<GfxObject*>(o)); }
GFX_OBJECT_CALLS(GfxDevice)
GFX_OBJECT_CALLS(GfxTexture)
GFX_OBJECT_CALLS(GfxSurface)
GFX_OBJECT_CALLS(GfxVertexBuffer)
GFX_OBJECT_CALLS(GfxIndexBuffer)
GFX_OBJECT_CALLS(GfxStateBlock)
#undef GFX_OBJECT_CALLS
int gfx_live_object_count(void);          // device objects alive in the process
// Device objects made so far in the process, whether or not still alive: a run of
// calls that leaves it unchanged created nothing (level surfaces and the back
// buffer live inside their owners and are never made on their own).
uint64_t gfx_made_object_count(void);

// Fault injection for tests of the callers' failure paths: after `successes` more
// resources have been made (textures, buffers, state blocks, level surfaces handed
// out), every further one fails with E_OUTOFMEMORY as if memory had run out.
// A negative value turns it off (the default).
void gfx_debug_fail_resources_after(int successes);

// Device creation. The offscreen device owns its own surfaceless EGL context
// (Mesa's llvmpipe here); the other draws on the GL 3.3 core context that is
// current on the calling thread and presents through the presenter.
GfxResult gfx_device_create_offscreen(int width, int height, uint32_t backBufferFormat, GfxDevice** out);
GfxResult gfx_device_create_on_current_context(int width, int height, uint32_t backBufferFormat,
                                               const GfxPresenter* presenter, GfxDevice** out);
// No GL at all: draws are checked and recorded, clears fill the targets' memory.
GfxResult gfx_device_create_null(int width, int height, uint32_t backBufferFormat, GfxDevice** out);

// Higher resolution on request. The caller keeps speaking width x height: viewports,
// pretransformed coordinates (with their half-pixel shift), the back buffer's
// description and gfx_surface_read_pixels on it (box-filtered down) all stay in
// those units, while the device draws the back buffer and its depth buffer at
// `scale` (1 to 4) times that size, multisampled with `samples` (1: none; 2, 4 or 8,
// lowered to what the driver offers). Render targets the caller creates keep their
// sizes. Scale 1 with 1 sample is the plain device, pixel for pixel.
GfxResult gfx_device_create_offscreen_scaled(int width, int height, uint32_t backBufferFormat, int scale,
                                             int samples, GfxDevice** out);
GfxResult gfx_device_create_on_current_context_scaled(int width, int height, uint32_t backBufferFormat,
                                                      int scale, int samples, const GfxPresenter* presenter,
                                                      GfxDevice** out);
// The scale and the samples per pixel the device draws with.
void gfx_device_get_render_scale(GfxDevice* dev, int* scale, int* samples);
// The back buffer as drawn, width*scale x height*scale pixels B,G,R,A, top row first,
// rows `pitchBytes` apart (at least 4 * width * scale), multisampling resolved.
GfxResult gfx_device_read_frame(GfxDevice* dev, uint8_t* bgra, uint32_t pitchBytes);
void gfx_device_set_lost(GfxDevice* dev, int lost);  // Present reports the loss while set
void gfx_device_get_stats(GfxDevice* dev, GfxStats* out);
// For measurements: while on, every draw waits for the count of pixels it wrote
// (stats.samplesPassed; the GL backend only). Slows drawing; off by default.
void gfx_device_count_samples(GfxDevice* dev, int on);
// Draws in slices, for making the programs and resources of a frame a piece at a time
// between the frames the viewer sees. While a window is open the device numbers the
// draws it is handed from 0: it leaves out those before `skip`, makes the next one
// whatever that costs, and makes more only while less than `budgetUsec` has passed
// since that one began; the rest are left out too. A draw left out changes nothing
// (states, clears and locks still do). Closing tells how many draws were handed and
// how many made; the next slice skips those made so far.
void gfx_device_open_draw_window(GfxDevice* dev, uint32_t skip, uint32_t budgetUsec);
void gfx_device_close_draw_window(GfxDevice* dev, uint32_t* handed, uint32_t* made);
GfxResult gfx_evict_managed_resources(GfxDevice* dev);

// State.
GfxResult gfx_set_render_state(GfxDevice* dev, uint32_t state, uint32_t value);
GfxResult gfx_get_render_state(GfxDevice* dev, uint32_t state, uint32_t* value);
GfxResult gfx_set_texture_stage_state(GfxDevice* dev, uint32_t stage, uint32_t type, uint32_t value);
GfxResult gfx_get_texture_stage_state(GfxDevice* dev, uint32_t stage, uint32_t type, uint32_t* value);
GfxResult gfx_set_sampler_state(GfxDevice* dev, uint32_t sampler, uint32_t type, uint32_t value);
GfxResult gfx_get_sampler_state(GfxDevice* dev, uint32_t sampler, uint32_t type, uint32_t* value);
GfxResult gfx_set_transform(GfxDevice* dev, uint32_t transformType, const float m[16]);
GfxResult gfx_get_transform(GfxDevice* dev, uint32_t transformType, float out[16]);
GfxResult gfx_set_light(GfxDevice* dev, uint32_t index, const GfxLight* light);
GfxResult gfx_get_light(GfxDevice* dev, uint32_t index, GfxLight* out);
GfxResult gfx_light_enable(GfxDevice* dev, uint32_t index, BOOL enable);
GfxResult gfx_set_material(GfxDevice* dev, const GfxMaterial* material);
GfxResult gfx_get_material(GfxDevice* dev, GfxMaterial* out);
GfxResult gfx_set_texture(GfxDevice* dev, uint32_t stage, GfxTexture* texture);
GfxResult gfx_get_texture(GfxDevice* dev, uint32_t stage, GfxTexture** out);  // AddRefs
GfxResult gfx_set_fvf(GfxDevice* dev, uint32_t fvf);
GfxResult gfx_set_stream_source(GfxDevice* dev, uint32_t stream, GfxVertexBuffer* vb, uint32_t offsetBytes,
                                uint32_t stride);
GfxResult gfx_set_indices(GfxDevice* dev, GfxIndexBuffer* ib);
GfxResult gfx_set_vertex_shader_none(GfxDevice* dev);
GfxResult gfx_set_viewport(GfxDevice* dev, const GfxViewport* vp);
GfxResult gfx_get_viewport(GfxDevice* dev, GfxViewport* out);

// Drawing.
GfxResult gfx_draw_primitive(GfxDevice* dev, uint32_t primitiveType, uint32_t startVertex,
                             uint32_t primitiveCount);
GfxResult gfx_draw_indexed_primitive(GfxDevice* dev, uint32_t primitiveType, int32_t baseVertexIndex,
                                     uint32_t minVertexIndex, uint32_t numVertices, uint32_t startIndex,
                                     uint32_t primitiveCount);
GfxResult gfx_clear(GfxDevice* dev, uint32_t flags, GfxColor color, float z, uint32_t stencil);
GfxResult gfx_begin_scene(GfxDevice* dev);
GfxResult gfx_end_scene(GfxDevice* dev);
GfxResult gfx_present(GfxDevice* dev);
GfxResult gfx_get_render_target(GfxDevice* dev, uint32_t index, GfxSurface** out);  // AddRefs
GfxResult gfx_set_render_target(GfxDevice* dev, uint32_t index, GfxSurface* surface);

// Textures and surfaces.
GfxResult gfx_create_texture(GfxDevice* dev, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             uint32_t format, uint32_t pool, GfxTexture** out);
GfxResult gfx_texture_get_surface_level(GfxTexture* tex, uint32_t level, GfxSurface** out);  // AddRefs
uint32_t gfx_texture_get_level_count(GfxTexture* tex);
GfxResult gfx_texture_get_level_desc(GfxTexture* tex, uint32_t level, GfxSurfaceDesc* out);
// Pixels in the format's memory layout: A8R8G8B8/X8R8G8B8 bytes B,G,R,A per
// texel; R5G6B5/X1R5G5B5 16-bit little-endian; L8 one byte; top row first.
GfxResult gfx_texture_lock_rect(GfxTexture* tex, uint32_t level, GfxLockedRect* out);
GfxResult gfx_texture_unlock_rect(GfxTexture* tex, uint32_t level);
// An AUTOGENMIPMAP texture's smaller levels made from level 0 now, rather than when
// it is next sampled after a change (no effect on other textures).
GfxResult gfx_texture_generate_mip_sub_levels(GfxTexture* tex);
GfxResult gfx_surface_get_desc(GfxSurface* surface, GfxSurfaceDesc* out);
// Any render target, the back buffer included: width*height*4 bytes B,G,R,A,
// top row first; formats without alpha read alpha 255.
GfxResult gfx_surface_read_pixels(GfxSurface* surface, uint8_t* bgra);

// Vertex and index buffers. Lock(0, 0) gives the whole buffer. On a buffer made
// with D3DUSAGE_DYNAMIC, D3DLOCK_DISCARD gives the buffer new storage (draws made
// before keep what they read; what the lock did not write is undefined after it)
// and D3DLOCK_NOOVERWRITE promises not to touch what earlier draws read (the rest
// of the buffer stays as it was); only the locked range is sent at unlock.
GfxResult gfx_create_vertex_buffer(GfxDevice* dev, uint32_t lengthBytes, uint32_t usage, uint32_t fvf,
                                   uint32_t pool, GfxVertexBuffer** out);
GfxResult gfx_vertex_buffer_lock(GfxVertexBuffer* vb, uint32_t offset, uint32_t size, void** data,
                                 uint32_t flags);
GfxResult gfx_vertex_buffer_unlock(GfxVertexBuffer* vb);
GfxResult gfx_create_index_buffer(GfxDevice* dev, uint32_t lengthBytes, uint32_t usage, uint32_t format,
                                  uint32_t pool, GfxIndexBuffer** out);
GfxResult gfx_index_buffer_lock(GfxIndexBuffer* ib, uint32_t offset, uint32_t size, void** data,
                                uint32_t flags);
GfxResult gfx_index_buffer_unlock(GfxIndexBuffer* ib);

// State blocks. A recorded block keeps only what was set between Begin and
// End (recorded, not applied); an ALL block holds everything; Apply writes the
// kept items back; Capture refreshes them from the device.
GfxResult gfx_begin_state_block(GfxDevice* dev);
GfxResult gfx_end_state_block(GfxDevice* dev, GfxStateBlock** out);
GfxResult gfx_create_state_block(GfxDevice* dev, uint32_t type, GfxStateBlock** out);
GfxResult gfx_state_block_capture(GfxStateBlock* sb);
GfxResult gfx_state_block_apply(GfxStateBlock* sb);
