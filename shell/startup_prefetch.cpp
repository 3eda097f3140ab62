/*
 * Runs start-up's reads on a task queue in three tasks: the module's file, then the given pictures
 * decoded into prepared levels, then every other member of the data archive. All results sit in
 * g_prefetch, which the worker writes and the caller reads only after waiting on the matching
 * task's id. When no queue can be started, the module and the pictures are read on the calling
 * thread and the rest of the archive is not read ahead. startup_prefetch_end waits for the worker
 * and frees or drops everything not handed over, and begin calls it first, so each run starts from
 * empty state.
 */
#include "shell/startup_prefetch.h"

#include <string.h>
#include <strings.h>

#include <new>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "assets/asset_file.h"
#include "platform/task/task.h"
#include "render/texture_table.h"
#include "render/texture_table_file.h"

namespace {

// A member of the archive read ahead: its bytes, or, for a picture, its decoded levels.
struct RestFile {
    // The member's name as the archive lists it; it is also the key the file is kept under.
    std::string name;
    // Raw bytes, set only when the member is not kept as a decoded picture; nulled once handed to
    // asset_keep, so free_rest does not free bytes the loader now holds.
    AssetFile* file;
    TexturePrepared prepared;
    // True only when the name has a picture extension and decoding succeeded.
    bool picture;
};

}  // namespace

// Shared by the calling thread and the worker: the worker fills module, prepared and rest, and
// each taker waits on its own task before touching them.
static struct {
    TaskQueue* queue;
    int moduleTask;
    int picturesTask;
    int restTask;
    // Heap-allocated by begin; null when that allocation failed, and then no rest task is queued.
    std::vector<RestFile>* rest;
    const char* moduleName;
    AssetFile* module;
    StartupPicture pictures[STARTUP_PREFETCH_MAX_PICTURES];
    TexturePrepared prepared[STARTUP_PREFETCH_MAX_PICTURES];
    int count;
} g_prefetch;

// Stays null when the module cannot be loaded, which the taker reports as missing.
static void read_module(void*) { g_prefetch.module = asset_load(g_prefetch.moduleName); }

// A picture that fails to load leaves its prepared slot zeroed, as end left it, so the caller sees
// null texels; a loaded file's bytes are freed right after decoding, and only the levels remain.
static void read_pictures(void*) {
    for (int i = 0; i < g_prefetch.count; ++i) {
        AssetFile* file = asset_load(g_prefetch.pictures[i].name);
        if (!file) continue;
        texture_file_prepare_for_table(file->data, file->size, g_prefetch.pictures[i].fullScreenPicture,
                                       &g_prefetch.prepared[i]);
        asset_free(file);
    }
}

// Only the text after the last dot counts, compared without case: "a.tar.JPG" is a picture, while
// "png" with no dot is not.
static bool is_picture_name(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const char* extension = name.c_str() + dot + 1;
    return strcasecmp(extension, "png") == 0 || strcasecmp(extension, "jpg") == 0 || strcasecmp(extension, "jpeg") == 0;
}

// Collects only file blocks that have a non-empty name.
static void list_member(const ArchiveEntry* entry, void* user) {
    if (entry->blockType == ARCHIVE_BLOCK_FILE && entry->name[0])
        static_cast<std::vector<std::string>*>(user)->push_back(entry->name);
}

// Uses the archive's own name comparison, not string equality, to skip what the module and
// pictures tasks already read.
static bool already_read(const std::string& name) {
    if (archive_name_compare(name.c_str(), g_prefetch.moduleName) == 0) return true;
    for (int i = 0; i < g_prefetch.count; ++i)
        if (archive_name_compare(name.c_str(), g_prefetch.pictures[i].name) == 0) return true;
    return false;
}

// If the listing fails, rest stays empty and every scene file is read later as usual.
static void read_rest(void*) {
    std::vector<std::string> names;
    ArchiveInfo info;
    // The archive asset_load reads: "data.dat" in the data folder.
    const std::string root = asset_root();
    // An empty root means the working directory, so the path is just "data.dat".
    const std::string archive = root.empty() ? std::string("data.dat") : root + "/data.dat";
    if (archive_list(archive.c_str(), &info, list_member, &names) < 0) return;
    for (const std::string& name : names) {
        if (already_read(name)) continue;
        AssetFile* file = asset_load(name.c_str());
        if (!file) continue;
        RestFile rest = {name, nullptr, TexturePrepared{}, is_picture_name(name)};
        // Every picture a scene names is a material's texture: the plain form.
        if (rest.picture && texture_file_prepare_for_table(file->data, file->size, 0, &rest.prepared)) {
            asset_free(file);
        } else {
            rest.picture = false;
            rest.file = file;
        }
        g_prefetch.rest->push_back(rest);
    }
}

