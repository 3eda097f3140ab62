/*
 * Turns frame counts and wall time into the progress line and decides when to show it.
 * capture_progress_start must come first; capture_progress_frame then asks capture_progress_due,
 * builds the text with capture_progress_line, and records lastShown and, on a terminal, pending,
 * which capture_progress_break uses to end the rewritten line before other output.
 */
#include "tools/capture/capture_progress.h"

#include <math.h>

double capture_progress_rate(uint64_t framesDone, double elapsed) {
    return elapsed > 0 ? (double)framesDone / elapsed : 0.0;
}

double capture_progress_seconds_left(uint64_t framesDone, uint64_t framesTotal, double elapsed) {
    const double rate = capture_progress_rate(framesDone, elapsed);
    // No known end (total 0) or no measured rate yields -1, which the clock prints as "?".
    if (framesTotal == 0 || rate <= 0) return -1.0;
    if (framesDone >= framesTotal) return 0.0;
    return (double)(framesTotal - framesDone) / rate;
}

void capture_progress_clock(double seconds, char* out, size_t size) {
    if (seconds < 0 || !isfinite(seconds)) {
        snprintf(out, size, "?");
        return;
    }
    // Rounding up keeps the clock from reading 0:00 while a fraction of a second remains; e.g.
    // 3725.2 s becomes 3726 and prints 1:02:06.
    const unsigned long whole = (unsigned long)ceil(seconds);
    if (whole >= 3600) {
        snprintf(out, size, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        snprintf(out, size, "%lu:%02lu", whole / 60, whole % 60);
    }
}

void capture_progress_line(const CaptureProgress* progress, uint64_t frame, double elapsed, char* out, size_t size) {
    // frame is the number just finished, so done counts from firstFrame to it inclusive:
    // firstFrame 0 and frame 99 give 100; a frame before firstFrame gives 0.
    const uint64_t done = frame + 1 > progress->firstFrame ? frame + 1 - progress->firstFrame : 0;
    const uint64_t total = progress->endFrame > progress->firstFrame ? progress->endFrame - progress->firstFrame : 0;
    char left[32];
    capture_progress_clock(capture_progress_seconds_left(done, total, elapsed), left, sizeof left);
    snprintf(out, size, "plenivar-capture: frame %llu  %.2f s of show  %.1f frames/s  %s left",
             (unsigned long long)frame, progress->fps ? (double)frame / progress->fps : 0.0,
             capture_progress_rate(done, elapsed), left);
}

int capture_progress_due(const CaptureProgress* progress, double now) {
    // The very first call always shows a line.
    if (progress->lastShown < 0) return 1;
    const double every = progress->terminal ? 0.25 : (double)CAPTURE_PROGRESS_PLAIN_SECONDS;
    return now - progress->lastShown >= every;
}

void capture_progress_start(CaptureProgress* progress, FILE* out, int terminal, double now, uint64_t firstFrame,
                            uint64_t endFrame, uint32_t fps) {
    *progress = CaptureProgress{out, terminal, now, -1.0, firstFrame, endFrame, fps, 0};
}

void capture_progress_frame(CaptureProgress* progress, uint64_t frame, double now, int last) {
    if (!last && !capture_progress_due(progress, now)) return;
    char line[CAPTURE_PROGRESS_LINE];
    capture_progress_line(progress, frame, now - progress->started, line, sizeof line);
    if (progress->terminal) {
        // Clear to the end of the line: the new text may be shorter than the old.
        fprintf(progress->out, "\r%s\033[K", line);
        progress->pending = 1;
        // The final line gets its newline at once.
        if (last) capture_progress_break(progress);
    } else {
        fprintf(progress->out, "%s\n", line);
    }
    fflush(progress->out);
    progress->lastShown = now;
}

void capture_progress_break(CaptureProgress* progress) {
    if (!progress->pending) return;
    fputc('\n', progress->out);
    progress->pending = 0;
}
