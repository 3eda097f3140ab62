// The command line of plenivar-capture.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "tools/capture/capture.h"
#include "tools/capture/capture_frame.h"
#include "tools/capture/capture_timing.h"

// kMaxFrameSide bounds each side given to --frame.
enum { kDefaultFps = 25, kMaxFps = 1000, kMaxFrameSide = 8192 };

void capture_usage(FILE* out) {
    fprintf(out,
            "usage: plenivar-capture --out DIR [--fps N] [--from SECONDS] [--to SECONDS]\n"
            "                        [--wav FILE] [--video FILE] [--data DIR]\n"
            "                        [--scale N|auto] [--msaa N] [--frame WxH]\n"
            "       plenivar-capture --video FILE [--fps N] [--from SECONDS] [--to SECONDS] [--wav FILE]\n"
            "                        [--data DIR] [--scale N|auto] [--msaa N] [--frame WxH]\n"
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
            "  --scale N       draw at N times 640x480, N from 1 to 4 (default 1); auto:\n"
            "                  the largest that fits the --frame size\n"
            "  --msaa N        multisample each pixel N times: 2, 4 or 8 (default none)\n"
            "  --frame WxH     centre the picture on a W x H frame with black bars, such\n"
            "                  as --scale 2 --frame 1920x1080 for a 1080p video\n"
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
    // The end check rejects trailing text such as "25x"; the range check rejects 0 and negatives.
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxFps) return 0;
    *out = (uint32_t)value;
    return 1;
}

static int parse_seconds(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    double value = strtod(text, &end);
    // strtod also parses "inf" and "nan", which isfinite rejects; negative times are rejected too.
    if (errno != 0 || end == text || *end != '\0' || !isfinite(value) || value < 0) return 0;
    *out = value;
    return 1;
}

static int parse_scale(const char* text, int* out) {
    if (strcmp(text, "auto") == 0) {
        *out = 0;
        return 1;
    }
    // Only one digit from '1' up to CAPTURE_MAX_SCALE is taken, so "10" fails at text[1]; "auto"
    // is stored as 0 and resolved later in check_frame.
    if (text[0] < '1' || text[0] > '0' + CAPTURE_MAX_SCALE || text[1] != '\0') return 0;
    *out = text[0] - '0';
    return 1;
}

static int parse_msaa(const char* text, int* out) {
    // "1" is accepted and stored as 1, which the error text below names as no multisampling.
    static const char* const kSamples[] = {"1", "2", "4", "8"};
    for (const char* s : kSamples) {
        if (strcmp(text, s) == 0) {
            *out = s[0] - '0';
            return 1;
        }
    }
    return 0;
}

// WIDTHxHEIGHT, both whole numbers from 1 to kMaxFrameSide.
static int parse_frame_size(const char* text, uint32_t* width, uint32_t* height) {
    uint32_t* side[2] = {width, height};
    const char* at = text;
    for (int i = 0; i < 2; ++i) {
        // A digit must come first because strtol would also accept leading spaces or a sign, as in
        // "+5x5".
        if (*at < '0' || *at > '9') return 0;
        char* end = nullptr;
        errno = 0;
        long value = strtol(at, &end, 10);
        if (errno != 0 || value < 1 || value > kMaxFrameSide) return 0;
        // The width must end exactly at 'x' and the height at the end of the text: "1920x1080"
        // gives 1920, then moves past the 'x' and gives 1080.
        if (*end != (i == 0 ? 'x' : '\0')) return 0;
        *side[i] = (uint32_t)value;
        at = end + 1;
    }
    return 1;
}

// The scale and the frame size together: the picture must fit the frame, and a
// video's frame must have even sides (H.264's colour planes are half size).
static int check_frame(CaptureOptions* options, FILE* err) {
    const uint32_t w = options->frameWidth, h = options->frameHeight;
    // A width of 0 means --frame was not given, since parse_frame_size never stores 0.
    if (w == 0) {
        if (options->scale == 0) {
            fprintf(err, "plenivar-capture: --scale auto needs --frame WxH to choose the scale that fits it\n");
            return 0;
        }
        return 1;
    }
    // auto becomes the largest scale that fits. When none fits, the result is 0 and the check
    // below runs with 1, so the error names the scale-1 picture size.
    if (options->scale == 0) options->scale = capture_frame_scale_to_fit(w, h);
    const int scale = options->scale > 0 ? options->scale : 1;
    CaptureFrame frame;
    if (!capture_frame_place(scale, w, h, &frame)) {
        fprintf(err, "plenivar-capture: --frame %ux%u is smaller than the picture (%dx%d at --scale %d)\n", w, h,
                CAPTURE_PICTURE_WIDTH * scale, CAPTURE_PICTURE_HEIGHT * scale, scale);
        return 0;
    }
    // Both sides are checked because the video needs even sides, as the comment above this
    // function says.
    if (options->videoPath && (w % 2 || h % 2)) {
        fprintf(err, "plenivar-capture: --frame %ux%u with --video: the video needs even sides\n", w, h);
        return 0;
    }
    return 1;
}

