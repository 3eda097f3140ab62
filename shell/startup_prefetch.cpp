#include "shell/startup_prefetch.h"

#include <string.h>

#include "assets/asset_file.h"
#include "platform/task/task.h"
#include "render/texture_table_file.h"

static struct {
    TaskQueue* queue;
    int moduleTask;
    int picturesTask;
    const char* moduleName;
    AssetFile* module;
    StartupPicture pictures[STARTUP_PREFETCH_MAX_PICTURES];
    TexturePrepared prepared[STARTUP_PREFETCH_MAX_PICTURES];
    int count;
} g_prefetch;

static void read_module(void*) { g_prefetch.module = asset_load(g_prefetch.moduleName); }

static void read_pictures(void*) {
    for (int i = 0; i < g_prefetch.count; ++i) {
        AssetFile* file = asset_load(g_prefetch.pictures[i].name);
        if (!file) continue;
        texture_file_prepare_for_table(file->data, file->size, g_prefetch.pictures[i].fullScreenPicture,
                                       &g_prefetch.prepared[i]);
        asset_free(file);
    }
}

void startup_prefetch_begin(const char* moduleName, const StartupPicture* pictures, int count) {
    startup_prefetch_end();
    if (count > STARTUP_PREFETCH_MAX_PICTURES) count = STARTUP_PREFETCH_MAX_PICTURES;
    g_prefetch.moduleName = moduleName;
    g_prefetch.count = count;
    for (int i = 0; i < count; ++i) g_prefetch.pictures[i] = pictures[i];
#ifdef PLENIVAR_TASK_SERIAL
    const TaskQueueMode mode = TASK_QUEUE_SERIAL;
#else
    const TaskQueueMode mode = TASK_QUEUE_THREADED;
#endif
    // Out of memory for a queue: the work is done right here instead.
    g_prefetch.queue = task_queue_start(mode);
    if (!g_prefetch.queue) {
        read_module(nullptr);
        read_pictures(nullptr);
        return;
    }
    g_prefetch.moduleTask = task_queue_add(g_prefetch.queue, read_module, nullptr);
    g_prefetch.picturesTask = task_queue_add(g_prefetch.queue, read_pictures, nullptr);
}

AssetFile* startup_prefetch_take_module(void) {
    task_queue_wait(g_prefetch.queue, g_prefetch.moduleTask);
    AssetFile* module = g_prefetch.module;
    g_prefetch.module = nullptr;
    return module;
}

const TexturePrepared* startup_prefetch_picture(int i) {
    task_queue_wait(g_prefetch.queue, g_prefetch.picturesTask);
    if (i < 0 || i >= g_prefetch.count) return nullptr;
    return &g_prefetch.prepared[i];
}

void startup_prefetch_end(void) {
    task_queue_finish(g_prefetch.queue);
    g_prefetch.queue = nullptr;
    asset_free(g_prefetch.module);
    g_prefetch.module = nullptr;
    for (int i = 0; i < g_prefetch.count; ++i) texture_prepared_free(&g_prefetch.prepared[i]);
    memset(g_prefetch.prepared, 0, sizeof(g_prefetch.prepared));
    g_prefetch.count = 0;
    g_prefetch.moduleTask = g_prefetch.picturesTask = 0;
}
