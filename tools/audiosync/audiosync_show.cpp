/*
 * Measures how the show's picture lines up with its sound. The module is rendered offline, a
 * private PulseAudio server is started and its monitor recorded, and the show runs beside optional
 * busy loops while logging each presented frame. The recording is then lined up with the render,
 * first by the first loud frame and then by the gaps where playback ran dry. Each logged frame's
 * stream positions are mapped through those gaps to recording frames, then to monotonic time
 * through nearby origin estimates, and compared with its presentation and read times. Results are
 * printed as quantile summaries and can also be written to a CSV file.
 */
#include "tools/audiosync/audiosync_show.h"

#include "archive/archive.h"
#include "assets/asset_file.h"
#include "platform/music/modplayer.h"
#include "shell/frame_log.h"
#include "tools/audiosync/audiosync_analysis.h"
#include "tools/audiosync/audiosync_record.h"
#include "tools/audiosync/pulse_server.h"

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

// START_LEVEL is the smallest magnitude that counts as sound when looking for the first frame.
enum : uint32_t { RATE = 44100, START_LEVEL = 16 };
const double SETTLE_SECONDS = 2.5;
// 0.5 s is 22050 frames; the window and the break limit are passed on to audiosync_origin_near.
const double ORIGIN_WINDOW_SECONDS = 0.5;
const double ORIGIN_BREAK_SECONDS = 0.002;
const double SKIP_SECONDS = 1.0;  // the stream joining the sink makes the first second's time base unsure
// 0.005 s at 44100 Hz truncates to 220 frames, the shortest silence taken as a gap.
const double GAP_SECONDS = 0.005;
const int GAP_QUIET = 2;
const int GAP_LOUD = 600;

// The show's module, played offline to its end by the same player: the stream the
// show's player hands to the server, frame for frame.
std::vector<int16_t> render_module(const std::string& data) {
    std::vector<int16_t> left;
    // Looked up as the show looks it up: "data.dat", then "data/".
    char here[4096];
    AssetFile* file = nullptr;
    // The working directory is changed so the asset is found relative to the data directory; if it
    // cannot be restored, the file is dropped and treated as not found.
    if (getcwd(here, sizeof here) && chdir(data.c_str()) == 0) {
        file = asset_load("q7z_inst.xm");
        archive_release_cache();
        if (chdir(here) != 0) {
            asset_free(file);
            file = nullptr;
        }
    }
    if (!file) {
        fprintf(stderr, "plenivar-audiosync: no q7z_inst.xm in %s\n", data.c_str());
        return left;
    }
    // The bytes are copied before asset_free, because the player loads from this copy.
    std::vector<uint8_t> bytes(file->data, file->data + file->size);
    asset_free(file);
    // As the show loads it: interpolation on, syncs left to the player.
    if (!modplayer_init_offline(RATE) || !modplayer_load(bytes.data(), (uint32_t)bytes.size(), 9) ||
        !modplayer_play(0, 4, 1)) {
        modplayer_shutdown();
        return left;
    }
    std::vector<int16_t> block(2 * 4096);
    // Only whole 4096-frame blocks are kept, so the render's length is always a multiple of 4096
    // frames.
    while (modplayer_is_active()) {
        modplayer_render(block.data(), 4096);
        for (size_t i = 0; i < 4096; i++) left.push_back(block[2 * i]);
    }
    modplayer_shutdown();
    return left;
}

// The child spins until stop_child kills it; a failed fork returns -1, which stop_child ignores.
pid_t spawn_busy_loop(void) {
    pid_t pid = fork();
    if (pid == 0) {
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
    }
    return pid;
}

void stop_child(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // Retries only when interrupted, so the killed child is always reaped.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void sleep_seconds(double seconds) {
    // Splits the value into whole seconds and nanoseconds: 2.5 becomes {2, 500000000}.
    struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&wait, nullptr);
}

