/*
 * Keeps the process-wide table of textures, where a handle is the entry's index, and a separate
 * list of pictures decoded ahead of use. Each way in looks the name up first and returns an
 * existing handle, then makes room, creates the texture, and only then copies the name in
 * add_entry, releasing the texture if that fails, so a failure enters nothing. texture_load takes
 * a matching kept picture out of the list and uploads it through texture_load_prepared instead of
 * reading the file.
 */
#include "render/texture_table.h"

#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "assets/asset_file.h"
#include "render/texture_table_file.h"

static TextureTable g_textures;

// Linear, exact strcmp; the index found is the handle.
static int32_t find_name(const char* name) {
    for (int32_t i = 0; i < g_textures.count; ++i)
        if (strcmp(g_textures.entries[i].name, name) == 0) return i;
    return -1;
}

// Room for one more entry: 16 at first, then double. False when memory runs
// out, with the table as it was.
static bool make_room(void) {
    if (g_textures.entries && g_textures.count < g_textures.capacity) return true;
    const int32_t capacity = g_textures.entries ? g_textures.capacity * 2 : 16;
    TextureEntry* grown = (TextureEntry*)realloc(g_textures.entries, (size_t)capacity * sizeof(TextureEntry));
    if (!grown) return false;
    g_textures.entries = grown;
    g_textures.capacity = capacity;
    return true;
}

// Test hook: entries still allowed before the table acts as if memory had run out;
// negative means no limit.
static int32_t g_entriesBeforeFailure = -1;

void texture_debug_fail_entries_after(int32_t successes) { g_entriesBeforeFailure = successes; }

// Stores texture under a copy of name in the next entry; the room is made.
static int32_t add_entry(const char* name, GfxTexture* texture) {
    // Set to 2, two more entries succeed and the third returns -1; at -1 the count never changes.
    if (g_entriesBeforeFailure == 0) return -1;
    if (g_entriesBeforeFailure > 0) --g_entriesBeforeFailure;
    char* copy = strdup(name);
    if (!copy) return -1;
    // Handles are 0, 1, 2 in order of entry and stay valid until texture_release_all, since no
    // entry is removed before it.
    const int32_t handle = g_textures.count++;
    g_textures.entries[handle].texture = texture;
    g_textures.entries[handle].name = copy;
    return handle;
}

struct KeptPicture {
    char* name;
    // Stored as 0 or 1, so take_kept matches any non-zero request, 2 as well as 1, against it.
    int32_t fullScreenPicture;
    TexturePrepared prepared;
};

static struct {
    KeptPicture* entries;
    int32_t count;
    int32_t capacity;
} g_kept;

int texture_keep_prepared(const char* name, int32_t fullScreenPicture, TexturePrepared* prepared) {
    if (!name || !prepared) return 0;
    // g_kept starts zeroed, so the first keep grows it to 16 and a full list doubles.
    if (g_kept.count == g_kept.capacity) {
        const int32_t capacity = g_kept.capacity ? g_kept.capacity * 2 : 16;
        KeptPicture* grown = (KeptPicture*)realloc(g_kept.entries, (size_t)capacity * sizeof(KeptPicture));
        if (!grown) {
            // Past the null checks the picture is freed on failure too, so its texels never stay
            // with the caller.
            texture_prepared_free(prepared);
            return 0;
        }
        g_kept.entries = grown;
        g_kept.capacity = capacity;
    }
    char* copy = strdup(name);
    if (!copy) {
        texture_prepared_free(prepared);
        return 0;
    }
    g_kept.entries[g_kept.count++] = KeptPicture{copy, fullScreenPicture != 0, *prepared};
    prepared->texels = NULL;  // the table's now
    return 1;
}

void texture_drop_prepared(void) {
    for (int32_t i = 0; i < g_kept.count; ++i) {
        free(g_kept.entries[i].name);
        texture_prepared_free(&g_kept.entries[i].prepared);
    }
    free(g_kept.entries);
    g_kept.entries = NULL;
    g_kept.count = g_kept.capacity = 0;
}

// The kept picture of that name and kind, taken out of the kept ones; false when none.
static bool take_kept(const char* name, int32_t fullScreenPicture, TexturePrepared* out) {
    for (int32_t i = 0; i < g_kept.count; ++i) {
        KeptPicture* kept = &g_kept.entries[i];
        if (kept->fullScreenPicture != (fullScreenPicture != 0) || archive_name_compare(kept->name, name) != 0)
            continue;
        *out = kept->prepared;
        free(kept->name);
        *kept = g_kept.entries[--g_kept.count];
        return true;
    }
    return false;
}

int32_t texture_load(GfxDevice* device, const char* name, int32_t fullScreenPicture) {
    if (!name || name[0] == '\0') return -1;
    const int32_t present = find_name(name);
    if (present >= 0) return present;
    TexturePrepared kept;
    // Kept pictures are checked only after the table, so a name already entered leaves its kept
    // picture for texture_drop_prepared.
    if (take_kept(name, fullScreenPicture, &kept)) {
        const int32_t handle = texture_load_prepared(device, name, &kept);
        // The upload is done, so the texels are freed whether or not it worked; a failed upload
        // returns -1 without trying the file.
        texture_prepared_free(&kept);
        return handle;
    }
    // Room comes before the file and the texture, so a table that cannot grow never creates a
    // texture only to drop it.
    if (!make_room()) return -1;

    AssetFile* file = asset_load(name);
    if (!file) return -1;
    GfxTexture* texture = NULL;
    GfxResult result = texture_file_create_for_table(device, file->data, file->size, fullScreenPicture, &texture);
    asset_free(file);
    if (gfx_failed(result)) return -1;

    const int32_t handle = add_entry(name, texture);
    // No entry holds the texture, so its one reference is released here.
    if (handle < 0) gfx_release(texture);
    return handle;
}

int32_t texture_load_prepared(GfxDevice* device, const char* name, const TexturePrepared* prepared) {
    if (!name || name[0] == '\0' || !prepared) return -1;
    const int32_t present = find_name(name);
    if (present >= 0) return present;
    if (!make_room()) return -1;
    GfxTexture* texture = NULL;
    if (gfx_failed(texture_file_create_prepared(device, prepared, &texture))) return -1;
    const int32_t handle = add_entry(name, texture);
    if (handle < 0) gfx_release(texture);
    return handle;
}

int32_t texture_register(GfxDevice* device, const char* name, GfxTexture* texture) {
    if (!name || name[0] == '\0') return -1;
    const int32_t present = find_name(name);
    if (present >= 0) return present;
    if (!make_room()) return -1;
    // On -1 from add_entry the texture stays with the caller, as no entry took it.
    return add_entry(name, texture);
}

void texture_bind(GfxDevice* device, uint32_t stage, int32_t handle) {
    if (handle >= 0 && handle < g_textures.count) {
        gfx_set_texture(device, stage, g_textures.entries[handle].texture);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    } else if (handle == -1) {
        gfx_set_texture(device, stage, NULL);
        gfx_set_texture_stage_state(device, stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        gfx_set_texture_stage_state(device, stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

GfxTexture* texture_get(int32_t handle) {
    if (handle < 0 || handle >= g_textures.count) return NULL;
    return g_textures.entries[handle].texture;
}

const TextureTable* texture_table_state(void) { return &g_textures; }

void texture_release_all(void) {
    for (int32_t i = 0; i < g_textures.count; ++i) {
        gfx_release(g_textures.entries[i].texture);
        free(g_textures.entries[i].name);
    }
    free(g_textures.entries);
    g_textures.entries = NULL;
    g_textures.capacity = 0;
    g_textures.count = 0;
}
