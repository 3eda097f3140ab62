// Private records of the graphics device, shared by the device layer and its
// two backends (OpenGL, null).
#pragma once

#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_state.h"

enum GfxKind : uint32_t {
    GFX_KIND_DEVICE = 1,
    GFX_KIND_TEXTURE,
    GFX_KIND_SURFACE,
    GFX_KIND_VERTEX_BUFFER,
    GFX_KIND_INDEX_BUFFER,
    GFX_KIND_STATE_BLOCK,
};

#define GFX_MAX_LEVELS 14
#define GFX_MAX_TEXTURE_SIZE 8192

// A texture level or the back buffer. Level surfaces live inside their texture
// and keep it alive while anyone references or binds them.
struct GfxSurface : GfxObject {
    GfxTexture* texture;  // null for the back buffer
    uint32_t level;
    uint32_t width, height, format, usage, pool;
    uint32_t glFramebuffer;  // render targets only, made on first use
    uint32_t glColor;        // the back buffer's own colour texture
    uint8_t* pixels;         // null backend: render target memory, B,G,R,A
};

struct GfxTexture : GfxObject {
    uint32_t width, height, levels, usage, format, pool;
    // Lockable textures: memory copy per level. Where the backend can read a level
    // back, the copy only lives until the backend has it (see gfx_texture_keeps_copy).
    uint8_t* levelData[GFX_MAX_LEVELS];
    uint32_t lockedLevels;               // bit per level
    // Bit per level whose newest texels are only in levelData: as with Direct3D's
    // managed textures, they go to the backend when a draw first samples them, so
    // making and filling a texture costs no upload until it is used.
    uint32_t unsentLevels;
    uint32_t glTexture;
    uint32_t glLevelsMade;  // bit per level whose storage the GL backend has made
    // An AUTOGENMIPMAP render target drawn into since its smaller levels were
    // last made: they are rebuilt when it is next sampled, as Direct3D does.
    int levelsStale;
    GfxSurface surface[GFX_MAX_LEVELS];
};

struct GfxBufferData {
    uint8_t* data;
    uint32_t length, usage, pool;
    int locked;
    uint32_t lockOffset, lockSize;
    uint32_t lockFlags;  // D3DLOCK_DISCARD / NOOVERWRITE, dynamic buffers only
    uint32_t glBuffer;
};

struct GfxVertexBuffer : GfxObject {
    GfxBufferData buffer;
    uint32_t fvf;
};

struct GfxIndexBuffer : GfxObject {
    GfxBufferData buffer;
    uint32_t format;
    uint16_t minIndex, maxIndex;  // over the whole buffer, refreshed at unlock
};

struct GfxStateBlock : GfxObject {
    GfxState state;
    GfxStateMask mask;
};

// One draw after checking, in terms the backends share.
struct GfxDraw {
    uint32_t primitiveType;
    int indexed;
    uint32_t first;        // first vertex, or first index
    uint32_t elementCount; // vertices or indices read
    int32_t baseVertex;
    uint32_t primitiveCount;
};

struct GfxBackend {
    void (*destroy)(GfxDevice* dev);
    GfxResult (*texture_create)(GfxDevice* dev, GfxTexture* tex);
    void (*texture_destroy)(GfxDevice* dev, GfxTexture* tex);
    void (*texture_upload)(GfxDevice* dev, GfxTexture* tex, uint32_t level);
    GfxResult (*buffer_create)(GfxDevice* dev, GfxBufferData* buf, int indices);
    void (*buffer_destroy)(GfxDevice* dev, GfxBufferData* buf);
    void (*buffer_upload)(GfxDevice* dev, GfxBufferData* buf, int indices, uint32_t offset, uint32_t size);
    void (*surface_destroy)(GfxDevice* dev, GfxSurface* surface);
    void (*clear)(GfxDevice* dev, uint32_t flags, GfxColor color, float z, uint32_t stencil);
    void (*draw)(GfxDevice* dev, const GfxDraw* draw);
    GfxResult (*read_pixels)(GfxDevice* dev, GfxSurface* surface, uint8_t* bgra);
    void (*present)(GfxDevice* dev);
    // Reads one level back in the texture's own format, tightly packed; null when
    // the backend holds no texels of its own (the memory copy is then the texture).
    GfxResult (*texture_download)(GfxDevice* dev, GfxTexture* tex, uint32_t level, uint8_t* out);
    // The back buffer at its drawn size (width and height times renderScale), rows
    // pitchBytes apart.
    GfxResult (*read_frame)(GfxDevice* dev, uint8_t* bgra, uint32_t pitchBytes);
    // Rebuilds the smaller levels of an AUTOGENMIPMAP texture from level 0 now.
    void (*generate_levels)(GfxDevice* dev, GfxTexture* tex);
};

struct GfxDevice : GfxObject {
    const GfxBackend* backend;
    void* backendData;
    uint32_t width, height, backBufferFormat;
    uint32_t renderScale;  // the back buffer is drawn at width x height times this
    uint32_t samples;      // per back-buffer pixel; 1 without multisampling
    GfxState state;
    GfxStateBlock* recording;
    GfxSurface backBuffer;
    GfxSurface* renderTarget;
    GfxPresenter presenter;
    int hasPresenter;
    int lost;
    int inScene;
    int countSamples;  // the backend counts the pixels each draw writes
    struct {
        int open;
        uint32_t skip, budgetUsec;
        uint32_t handed, made;
        int64_t firstUsec;  // when the first draw made in the window began
    } drawWindow;
    GfxStats stats;
};

// Device creation shared by the backends: sets the defaults and the back buffer.
GfxResult gfx_device_create_with(const GfxBackend* backend, void* backendData, int width, int height,
                                 uint32_t format, GfxDevice** out);
bool gfx_format_has_alpha(uint32_t format);
uint32_t gfx_format_bytes(uint32_t format);  // bytes per texel, 0 if unsupported
// Whether a lockable texture holds its memory copy between locks.
bool gfx_texture_keeps_copy(const GfxTexture* tex);
// Hands the backend the levels written since it last had them (unlocked ones only).
void gfx_texture_send_levels(GfxTexture* tex);
// count texels of a lockable format as R,G,B,A bytes (a missing alpha reads 255).
void gfx_texels_to_rgba(uint32_t format, const uint8_t* src, size_t count, uint8_t* rgba);

extern const GfxBackend gfx_null_backend;