// Runs the show until it ends (or for 'seconds'); its exit status, -1 when it did not run.
int run_show(const AudiosyncShowOptions& options, const std::string& log) {
    // The show starts in its data directory: a relative program path must not follow it.
    char* program = realpath(options.program.c_str(), nullptr);
    if (!program) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        free(program);
        return -1;
    }
    if (pid == 0) {
        // Exit code 127 reports a child that could not start the show.
        if (chdir(options.data.c_str()) != 0) _exit(127);
        setenv("PLENIVAR_FRAME_LOG", log.c_str(), 1);
        // Any inherited SDL_AUDIODRIVER is removed, so the show picks its audio driver itself.
        unsetenv("SDL_AUDIODRIVER");
        if (options.bufferMs > 0) setenv("PULSE_LATENCY_MSEC", std::to_string(options.bufferMs).c_str(), 1);
        execl(program, program, "--window", (char*)nullptr);
        _exit(127);
    }
    free(program);
    double started = audiosync_now();
    int status = 0;
    // Polls every 50 ms; with a time limit, the show is stopped once it is exceeded.
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (options.seconds > 0 && audiosync_now() - started > options.seconds) {
            kill(pid, SIGTERM);  // SDL turns it into a quit: the show shuts down as on Escape
            waitpid(pid, &status, 0);
            break;
        }
        sleep_seconds(0.05);
    }
    // A show killed by a signal reports -1, like one that never ran.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The worst value is whichever extreme has the larger magnitude, sign kept: a minimum of -12 and a
// maximum of +8 print -12.
void print_summary(const char* what, const std::vector<double>& values) {
    if (values.empty()) {
        printf("%-44s no frames\n", what);
        return;
    }
    printf("%-44s median %+6.1f  p5 %+6.1f  p95 %+6.1f  worst %+6.1f ms  (n=%zu)\n", what,
           audiosync_quantile(values, 0.5), audiosync_quantile(values, 0.05), audiosync_quantile(values, 0.95),
           fabs(audiosync_quantile(values, 0.0)) > fabs(audiosync_quantile(values, 1.0))
               ? audiosync_quantile(values, 0.0)
               : audiosync_quantile(values, 1.0),
           values.size());
}

}  // namespace

uint64_t audiosync_first_sound(const std::vector<int16_t>& samples, int level) {
    for (size_t i = 0; i < samples.size(); i++)
        if (abs(samples[i]) >= level) return i;
    return samples.size();
}

// How far apart the recording and the offline render are over 'count' frames from
// recording frame 'at' under 'shift'; large where either runs out.
static uint64_t mismatch(const std::vector<int16_t>& recording, const std::vector<int16_t>& offline, uint64_t at,
                         int64_t shift, uint64_t count) {
    // Sum of absolute sample differences; UINT64_MAX when either side runs out, so such a shift
    // never beats one inside both buffers.
    uint64_t sum = 0;
    for (uint64_t k = 0; k < count; k++) {
        const int64_t o = (int64_t)(at + k) - shift;
        if (at + k >= recording.size() || o < 0 || o >= (int64_t)offline.size()) return UINT64_MAX;
        sum += (uint64_t)abs(recording[at + k] - offline[(size_t)o]);
    }
    return sum;
}

// Scans to r == size so a final run is closed, but a run touching the end is never recorded as a
// gap.
std::vector<AudiosyncGap> audiosync_find_gaps(const std::vector<int16_t>& recording, const std::vector<int16_t>& offline,
                                              int64_t shift, uint64_t minFrames, int quiet, int loud) {
    std::vector<AudiosyncGap> gaps;
    // 882 frames is 20 ms at 44100 Hz.
    const uint64_t compare = 882;  // 20 ms of sound after a gap tells the new shift
    uint64_t run = 0;
    const uint64_t begin = shift > 0 ? (uint64_t)shift : 0;
    for (uint64_t r = begin; r <= recording.size(); r++) {
        if (r < recording.size() && abs(recording[r]) < quiet) {
            run++;
            continue;
        }
        if (run >= minFrames && r < recording.size()) {
            const uint64_t start = r - run;
            int peak = 0;
            for (uint64_t k = 0; k < run; k++) {
                const int64_t o = (int64_t)(start + k) - shift;
                if (o >= 0 && o < (int64_t)offline.size()) peak = std::max(peak, abs(offline[(size_t)o]));
            }
            // Silence counts as a gap only when the render under the current shift is loud there,
            // so rests in the music are skipped.
            if (peak >= loud) {
                int64_t best = shift;
                uint64_t bestCost = UINT64_MAX;
                // Tries shifts from the current one up to one gap length more; the strict < keeps
                // the smallest on ties, and the shift stays put when every candidate runs out. For
                // example, shift 1000 and a 300-frame run try 1000..1300.
                for (int64_t candidate = shift; candidate <= shift + (int64_t)run; candidate++) {
                    const uint64_t cost = mismatch(recording, offline, r, candidate, compare);
                    if (cost < bestCost) {
                        bestCost = cost;
                        best = candidate;
                    }
                }
                shift = best;
                gaps.push_back(AudiosyncGap{start, run, shift});
            }
        }
        run = 0;
    }
    return gaps;
}