CaptureArgs capture_parse_args(int argc, char** argv, CaptureOptions* options, FILE* err) {
    *options = CaptureOptions{nullptr, kDefaultFps, 0.0, -1.0, nullptr, nullptr, nullptr, 1, 1, 0, 0};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Help stops parsing at once, so anything after it, even an unknown argument, is ignored.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            capture_usage(stdout);
            return CAPTURE_ARGS_HELP;
        }
        static const char* const kWithValue[] = {"--out",   "--fps",   "--from", "--to",   "--wav",
                                                 "--video", "--data",  "--scale", "--msaa", "--frame"};
        int known = 0;
        // Every option except help takes a value, so anything not in this list, including a bare
        // word, is rejected.
        for (const char* name : kWithValue) known |= strcmp(arg, name) == 0;
        if (!known) {
            fprintf(err, "plenivar-capture: unknown argument \"%s\" (try --help)\n", arg);
            return CAPTURE_ARGS_BAD;
        }
        if (i + 1 >= argc) {
            fprintf(err, "plenivar-capture: %s needs a value (try --help)\n", arg);
            return CAPTURE_ARGS_BAD;
        }
        // The next word is always taken as the value: "--out --fps" makes "--fps" the output
        // directory.
        const char* value = argv[++i];
        if (strcmp(arg, "--out") == 0 || strcmp(arg, "--wav") == 0 || strcmp(arg, "--video") == 0 ||
            strcmp(arg, "--data") == 0) {
            if (value[0] == '\0') {
                fprintf(err, "plenivar-capture: %s needs a non-empty path\n", arg);
                return CAPTURE_ARGS_BAD;
            }
            // The third character tells the four path options apart; a repeated option keeps its
            // last value.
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
        } else if (strcmp(arg, "--scale") == 0) {
            if (!parse_scale(value, &options->scale)) {
                fprintf(err, "plenivar-capture: --scale wants 1 to %d or auto, not \"%s\"\n", CAPTURE_MAX_SCALE, value);
                return CAPTURE_ARGS_BAD;
            }
        } else if (strcmp(arg, "--msaa") == 0) {
            if (!parse_msaa(value, &options->msaa)) {
                fprintf(err, "plenivar-capture: --msaa wants 2, 4 or 8 samples (1: none), not \"%s\"\n", value);
                return CAPTURE_ARGS_BAD;
            }
        } else if (strcmp(arg, "--frame") == 0) {
            if (!parse_frame_size(value, &options->frameWidth, &options->frameHeight)) {
                fprintf(err, "plenivar-capture: --frame wants WIDTHxHEIGHT up to %dx%d, such as 1920x1080, not \"%s\"\n",
                        kMaxFrameSide, kMaxFrameSide, value);
                return CAPTURE_ARGS_BAD;
            }
        } else {
            // The only known options left here are --from and --to.
            double* target = strcmp(arg, "--from") == 0 ? &options->fromSeconds : &options->toSeconds;
            if (!parse_seconds(value, target)) {
                fprintf(err, "plenivar-capture: %s wants a time in seconds (0 or more), not \"%s\"\n", arg, value);
                return CAPTURE_ARGS_BAD;
            }
        }
    }
    // At least one output is needed: PNG frames in DIR, or the video.
    if (!options->outDir && !options->videoPath) {
        fprintf(err, "plenivar-capture: --out DIR or --video FILE is required (try --help)\n");
        return CAPTURE_ARGS_BAD;
    }
    // Checked after every argument is read, so --scale, --frame and --video may come in any order.
    if (!check_frame(options, err)) return CAPTURE_ARGS_BAD;
    // A --to of -1 means no end was given, so it is only compared when 0 or more.
    if (options->toSeconds >= 0 && options->toSeconds <= options->fromSeconds) {
        fprintf(err, "plenivar-capture: --to (%g s) must come after --from (%g s)\n", options->toSeconds,
                options->fromSeconds);
        return CAPTURE_ARGS_BAD;
    }
    // Even with --to after --from, the frame grid may hold no frame between them, as when both
    // times round up to the same first frame index at a low fps.
    if (options->toSeconds >= 0 &&
        capture_first_frame_at(options->toSeconds, options->fps) <=
            capture_first_frame_at(options->fromSeconds, options->fps)) {
        fprintf(err, "plenivar-capture: no frame at %u fps falls from %g s to before %g s\n", options->fps,
                options->fromSeconds, options->toSeconds);
        return CAPTURE_ARGS_BAD;
    }
    return CAPTURE_ARGS_RUN;
}
