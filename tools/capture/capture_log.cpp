/*
 * Opens the frame log with its header line, then writes one CSV row per frame: the shell's clock
 * turns each position word into the row and music time, which are printed with trailing zeros
 * trimmed.
 */
#include "tools/capture/capture_log.h"

#include <string.h>

#include "shell/demo_clock.h"

FILE* capture_log_open(const char* path) {
    FILE* log = fopen(path, "w");
    if (!log) return nullptr;
    if (fputs("frame,seconds,order,row,music_time,part_index\n", log) < 0) {
        fclose(log);
        return nullptr;
    }
    return log;
}

// Rows come in 1/256 steps, which eight decimals hold exactly; trailing zeros go.
static void format_fraction(char* out, size_t size, double value) {
    snprintf(out, size, "%.8f", value);
    char* end = out + strlen(out);
    while (end > out && end[-1] == '0') *--end = '\0';
    // A whole value loses its point too: 71.00000000 becomes 71.
    if (end > out && end[-1] == '.') end[-1] = '\0';
}

int capture_log_write(FILE* log, const CaptureLogRow* row) {
    DemoClock clock = demo_clock_from_position(row->position);
    char rowText[32];
    char timeText[32];
    format_fraction(rowText, sizeof rowText, clock.rowPosition);
    format_fraction(timeText, sizeof timeText, clock.musicTime);
    // Order is the position word's low 16 bits; any positive character count from fprintf counts
    // as written.
    return fprintf(log, "%llu,%.6f,%u,%s,%s,%d\n", (unsigned long long)row->frame, row->seconds,
                   (unsigned)(row->position & 0xFFFFu), rowText, timeText, (int)row->partIndex) > 0;
}
