// plenivar-audiosync: how far the player's clock is from the sound it plays,
// measured live through a private PulseAudio server with a virtual output.
//
// The player plays a module of clicks on known rows into a null sink while
// this program reads the clock every millisecond (CLOCK_MONOTONIC stamps) and
// records the sink's monitor (placed on the same clock, see audiosync_record.h).
// For every click, offset = when its row was heard - when the clock first
// reported that row; positive means the picture shows a row before it is heard.
#include "platform/music/modplayer.h"
#include "tools/audiosync/audiosync_analysis.h"
#include "tools/audiosync/audiosync_record.h"
#include "tools/audiosync/audiosync_show.h"
#include "tools/audiosync/audiosync_song.h"
#include "tools/audiosync/pulse_server.h"

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

enum : uint32_t {
    RATE = 44100,
    ONSET_THRESHOLD = 3000,     // the clicks peak near 7500 in the mix
    ONSET_START_LEVEL = 16,     // the first frame off digital silence
    ONSET_LOOKBACK_FRAMES = 441,
};
const double QUIET_SECONDS = 0.1;  // clicks are 0.48 s apart and 0.03 s long
// A null sink with no client renders up to 2 s ahead; once the recorder asks for
// less, that has to play out before the sink runs at the latency asked of it.
const double SETTLE_SECONDS = 2.5;
const double ORIGIN_WINDOW_SECONDS = 0.5;
const double FIRST_COUNTED_ROW = 16;  // 0.96 s into the music
const double ORIGIN_BREAK_SECONDS = 0.002;  // reads drift by microseconds; a rewind jumps by milliseconds
const double GRACE_SECONDS = 5.0;  // beyond the song's length before the loop gives up
// What a viewer does not notice; the exit status says only whether anything was measured.
const double GOAL_MEDIAN_MS = 5.0;
const double GOAL_P95_MS = 10.0;

struct Options {
    std::string output = "pulse";
    int bufferMs = 0;  // 0: what the client asks for by itself
    double seconds = 30.0;
    std::string csv;
    AudiosyncShowOptions show;
};

void usage(FILE* to)
{
    fprintf(to,
            "usage: plenivar-audiosync [--output pulse|sdl] [--buffer-ms N] [--seconds S] [--csv FILE]\n"
            "  Starts a private PulseAudio server with a null sink, plays a module of clicks\n"
            "  through the module player and prints the offset between when each marked row\n"
            "  is heard and when the player's clock reported it (median, 95th percentile, worst).\n"
            "  --output     pulse: the player's default output (straight to the server);\n"
            "               sdl: SDL's audio on its PulseAudio driver\n"
            "  --buffer-ms  the stream's buffer, set through PULSE_LATENCY_MSEC (default: none set)\n"
            "  --seconds    length of the measurement (default 30, 5..600)\n"
            "  --csv        also write row,heard_s,shown_s,offset_ms per click\n"
            "\n"
            "usage: plenivar-audiosync --show PROGRAM --data DIR [--busy N] [--buffer-ms N] [--seconds S]\n"
            "                          [--csv FILE]\n"
            "  Plays the show itself (PROGRAM --window, started in DIR, on the display DISPLAY\n"
            "  names) into the private server and measures every presented frame against the\n"
            "  recorded sound: the picture as drawn, the picture had it shown the position\n"
            "  heard when its drawing began, and the clock itself; then looks for gaps in\n"
            "  the sound.\n"
            "  --busy       start N busy loops beside the show (load on the cores)\n"
            "  --buffer-ms  the show's stream buffer (PULSE_LATENCY_MSEC for the show alone)\n"
            "  --seconds    stop the show after S seconds (default: its end)\n"
            "  --csv        also write every frame's figures\n");
}

int parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            exit(0);
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "plenivar-audiosync: %s needs a value\n", arg.c_str());
            return 0;
        }
        std::string value = argv[++i];
        char* end = nullptr;
        if (arg == "--show") {
            options->show.program = value;
        } else if (arg == "--data") {
            options->show.data = value;
        } else if (arg == "--busy") {
            long n = strtol(value.c_str(), &end, 10);
            if (*end || n < 0 || n > 16) {
                fprintf(stderr, "plenivar-audiosync: --busy wants 0..16\n");
                return 0;
            }
            options->show.busy = (int)n;
        } else if (arg == "--output" && (value == "pulse" || value == "sdl")) {
            options->output = value;
        } else if (arg == "--buffer-ms") {
            long ms = strtol(value.c_str(), &end, 10);
            if (*end || ms < 1 || ms > 2000) {
                fprintf(stderr, "plenivar-audiosync: --buffer-ms wants 1..2000\n");
                return 0;
            }
            options->bufferMs = (int)ms;
            options->show.bufferMs = (int)ms;
        } else if (arg == "--seconds") {
            double seconds = strtod(value.c_str(), &end);
            if (*end || !(seconds >= 5 && seconds <= 600)) {
                fprintf(stderr, "plenivar-audiosync: --seconds wants 5..600\n");
                return 0;
            }
            options->seconds = seconds;
            options->show.seconds = seconds;
        } else if (arg == "--csv") {
            options->csv = value;
            options->show.csv = value;
        } else {
            fprintf(stderr, "plenivar-audiosync: unknown or bad argument %s %s\n", arg.c_str(), value.c_str());
            return 0;
        }
    }
    return 1;
}

volatile sig_atomic_t g_interrupted = 0;

void on_interrupt(int signal)
{
    (void)signal;
    g_interrupted = 1;
}

void sleep_seconds(double seconds)
{
    struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&wait, nullptr);
}

struct Played {
    std::vector<AudiosyncClockRead> reads;
    std::vector<double> latencyMs;  // what the player said it corrects for
    std::string outputName;
};