// Applies each gap that the frame lies past under that gap's shift, with later gaps overriding
// earlier ones. With base shift 1000 and a gap at 5000 of 300 frames with shiftAfter 1300, frame
// 4000 maps to 5300, while frame 3999 maps to 4999.
int64_t audiosync_recording_frame(const std::vector<AudiosyncGap>& gaps, int64_t shift, uint64_t frame) {
    for (const AudiosyncGap& gap : gaps) {
        if ((int64_t)frame + gap.shiftAfter >= (int64_t)(gap.start + gap.length)) shift = gap.shiftAfter;
    }
    const int64_t r = (int64_t)frame + shift;
    return r < 0 ? -1 : r;
}

int audiosync_show_run(const AudiosyncShowOptions& options) {
    std::vector<int16_t> offline = render_module(options.data);
    if (offline.empty()) return 1;
    const uint64_t offlineFirst = audiosync_first_sound(offline, START_LEVEL);
    const double musicSeconds = (double)offline.size() / RATE;

    PulseServer server;
    const char* why = nullptr;
    if (!pulse_server_start(&server, RATE, &why)) {
        fprintf(stderr, "plenivar-audiosync: no PulseAudio server: %s\n", why);
        return 1;
    }
    const double planned = options.seconds > 0 ? options.seconds : musicSeconds;
    // The recording keeps the planned length, plus both settle pauses, plus 15 s of headroom.
    if (!audiosync_record_start(server.monitorName, RATE, planned + 2 * SETTLE_SECONDS + 15)) {
        fprintf(stderr, "plenivar-audiosync: cannot record %s\n", server.monitorName);
        pulse_server_stop(&server);
        return 1;
    }
    // The sink runs alone before the show joins, so the recording's time base settles first.
    sleep_seconds(SETTLE_SECONDS);
    std::vector<pid_t> busy;
    for (int i = 0; i < options.busy; i++) busy.push_back(spawn_busy_loop());
    // mkstemp creates a unique file that is closed at once, so the show opens the log by name.
    char logTemplate[] = "/tmp/plenivar-frames-XXXXXX";
    int logFd = mkstemp(logTemplate);
    if (logFd >= 0) close(logFd);
    const std::string log = logTemplate;
    printf("playing the show (%.1f s of music%s) with %d busy loop%s beside it ...\n", musicSeconds,
           options.seconds > 0 ? ", cut short" : "", options.busy, options.busy == 1 ? "" : "s");
    fflush(stdout);
    const int status = run_show(options, log);
    for (pid_t pid : busy) stop_child(pid);
    // A second pause lets the sound's tail reach the recording before it stops.
    sleep_seconds(SETTLE_SECONDS);
    AudiosyncRecording recording;
    audiosync_record_stop(&recording);
    pulse_server_stop(&server);
    const std::vector<FrameLogRow> frames = frame_log_read(log.c_str());
    unlink(log.c_str());
    if (status != 0 || frames.empty()) {
        fprintf(stderr, "plenivar-audiosync: the show exited with %d after %zu logged frames\n", status,
                frames.size());
        return 1;
    }

    const uint64_t recordingFirst = audiosync_first_sound(recording.left, START_LEVEL);
    if (recordingFirst >= recording.left.size()) {
        fprintf(stderr, "plenivar-audiosync: the recording holds no sound\n");
        return 1;
    }
    // Recording frame minus stream frame at the first sound; the starting alignment for the gap
    // search.
    const int64_t shift = (int64_t)recordingFirst - (int64_t)offlineFirst;
    const std::vector<AudiosyncGap> gaps = audiosync_find_gaps(recording.left, offline, shift,
                                                               (uint64_t)(GAP_SECONDS * RATE), GAP_QUIET, GAP_LOUD);
    // When a stream frame was heard: its frame in the recording, on the recording's time base.
    const uint64_t window = (uint64_t)(ORIGIN_WINDOW_SECONDS * RATE);
    // Maps a stream frame to recording frame r, then to seconds as the nearby origin plus r /
    // RATE; -1 when either step fails.
    auto heard_at = [&](uint64_t streamFrame) {
        const int64_t r = audiosync_recording_frame(gaps, shift, streamFrame);
        if (r < 0) return -1.0;
        const double origin = audiosync_origin_near(recording.origins, (uint64_t)r, window, ORIGIN_BREAK_SECONDS, nullptr);
        return origin < 0 ? -1.0 : origin + (double)r / RATE;
    };
    FILE* csv = options.csv.empty() ? nullptr : fopen(options.csv.c_str(), "w");
    if (csv) fprintf(csv, "present_s,part,picture_ms,unpredicted_ms,clock_ms,lead_ms\n");
    std::vector<double> picture, unpredicted, clock, lead;
    size_t behindMoreThanFrame = 0;
    double firstPresent = -1;
    // Starts at 1 because each frame is compared with the previous frame's presentation time.
    for (size_t i = 1; i < frames.size(); i++) {
        const FrameLogRow& f = frames[i];
        // Skips the first second of stream time, whose time base is unsure.
        if ((double)f.heardFrame / RATE < SKIP_SECONDS) continue;
        const double drawnHeard = heard_at(f.drawnFrame);
        const double readHeard = heard_at(f.heardFrame);
        const double present = f.presentUsec * 1e-6, previousPresent = frames[i - 1].presentUsec * 1e-6;
        if (drawnHeard < 0 || readHeard < 0) continue;
        if (firstPresent < 0) firstPresent = present;
        // Positive: the picture shows the music before it is heard.
        picture.push_back((drawnHeard - present) * 1000.0);
        unpredicted.push_back((readHeard - present) * 1000.0);
        clock.push_back((readHeard - f.readUsec * 1e-6) * 1000.0);
        lead.push_back((double)(f.drawnFrame - f.heardFrame) * 1000.0 / RATE);
        // Counted when the picture trails by more than the time since the previous present: with a
        // 16.7 ms interval, -20 ms counts.
        if (picture.back() < -(present - previousPresent) * 1000.0) behindMoreThanFrame++;
        if (csv)
            fprintf(csv, "%.6f,%d,%.3f,%.3f,%.3f,%.3f\n", present - firstPresent, f.part, picture.back(),
                    unpredicted.back(), clock.back(), lead.back());
    }
    if (csv) fclose(csv);

    double gapSeconds = 0;
    for (const AudiosyncGap& gap : gaps) gapSeconds += (double)gap.length / RATE;
    std::vector<double> intervals;
    for (size_t i = 1; i < frames.size(); i++) intervals.push_back((frames[i].presentUsec - frames[i - 1].presentUsec) * 1e-3);

    printf("%zu frames presented, %.1f ms median frame, %d busy loop%s; recorded %.1f s of sound\n", frames.size(),
           audiosync_quantile(intervals, 0.5), options.busy, options.busy == 1 ? "" : "s",
           (double)(recording.left.size() - recordingFirst) / RATE);
    printf("offsets heard - shown, positive: the picture is early\n");
    print_summary("picture (the frame as drawn, at presentation)", picture);
    print_summary("picture had it shown the heard position", unpredicted);
    print_summary("clock (heard position at the read)", clock);
    print_summary("lead the frame was drawn ahead by", lead);
    printf("frames behind the sound by more than their own frame time: %zu of %zu\n", behindMoreThanFrame,
           picture.size());
    printf("gaps in the sound (>= %.0f ms of silence where the music plays): %zu, %.1f ms in all\n",
           GAP_SECONDS * 1000, gaps.size(), gapSeconds * 1000);
    // At most ten gaps are listed; offsets are relative to the first sound and to the starting
    // shift.
    for (size_t i = 0; i < gaps.size() && i < 10; i++)
        printf("  gap at %.3f s of the recording's music, %.1f ms of silence, sound %.1f ms later from there on\n",
               (double)(gaps[i].start - recordingFirst) / RATE, (double)gaps[i].length * 1000 / RATE,
               (double)(gaps[i].shiftAfter - shift) * 1000 / RATE);
    // Exit code 1 when no frame could be measured.
    return picture.empty() ? 1 : 0;
}
