#include "shell/frame_log.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

static FILE* g_frameLog;
static int g_frameLogAsked;  // the environment was read: once per run

void frame_log_open_from_environment(void) {
    if (g_frameLogAsked) return;
    g_frameLogAsked = 1;
    const char* path = getenv("PLENIVAR_FRAME_LOG");
    if (!path || !*path) return;
    g_frameLog = fopen(path, "w");
    if (!g_frameLog) {
        fprintf(stderr, "plenivar: cannot write the frame log \"%s\"\n", path);
        return;
    }
    fprintf(g_frameLog, "read_s,present_s,heard_frame,drawn_frame,position,part\n");
}

void frame_log_write(const FrameLogRow* row) {
    if (!g_frameLog) return;
    fprintf(g_frameLog, "%.6f,%.6f,%" PRIu64 ",%" PRIu64 ",%" PRIu32 ",%" PRId32 "\n", row->readUsec * 1e-6,
            row->presentUsec * 1e-6, row->heardFrame, row->drawnFrame, row->position, row->part);
}

void frame_log_close(void) {
    if (g_frameLog) fclose(g_frameLog);
    g_frameLog = nullptr;
    g_frameLogAsked = 0;
}