// Plays the song and reads the clock until it ends. 0 when the player did not start.
int play_and_read(const Options& options, const AudiosyncSong& song, Played* played)
{
    if (options.output == "sdl")
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    if (options.bufferMs > 0)
        setenv("PULSE_LATENCY_MSEC", std::to_string(options.bufferMs).c_str(), 1);
    int ok = modplayer_init(-1, RATE, 0) && modplayer_load(song.bytes.data(), (uint32_t)song.bytes.size(), 1) &&
             modplayer_set_position_scaler(256);
    played->outputName = modplayer_get_output_name();
    if (ok && played->outputName != options.output) {
        fprintf(stderr, "plenivar-audiosync: the player opened %s, not %s\n", played->outputName.c_str(),
                options.output.c_str());
        ok = 0;
    }
    ok = ok && modplayer_play(0, 0, 1);
    unsetenv("PULSE_LATENCY_MSEC");
    if (!ok) {
        modplayer_shutdown();
        return 0;
    }
    double songSeconds = song.rowSeconds * song.rowsPerOrder * song.orderCount;
    double started = audiosync_now();
    played->reads.reserve((size_t)((songSeconds + GRACE_SECONDS) * 1100));
    while (!g_interrupted && modplayer_is_active() && audiosync_now() - started < songSeconds + GRACE_SECONDS) {
        double before = audiosync_now();
        uint32_t position = modplayer_get_position();
        double after = audiosync_now();
        double rows = (double)(position & 0xFFFF) * song.rowsPerOrder + (double)(position >> 16) / 256.0;
        played->reads.push_back(AudiosyncClockRead{(before + after) / 2, rows});
        if (played->reads.size() % 100 == 0)
            played->latencyMs.push_back(1000.0 * modplayer_get_latency_frames() / RATE);
        sleep_seconds(0.001);
    }
    modplayer_shutdown();
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options)) {
        usage(stderr);
        return 2;
    }
    if (!options.show.program.empty() || !options.show.data.empty()) {
        if (options.show.program.empty() || options.show.data.empty()) {
            fprintf(stderr, "plenivar-audiosync: --show and --data go together\n");
            return 2;
        }
        signal(SIGINT, on_interrupt);
        return audiosync_show_run(options.show);
    }
    AudiosyncSong song = audiosync_song(options.seconds);
    if (song.bytes.empty()) {
        fprintf(stderr, "plenivar-audiosync: could not write the click module\n");
        return 1;
    }
    // Ctrl+C ends the playing early but still stops the server and reports.
    signal(SIGINT, on_interrupt);
    signal(SIGTERM, on_interrupt);
    PulseServer server;
    const char* why = nullptr;
    if (!pulse_server_start(&server, RATE, &why)) {
        fprintf(stderr, "plenivar-audiosync: no PulseAudio server: %s\n", why);
        return 1;
    }
    double songSeconds = song.rowSeconds * song.rowsPerOrder * song.orderCount;
    if (!audiosync_record_start(server.monitorName, RATE, songSeconds + GRACE_SECONDS + 2)) {
        fprintf(stderr, "plenivar-audiosync: cannot record %s\n", server.monitorName);
        pulse_server_stop(&server);
        return 1;
    }
    sleep_seconds(SETTLE_SECONDS);
    printf("playing %.1f s of clicks through %s, buffer %s ms ...\n", songSeconds, options.output.c_str(),
           options.bufferMs ? std::to_string(options.bufferMs).c_str() : "default");
    fflush(stdout);
    Played played;
    int ok = play_and_read(options, song, &played);
    sleep_seconds(SETTLE_SECONDS);
    AudiosyncRecording recording;
    audiosync_record_stop(&recording);
    pulse_server_stop(&server);
    if (!ok) {
        fprintf(stderr, "plenivar-audiosync: the player did not start on %s\n", options.output.c_str());
        return 1;
    }

    std::vector<uint64_t> onsets = audiosync_find_onsets(recording.left.data(), recording.left.size(), ONSET_THRESHOLD,
                                                         (uint32_t)(QUIET_SECONDS * RATE), ONSET_START_LEVEL,
                                                         ONSET_LOOKBACK_FRAMES);
    FILE* csv = options.csv.empty() ? nullptr : fopen(options.csv.c_str(), "w");
    if (csv)
        fprintf(csv, "row,heard_s,shown_s,offset_ms\n");
    std::vector<double> offsets;
    std::vector<double> spreads;
    double firstHeard = -1;
    for (uint64_t onset : onsets) {
        double spread = 0;
        double origin = audiosync_origin_near(recording.origins, onset, (uint64_t)(ORIGIN_WINDOW_SECONDS * RATE),
                                              ORIGIN_BREAK_SECONDS, &spread);
        if (origin < 0)
            continue;
        double heard = origin + (double)onset / RATE;
        // Which click: the mark nearest to where the clock stood when it was
        // heard; unambiguous while the clock is less than half a mark spacing off.
        double row = audiosync_nearest_mark(audiosync_rows_at(played.reads, heard), song.markEvery);
        // The clock stands at row 0 before anything sounds, so the first click
        // says nothing; and when the player's stream joins, the sink rewinds
        // what it had rendered ahead, which breaks the recording somewhere in
        // one fragment: the time base of the clicks just after it is unsure.
        if (row < FIRST_COUNTED_ROW)
            continue;
        double shown = audiosync_crossing_time(played.reads, row);
        if (shown < 0)
            continue;
        if (firstHeard < 0)
            firstHeard = heard;
        offsets.push_back((heard - shown) * 1000.0);
        spreads.push_back(spread * 1000.0);
        if (csv)
            fprintf(csv, "%.0f,%.6f,%.6f,%.3f\n", row, heard - firstHeard, shown - firstHeard, offsets.back());
    }
    if (csv)
        fclose(csv);
    AudiosyncSummary summary = audiosync_summarise(offsets);
    AudiosyncSteps steps = audiosync_steps(played.reads, 1.0 / song.rowSeconds);
    uint32_t expected = song.orderCount * song.rowsPerOrder / song.markEvery;
    printf("output %s, buffer %s ms, player's latency %.1f ms (median of its reports)\n", played.outputName.c_str(),
           options.bufferMs ? std::to_string(options.bufferMs).c_str() : "default",
           audiosync_quantile(played.latencyMs, 0.5));
    printf("recorded %.2f s, %zu clicks found of %u played, %zu clock reads\n", (double)recording.left.size() / RATE,
           onsets.size(), expected, played.reads.size());
    printf("time base: recording origin known to %.3f ms (median over clicks of the 10..90%% spread of nearby reads)\n",
           audiosync_quantile(spreads, 0.5));
    printf("offset heard - shown (ms): median %+.2f  p95 |offset| %.2f  worst |offset| %.2f  range %+.2f .. %+.2f  (n=%zu)\n",
           summary.median, summary.p95, summary.worst, summary.lowest, summary.highest, summary.count);
    printf("clock steps between reads: %zu backwards, largest %.3f rows, largest beyond the time between the reads "
           "%.3f rows\n",
           steps.backwards, steps.largestStep, steps.largestJump);
    int met = summary.count > 0 && fabs(summary.median) <= GOAL_MEDIAN_MS && summary.p95 <= GOAL_P95_MS;
    printf("goal (median within +-%.0f ms, 95th percentile within +-%.0f ms): %s\n", GOAL_MEDIAN_MS, GOAL_P95_MS,
           met ? "met" : "not met");
    return summary.count > 0 ? 0 : 1;
}