static void free_rest(void) {
    if (!g_prefetch.rest) return;
    for (RestFile& rest : *g_prefetch.rest) {
        asset_free(rest.file);
        texture_prepared_free(&rest.prepared);
    }
    delete g_prefetch.rest;
    g_prefetch.rest = nullptr;
}

// Only the pointers are copied, not the strings; a count above 16, such as 20, reads just the
// first 16 pictures.
void startup_prefetch_begin(const char* moduleName, const StartupPicture* pictures, int count) {
    startup_prefetch_end();
    if (count > STARTUP_PREFETCH_MAX_PICTURES) count = STARTUP_PREFETCH_MAX_PICTURES;
    g_prefetch.moduleName = moduleName;
    g_prefetch.count = count;
    for (int i = 0; i < count; ++i) g_prefetch.pictures[i] = pictures[i];
#ifdef PLENIVAR_TASK_SERIAL
    const TaskQueueMode mode = TASK_QUEUE_SERIAL;
#else
    // Opening the window keeps a processor busy too (the driver loads, the X server
    // answers): on two processors, reading ahead at equal priority made it ~20 ms
    // slower and its time far less even. The reads finish well within it all the same.
    const TaskQueueMode mode = TASK_QUEUE_BACKGROUND;
#endif
    // Out of memory for a queue: the work is done right here instead.
    g_prefetch.rest = new (std::nothrow) std::vector<RestFile>;
    g_prefetch.queue = task_queue_start(mode);
    // The rest vector allocated above is left empty here, and end frees it.
    if (!g_prefetch.queue) {
        read_module(nullptr);
        read_pictures(nullptr);
        return;  // the scenes read their own files
    }
    g_prefetch.moduleTask = task_queue_add(g_prefetch.queue, read_module, nullptr);
    g_prefetch.picturesTask = task_queue_add(g_prefetch.queue, read_pictures, nullptr);
    if (g_prefetch.rest) g_prefetch.restTask = task_queue_add(g_prefetch.queue, read_rest, nullptr);
}

// Returns without handing anything over when no rest task was queued (its id is still 0) or the
// vector could not be allocated.
void startup_prefetch_keep_the_rest(void) {
    task_queue_wait(g_prefetch.queue, g_prefetch.restTask);
    if (!g_prefetch.restTask || !g_prefetch.rest) return;
    for (RestFile& rest : *g_prefetch.rest) {
        if (rest.picture) {
            texture_keep_prepared(rest.name.c_str(), 0, &rest.prepared);
        } else {
            asset_keep(rest.name.c_str(), rest.file);
            rest.file = nullptr;
        }
    }
    free_rest();
}

// The pointer is cleared as it is handed over, so a second call returns null.
AssetFile* startup_prefetch_take_module(void) {
    task_queue_wait(g_prefetch.queue, g_prefetch.moduleTask);
    AssetFile* module = g_prefetch.module;
    g_prefetch.module = nullptr;
    return module;
}

// The index is checked only after the wait; an index out of range gives null.
const TexturePrepared* startup_prefetch_picture(int i) {
    task_queue_wait(g_prefetch.queue, g_prefetch.picturesTask);
    if (i < 0 || i >= g_prefetch.count) return nullptr;
    return &g_prefetch.prepared[i];
}

void startup_prefetch_end(void) {
    // The queue is finished before anything is freed, so no task is still writing the state freed
    // below.
    task_queue_finish(g_prefetch.queue);
    g_prefetch.queue = nullptr;
    free_rest();
    asset_drop_kept();
    texture_drop_prepared();
    asset_free(g_prefetch.module);
    g_prefetch.module = nullptr;
    for (int i = 0; i < g_prefetch.count; ++i) texture_prepared_free(&g_prefetch.prepared[i]);
    // Zeroed so that pictures which fail in the next run read as empty.
    memset(g_prefetch.prepared, 0, sizeof(g_prefetch.prepared));
    g_prefetch.count = 0;
    // Reset to 0, which keep_the_rest takes to mean that no rest task was queued.
    g_prefetch.moduleTask = g_prefetch.picturesTask = g_prefetch.restTask = 0;
}
