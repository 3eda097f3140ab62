/*
 * Holds one log file opened at most once per run from the environment, appends a comma-separated
 * row per presented frame and closes it; frame_log_read parses such a file back into rows on its
 * own.
 */
#include "shell/frame_log.h"

#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

static FILE* g_frameLog;
static int g_frameLogAsked;  // the environment was read: once per run

void frame_log_open_from_environment(void) {
    // The flag keeps repeated calls from reopening or reporting again; frame_log_close clears it
    // so a later call reads the environment anew.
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
    // Times go out as seconds with six decimals, so frame_log_read's llround restores whole
    // microseconds: 1.234567 becomes 1234567.
    fprintf(g_frameLog, "%.6f,%.6f,%" PRIu64 ",%" PRIu64 ",%" PRIu32 ",%" PRId32 "\n", row->readUsec * 1e-6,
            row->presentUsec * 1e-6, row->heardFrame, row->drawnFrame, row->position, row->part);
}

void frame_log_close(void) {
    if (g_frameLog) fclose(g_frameLog);
    g_frameLog = nullptr;
    g_frameLogAsked = 0;
}

std::vector<FrameLogRow> frame_log_read(const char* path) {
    std::vector<FrameLogRow> rows;
    FILE* in = fopen(path, "r");
    if (!in) return rows;
    char line[256];
    while (fgets(line, sizeof line, in)) {
        double read = 0, present = 0;
        FrameLogRow row;
        if (sscanf(line, "%lf,%lf,%" SCNu64 ",%" SCNu64 ",%" SCNu32 ",%" SCNd32, &read, &present, &row.heardFrame,
                   &row.drawnFrame, &row.position, &row.part) != 6)
            continue;
        row.readUsec = llround(read * 1e6);
        row.presentUsec = llround(present * 1e6);
        rows.push_back(row);
    }
    fclose(in);
    return rows;
}
