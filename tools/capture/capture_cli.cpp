// The command line of plenivar-capture.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "tools/capture/capture.h"
#include "tools/capture/capture_timing.h"

enum { kDefaultFps = 25, kMaxFps = 1000 };

void capture_usage(FILE* out) {
    fprintf(out,
            "usage: plenivar-capture --out DIR [--fps N] [--from SECONDS] [--to SECONDS]\n"
            "                        [--wav FILE] [--video FILE] [--data DIR]\n"
            "       plenivar-capture --video FILE [--fps N] [--from SECONDS] [--to SECONDS] [--wav FILE]\n"
            "                        [--data DIR]\n"
            "\n"
            "Renders the show offline, with the show's own code and data: the data folder\n"
            "(the one holding \"data.dat\" or \"data/\") is the working directory when it\n"
            "holds either, else the installed one (share/plenivar), or DIR of --data.\n"
            "\n"
            "  --out DIR       write DIR/frame-NNNNNN.png (NNNNNN = frame number from the\n"
            "                  show's start), DIR/frames.csv and DIR/sound.wav; DIR is made\n"
            "                  if missing\n"
            "  --fps N         frames per second of show time, 1 to %d (default %d)\n"
            "  --from SECONDS  write frames from this time on; earlier frames are still\n"
            "                  played and drawn, so the show stands where a full run would\n"
            "  --to SECONDS    stop before this time (default: where the music ends)\n"
            "  --wav FILE      write the sound here instead of DIR/sound.wav\n"
            "  --video FILE    also encode the frames and the sound into FILE with ffmpeg\n"
            "                  (H.264 and AAC; needs ffmpeg on the PATH); without --out\n"
            "                  the frames go straight to ffmpeg, no PNG file is written\n"
            "  --data DIR      take the show's data from DIR\n"
            "  --help          show this text\n"
            "\n"
            "frames.csv has one row per written frame: frame, seconds, order, row,\n"
            "music_time, part_index. Progress goes to standard error: frame, seconds of show,\n"
            "frames a second and time left, rewritten in place on a terminal. The same data\n"
            "gives the same frames.\n",
            kMaxFps, kDefaultFps);
}

static int parse_fps(const char* text, uint32_t* out) {
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxFps) return 0;
    *out = (uint32_t)value;
    return 1;
}

static int parse_seconds(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    double value = strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !isfinite(value) || value < 0) return 0;
    *out = value;
    return 1;
}

CaptureArgs capture_parse_args(int argc, char** argv, CaptureOptions* options, FILE* err) {
    *options = CaptureOptions{nullptr, kDefaultFps, 0.0, -1.0, nullptr, nullptr, nullptr};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            capture_usage(stdout);
            return CAPTURE_ARGS_HELP;
        }
        static const char* const kWithValue[] = {"--out", "--fps", "--from", "--to", "--wav", "--video", "--data"};
        int known = 0;
        for (const char* name : kWithValue) known |= strcmp(arg, name) == 0;
        if (!known) {
            fprintf(err, "plenivar-capture: unknown argument \"%s\" (try --help)\n", arg);
            return CAPTURE_ARGS_BAD;
        }
        if (i + 1 >= argc) {
            fprintf(err, "plenivar-capture: %s needs a value (try --help)\n", arg);
            return CAPTURE_ARGS_BAD;
        }
        const char* value = argv[++i];
        if (strcmp(arg, "--out") == 0 || strcmp(arg, "--wav") == 0 || strcmp(arg, "--video") == 0 ||
            strcmp(arg, "--data") == 0) {
            if (value[0] == '\0') {
                fprintf(err, "plenivar-capture: %s needs a non-empty path\n", arg);
                return CAPTURE_ARGS_BAD;
            }
            if (arg[2] == 'o') options->outDir = value;
            if (arg[2] == 'w') options->wavPath = value;
            if (arg[2] == 'v') options->videoPath = value;
            if (arg[2] == 'd') options->dataDir = value;
        } else if (strcmp(arg, "--fps") == 0) {
            if (!parse_fps(value, &options->fps)) {
                fprintf(err, "plenivar-capture: --fps wants a whole number from 1 to %d, not \"%s\"\n", kMaxFps,
                        value);
                return CAPTURE_ARGS_BAD;
            }
        } else {
            double* target = strcmp(arg, "--from") == 0 ? &options->fromSeconds : &options->toSeconds;
            if (!parse_seconds(value, target)) {
                fprintf(err, "plenivar-capture: %s wants a time in seconds (0 or more), not \"%s\"\n", arg, value);
                return CAPTURE_ARGS_BAD;
            }
        }
    }
    if (!options->outDir && !options->videoPath) {
        fprintf(err, "plenivar-capture: --out DIR or --video FILE is required (try --help)\n");
        return CAPTURE_ARGS_BAD;
    }
    if (options->toSeconds >= 0 && options->toSeconds <= options->fromSeconds) {
        fprintf(err, "plenivar-capture: --to (%g s) must come after --from (%g s)\n", options->toSeconds,
                options->fromSeconds);
        return CAPTURE_ARGS_BAD;
    }
    if (options->toSeconds >= 0 &&
        capture_first_frame_at(options->toSeconds, options->fps) <=
            capture_first_frame_at(options->fromSeconds, options->fps)) {
        fprintf(err, "plenivar-capture: no frame at %u fps falls from %g s to before %g s\n", options->fps,
                options->fromSeconds, options->toSeconds);
        return CAPTURE_ARGS_BAD;
    }
    return CAPTURE_ARGS_RUN;
}
