// The process-wide texture table: every texture of the show, addressed by a
// small integer handle in order of entry.
//
//   int32_t title = texture_load(device, "title.png", 1);    // 640x480, one level
//   int32_t sprite = texture_load(device, "hjertepartikkel.png", 0);  // pow2, mip chain
//   int32_t target = texture_register(device, "rendertexture.jpg", renderTargetTexture);
//   texture_bind(device, 0, title);   // texture on stage 0, colour and alpha modulate
//   texture_bind(device, 1, -1);      // stage 1 off
//   ...
//   texture_release_all();           // at shutdown: every texture released once
//
// A name is entered once: asking again for a name already present returns its
// handle, whatever the file or texture behind the second request. Names are
// compared byte for byte, so "A.png" and "a.png" are two entries. -1 is "no
// texture" and every failure; a failed load enters nothing.
#pragma once

#include <stdint.h>

#include "platform/gfx/gfx.h"

struct TextureEntry {
    GfxTexture* texture;  // one reference, owned by the table
    char* name;           // the table's own copy
};

struct TextureTable {
    TextureEntry* entries;  // null until the first entry is made
    int32_t capacity;       // 16 at first, doubled whenever count reaches it
    int32_t count;
};

// Loads a picture file through asset_load and decodes it into a texture.
// fullScreenPicture != 0: scaled to a 640x480 single-level texture in the
// default pool; otherwise the picture's size rounded up to powers of two with
// a full mip chain, managed pool. Format A8R8G8B8 for pictures with alpha,
// X8R8G8B8 for the rest. Returns the handle, or -1 for an empty name, a file
// that is not found or does not decode.
int32_t texture_load(GfxDevice* device, const char* name, int32_t fullScreenPicture);

struct TexturePrepared;
// texture_load for a picture already decoded (texture_file_prepare_for_table, on any
// thread): the same entry and texture, made by uploading only. -1 when prepared holds
// no picture (its file was missing or did not decode), as texture_load would say.
int32_t texture_load_prepared(GfxDevice* device, const char* name, const TexturePrepared* prepared);

// Pictures decoded ahead of their use (start-up decodes them on a worker thread):
// texture_load of the same name and fullScreenPicture uploads a kept one instead of
// reading and decoding the file. Takes the texels (freed when used or dropped); 0 when
// out of memory (they are then freed at once). Keep and drop on the loading thread.
int texture_keep_prepared(const char* name, int32_t fullScreenPicture, TexturePrepared* prepared);
// Frees every kept picture nobody asked for.
void texture_drop_prepared(void);

// Enters a texture the caller made (a render target) under name. On a new
// entry the caller's reference passes to the table. When the name is already
// present its handle is returned and the texture passed in stays the caller's.
// -1 for an empty name. The device is not used.
int32_t texture_register(GfxDevice* device, const char* name, GfxTexture* texture);

// Valid handle: the entry's texture on stage, COLOROP and ALPHAOP MODULATE.
// -1: no texture on stage, COLOROP and ALPHAOP DISABLE. Any other value:
// nothing. Works between BeginStateBlock and EndStateBlock, where the calls
// are recorded.
void texture_bind(GfxDevice* device, uint32_t stage, int32_t handle);

// The texture behind a handle without adding a reference, or null.
GfxTexture* texture_get(int32_t handle);

// Test hook for the callers' failure paths: after `successes` more new entries,
// entering a name fails as if memory had run out (texture_load and
// texture_register return -1 and enter nothing). Negative turns it off, the
// default. The show never calls it.
void texture_debug_fail_entries_after(int32_t successes);
// The table as it stands, for inspection.
const TextureTable* texture_table_state(void);

// Releases every texture and name in handle order and frees the table; it is
// empty afterwards and can be filled again.
void texture_release_all(void);
