// Placeholder until the device lands: every call fails.
#include "platform/gfx/gfx.h"

// Reference counting does nothing here and reports a count of 0, because nothing can be created
// for it to count.
uint32_t gfx_add_ref(GfxObject*) { return 0; }
uint32_t gfx_release(GfxObject*) { return 0; }
// Always 0, because no object ever becomes live through these functions.
int gfx_live_object_count(void) { return 0; }
// Each device constructor returns D3DERR_INVALIDCALL without writing *out, so callers must check
// the result before reading it.
GfxResult gfx_device_create_offscreen(int width, int height, uint32_t backBufferFormat, GfxDevice** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_device_create_on_current_context(int width, int height, uint32_t backBufferFormat,
                                               const GfxPresenter* presenter, GfxDevice** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_device_create_null(int width, int height, uint32_t backBufferFormat, GfxDevice** out) { return D3DERR_INVALIDCALL; }
// The void calls change nothing. gfx_device_get_stats leaves *out exactly as the caller passed it.
void gfx_device_set_lost(GfxDevice* dev, int lost) {  }
void gfx_device_get_stats(GfxDevice* dev, GfxStats* out) {  }
// Eviction fails like every other call that returns a GfxResult.
GfxResult gfx_evict_managed_resources(GfxDevice* dev) { return D3DERR_INVALIDCALL; }
// Each state getter and setter fails, and the getters never write their output, whatever stage,
// type or value is passed.
GfxResult gfx_set_render_state(GfxDevice* dev, uint32_t state, uint32_t value) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_render_state(GfxDevice* dev, uint32_t state, uint32_t* value) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_texture_stage_state(GfxDevice* dev, uint32_t stage, uint32_t type, uint32_t value) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_texture_stage_state(GfxDevice* dev, uint32_t stage, uint32_t type, uint32_t* value) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_sampler_state(GfxDevice* dev, uint32_t sampler, uint32_t type, uint32_t value) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_sampler_state(GfxDevice* dev, uint32_t sampler, uint32_t type, uint32_t* value) { return D3DERR_INVALIDCALL; }
// Transform calls fail before any slot lookup, so even valid transform types are refused.
GfxResult gfx_set_transform(GfxDevice* dev, uint32_t transformType, const float m[16]) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_transform(GfxDevice* dev, uint32_t transformType, float out[16]) { return D3DERR_INVALIDCALL; }
// Light and material calls fail, and their out parameters are left untouched.
GfxResult gfx_set_light(GfxDevice* dev, uint32_t index, const GfxLight* light) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_light(GfxDevice* dev, uint32_t index, GfxLight* out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_light_enable(GfxDevice* dev, uint32_t index, BOOL enable) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_material(GfxDevice* dev, const GfxMaterial* material) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_material(GfxDevice* dev, GfxMaterial* out) { return D3DERR_INVALIDCALL; }
// Binding calls fail without holding or dropping any reference on the texture, buffer or index
// buffer given.
GfxResult gfx_set_texture(GfxDevice* dev, uint32_t stage, GfxTexture* texture) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_texture(GfxDevice* dev, uint32_t stage, GfxTexture** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_fvf(GfxDevice* dev, uint32_t fvf) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_stream_source(GfxDevice* dev, uint32_t stream, GfxVertexBuffer* vb, uint32_t offsetBytes,
                                uint32_t stride) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_indices(GfxDevice* dev, GfxIndexBuffer* ib) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_vertex_shader_none(GfxDevice* dev) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_viewport(GfxDevice* dev, const GfxViewport* vp) { return D3DERR_INVALIDCALL; }
GfxResult gfx_get_viewport(GfxDevice* dev, GfxViewport* out) { return D3DERR_INVALIDCALL; }
// Both draw calls fail whatever the primitive type and counts are.
GfxResult gfx_draw_primitive(GfxDevice* dev, uint32_t primitiveType, uint32_t startVertex,
                             uint32_t primitiveCount) { return D3DERR_INVALIDCALL; }
GfxResult gfx_draw_indexed_primitive(GfxDevice* dev, uint32_t primitiveType, int32_t baseVertexIndex,
                                     uint32_t minVertexIndex, uint32_t numVertices, uint32_t startIndex,
                                     uint32_t primitiveCount) { return D3DERR_INVALIDCALL; }
// Clearing, scene bracketing and presenting all fail, so no frame is ever shown.
GfxResult gfx_clear(GfxDevice* dev, uint32_t flags, GfxColor color, float z, uint32_t stencil) { return D3DERR_INVALIDCALL; }
GfxResult gfx_begin_scene(GfxDevice* dev) { return D3DERR_INVALIDCALL; }
GfxResult gfx_end_scene(GfxDevice* dev) { return D3DERR_INVALIDCALL; }
GfxResult gfx_present(GfxDevice* dev) { return D3DERR_INVALIDCALL; }
// Neither render-target call reads or writes a surface.
GfxResult gfx_get_render_target(GfxDevice* dev, uint32_t index, GfxSurface** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_set_render_target(GfxDevice* dev, uint32_t index, GfxSurface* surface) { return D3DERR_INVALIDCALL; }
// Every resource call fails before checking its arguments, and no output pointer is written, not
// even set to null.
GfxResult gfx_create_texture(GfxDevice* dev, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             uint32_t format, uint32_t pool, GfxTexture** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_texture_get_surface_level(GfxTexture* tex, uint32_t level, GfxSurface** out) { return D3DERR_INVALIDCALL; }
// Returns 0 levels for any texture, the same answer a null texture would get.
uint32_t gfx_texture_get_level_count(GfxTexture* tex) { return 0; }
GfxResult gfx_texture_get_level_desc(GfxTexture* tex, uint32_t level, GfxSurfaceDesc* out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_texture_lock_rect(GfxTexture* tex, uint32_t level, GfxLockedRect* out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_texture_unlock_rect(GfxTexture* tex, uint32_t level) { return D3DERR_INVALIDCALL; }
GfxResult gfx_surface_get_desc(GfxSurface* surface, GfxSurfaceDesc* out) { return D3DERR_INVALIDCALL; }
// No pixels are written to bgra.
GfxResult gfx_surface_read_pixels(GfxSurface* surface, uint8_t* bgra) { return D3DERR_INVALIDCALL; }
GfxResult gfx_create_vertex_buffer(GfxDevice* dev, uint32_t lengthBytes, uint32_t usage, uint32_t fvf,
                                   uint32_t pool, GfxVertexBuffer** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_vertex_buffer_lock(GfxVertexBuffer* vb, uint32_t offset, uint32_t size, void** data,
                                 uint32_t flags) { return D3DERR_INVALIDCALL; }
// The unlock calls fail even right after a lock, because no lock can ever succeed.
GfxResult gfx_vertex_buffer_unlock(GfxVertexBuffer* vb) { return D3DERR_INVALIDCALL; }
GfxResult gfx_create_index_buffer(GfxDevice* dev, uint32_t lengthBytes, uint32_t usage, uint32_t format,
                                  uint32_t pool, GfxIndexBuffer** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_index_buffer_lock(GfxIndexBuffer* ib, uint32_t offset, uint32_t size, void** data,
                                uint32_t flags) { return D3DERR_INVALIDCALL; }
GfxResult gfx_index_buffer_unlock(GfxIndexBuffer* ib) { return D3DERR_INVALIDCALL; }
// State-block recording, creation, capture and apply all fail, and no block is ever handed out.
GfxResult gfx_begin_state_block(GfxDevice* dev) { return D3DERR_INVALIDCALL; }
GfxResult gfx_end_state_block(GfxDevice* dev, GfxStateBlock** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_create_state_block(GfxDevice* dev, uint32_t type, GfxStateBlock** out) { return D3DERR_INVALIDCALL; }
GfxResult gfx_state_block_capture(GfxStateBlock* sb) { return D3DERR_INVALIDCALL; }
GfxResult gfx_state_block_apply(GfxStateBlock* sb) { return D3DERR_INVALIDCALL; }
