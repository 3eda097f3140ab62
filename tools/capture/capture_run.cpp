// The capture loop: the show's own start-up and frames on an offscreen device and the
// offline module player, one frame per 1/fps of sound.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/gfx/gfx.h"
#include "platform/music/modplayer.h"
#include "shell/demo.h"
#include "tools/capture/capture.h"
#include "tools/capture/capture_encoder.h"
#include "tools/capture/capture_frame.h"
#include "tools/capture/capture_log.h"
#include "tools/capture/capture_png.h"
#include "tools/capture/capture_progress.h"
#include "tools/capture/capture_timing.h"
#include "tools/capture/capture_video.h"
#include "tools/capture/capture_wav.h"

// The PNG is most of a frame's cost (bench/capture); see capture_png.cpp for the choice.
enum { kWidth = 640, kHeight = 480, kPngLevel = 1 };

static struct {
    GfxDevice* device;
    int scale, msaa;          // asked for on the command line
    CaptureFrame frame;       // where the picture sits in each written frame
    CaptureEncoder* encoder;  // writes the frames while the next ones are drawn
    int16_t* sound;     // one frame's sound, stereo
    uint32_t soundCapacity;
    FILE* log;
    CaptureWav wav;
    CaptureVideoPipe video;  // frames and sound straight to ffmpeg, without --out
    CaptureProgress progress;
} capture;

static GfxDevice* capture_open_device(uint32_t format) {
    if (gfx_failed(gfx_device_create_offscreen_scaled(kWidth, kHeight, format, capture.scale, capture.msaa,
                                                      &capture.device)))
        capture.device = nullptr;
    return capture.device;
}

static void capture_close_device(void) {
    if (capture.device) gfx_release(capture.device);
    capture.device = nullptr;
}

static int capture_init_music(void) { return modplayer_init_offline(CAPTURE_SAMPLE_RATE); }

static void capture_show_message(const char* text) { fprintf(stderr, "plenivar-capture: %s\n", text); }

static const DemoHost kCaptureHost = {capture_open_device, capture_close_device, capture_init_music,
                                      capture_show_message, 0};

// mkdir -p: every missing directory on the way is made.
static int make_directories(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return 0;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

static double wall_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

// Encoding a frame takes longer than drawing it, so every core gets a writer; a few
// frames more than writers keep drawing busy without letting memory grow.
static int encoder_threads(void) {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 1 ? 1 : cores > 4 ? 4 : (int)cores;
}

static void release_buffers(void) {
    if (capture.encoder) capture_encoder_finish(capture.encoder, nullptr, nullptr);
    capture.encoder = nullptr;
    if (capture.video.pid) capture_video_pipe_close(&capture.video);
    free(capture.sound);
    capture.sound = nullptr;
    if (capture.log) fclose(capture.log);
    capture.log = nullptr;
}

// Everything written so far stays; the show is taken down in its own order.
static int fail(const char* what, const std::string& path) {
    capture_progress_break(&capture.progress);
    fprintf(stderr, "plenivar-capture: %s \"%s\": %s\n", what, path.c_str(), strerror(errno));
    if (capture.wav.file) capture_wav_close(&capture.wav);
    release_buffers();
    demo_shutdown();
    return 1;
}

// A frame a writer could not write; the frames queued behind it are dropped.
static int fail_writing(void) {
    std::string path;
    int error = 0;
    capture_encoder_finish(capture.encoder, &path, &error);
    capture.encoder = nullptr;
    errno = error;
    return fail("cannot write", path);
}

// Sample frames of sound the written frames cover.
static uint64_t end_sample_of(uint64_t firstFrame, uint64_t written, uint32_t fps) {
    return capture_frame_start_sample(firstFrame + written, fps, CAPTURE_SAMPLE_RATE) -
           capture_frame_start_sample(firstFrame, fps, CAPTURE_SAMPLE_RATE);
}

// One past the last frame of the whole show, from the music's length once it plays.
static uint64_t frames_in_music(uint32_t fps) {
    ModplayerInfo info;
    if (!modplayer_get_info(&info) || info.lengthMs == 0) return 0;
    return ((uint64_t)info.lengthMs * fps + 999) / 1000;
}

int capture_run(const CaptureOptions* options) {
    // Without --out the frames go straight down a pipe to ffmpeg: no PNG, no frame log.
    const int toFiles = options->outDir != nullptr;
    const std::string outDir = toFiles ? std::string(options->outDir) : std::string();
    const std::string wavPath =
        options->wavPath ? std::string(options->wavPath) : toFiles ? outDir + "/sound.wav" : std::string();
    const std::string logPath = outDir + "/frames.csv";
    const std::string videoPath = options->videoPath ? std::string(options->videoPath) : std::string();
    const uint32_t fps = options->fps;
    const uint64_t firstFrame = capture_first_frame_at(options->fromSeconds, fps);
    const int bounded = options->toSeconds >= 0;
    const uint64_t endFrame = bounded ? capture_first_frame_at(options->toSeconds, fps) : 0;

    // A missing ffmpeg is known now, not after the long part.
    std::string ffmpeg;
    if (options->videoPath) {
        ffmpeg = capture_find_program("ffmpeg");
        if (ffmpeg.empty()) {
            fprintf(stderr, "plenivar-capture: --video needs ffmpeg, and there is none on the PATH\n");
            return 1;
        }
    }
    if (toFiles && !make_directories(outDir)) {
        fprintf(stderr, "plenivar-capture: cannot make the directory \"%s\": %s\n", outDir.c_str(), strerror(errno));
        return 1;
    }

    capture.scale = options->scale;
    capture.msaa = options->msaa;
    if (!capture_frame_place(options->scale, options->frameWidth, options->frameHeight, &capture.frame)) {
        fprintf(stderr, "plenivar-capture: the picture does not fit the frame\n");
        return 2;
    }
    demo_startup(&kCaptureHost);

    capture.soundCapacity = (uint32_t)(capture_frame_start_sample(1, fps, CAPTURE_SAMPLE_RATE) + 1);
    capture.sound = (int16_t*)malloc((size_t)capture.soundCapacity * 2 * sizeof(int16_t));
    if (toFiles) {
        const int threads = encoder_threads();
        capture.encoder = capture_encoder_start(threads, threads + 2, (int)capture.frame.width,
                                                (int)capture.frame.height, kPngLevel);
    } else {
        // A video encoder that gives up must not end this process by its closed pipe.
        signal(SIGPIPE, SIG_IGN);
        const CaptureVideoStream stream = {fps, (int)capture.frame.width, (int)capture.frame.height, CAPTURE_SAMPLE_RATE,
                                           options->videoPath};
        if (!capture_video_pipe_open(ffmpeg.c_str(), &stream, &capture.video)) return fail("cannot start ffmpeg for", videoPath);
        capture.encoder = capture_encoder_start_stream(capture.video.frames, 3, (int)capture.frame.width,
                                                       (int)capture.frame.height);
    }
    if (!capture.encoder || !capture.sound) {
        errno = ENOMEM;
        return fail("out of memory for", toFiles ? outDir : videoPath);
    }
    if (toFiles) {
        capture.log = capture_log_open(logPath.c_str());
        if (!capture.log) return fail("cannot write", logPath);
    }
    if (!wavPath.empty() && !capture_wav_open(&capture.wav, wavPath.c_str(), CAPTURE_SAMPLE_RATE))
        return fail("cannot write", wavPath);

    fprintf(stderr, "plenivar-capture: %u fps, frames %llu", fps, (unsigned long long)firstFrame);
    if (bounded) {
        fprintf(stderr, " to %llu", (unsigned long long)endFrame - 1);
    } else {
        fprintf(stderr, " to the music's end");
    }
    int samples = 1;
    gfx_device_get_render_scale(capture.device, nullptr, &samples);
    fprintf(stderr, ", %ux%u", capture.frame.width, capture.frame.height);
    if (capture.frame.width != capture.frame.pictureWidth || capture.frame.height != capture.frame.pictureHeight)
        fprintf(stderr, " (picture %ux%u)", capture.frame.pictureWidth, capture.frame.pictureHeight);
    if (samples > 1) fprintf(stderr, ", %d samples a pixel", samples);
    if (samples != options->msaa) fprintf(stderr, " (%d asked; the driver offers fewer)", options->msaa);
    fprintf(stderr, ", into %s\n", toFiles ? outDir.c_str() : videoPath.c_str());

    const double started = wall_seconds();
    // Frames before --from are drawn too: the rate and the time left count every one.
    capture_progress_start(&capture.progress, stderr, isatty(STDERR_FILENO), started, 0, endFrame, fps);
    uint64_t written = 0;
    uint64_t frame = 0;
    int32_t lastPart = -1;
    for (; !bounded || frame < endFrame; ++frame) {
        const uint64_t begin = capture_frame_start_sample(frame, fps, CAPTURE_SAMPLE_RATE);
        const uint64_t end = capture_frame_start_sample(frame + 1, fps, CAPTURE_SAMPLE_RATE);
        // The frame shows the music as heard at its first sample, as the show's loop
        // does: read the position, draw, then ask whether the music still plays.
        const uint32_t position = modplayer_get_position();
        demo_draw_frame(position);
        const int32_t part = PartIndex.load();
        const int last = !modplayer_is_active();
        const int keep = frame >= firstFrame;

        if (keep) {
            std::string framePath = videoPath;
            if (toFiles) {
                char name[64];
                snprintf(name, sizeof name, "/frame-%06llu.png", (unsigned long long)frame);
                framePath = outDir + name;
            }
            uint8_t* pixels = capture_encoder_frame(capture.encoder);
            if (!pixels) return fail_writing();
            capture_frame_fill_bars(&capture.frame, pixels);
            if (gfx_failed(gfx_device_read_frame(capture.device, pixels + capture_frame_picture_offset(&capture.frame),
                                                 capture.frame.width * 4))) {
                errno = EIO;
                return fail("cannot read the back buffer for", framePath);
            }
            capture_encoder_submit(capture.encoder, pixels, framePath);
            if (capture.log) {
                const CaptureLogRow row = {frame, (double)begin / CAPTURE_SAMPLE_RATE, position, part};
                if (!capture_log_write(capture.log, &row)) return fail("cannot write", logPath);
            }
            ++written;
        }
        // The frame's own stretch of sound; played also for frames not kept, so that
        // the player's clock and syncs move exactly as in a full run.
        if (!modplayer_render(capture.sound, (uint32_t)(end - begin))) {
            errno = EIO;
            return fail("the module player cannot render for", wavPath.empty() ? videoPath : wavPath);
        }
        if (keep && capture.wav.file && !capture_wav_append(&capture.wav, capture.sound, (uint32_t)(end - begin))) {
            return fail("cannot write", wavPath);
        }
        if (keep && capture.video.pid &&
            !capture_write_all(capture.video.sound, capture.sound, (size_t)(end - begin) * 2 * sizeof(int16_t))) {
            return fail("cannot write the sound to ffmpeg for", videoPath);
        }

        if (part != lastPart) {
            capture_progress_break(&capture.progress);
            fprintf(stderr, "plenivar-capture: %8.2f s  frame %6llu  order %3u  part %2d%s\n",
                    (double)begin / CAPTURE_SAMPLE_RATE, (unsigned long long)frame, (unsigned)(position & 0xFFFFu),
                    (int)part, keep ? "" : "  (not written)");
            lastPart = part;
        }
        if (!bounded && capture.progress.endFrame == 0) capture.progress.endFrame = frames_in_music(fps);
        capture_progress_frame(&capture.progress, frame, wall_seconds(), last);
        if (last) {
            ++frame;
            break;
        }
    }
    capture_progress_break(&capture.progress);
    std::string failedFrame;
    int failedErrno = 0;
    const int framesOk = capture_encoder_finish(capture.encoder, &failedFrame, &failedErrno);
    capture.encoder = nullptr;
    if (!framesOk) {
        errno = failedErrno;
        return fail("cannot write", failedFrame);
    }
    const int pipedOk = capture.video.pid ? capture_video_pipe_close(&capture.video) : 1;
    const double elapsed = wall_seconds() - started;

    const int logOk = !capture.log || fclose(capture.log) == 0;
    capture.log = nullptr;
    const uint64_t soundFrames = written ? end_sample_of(firstFrame, written, fps) : 0;
    const int wavOk = !capture.wav.file || capture_wav_close(&capture.wav);
    release_buffers();
    demo_shutdown();
    if (!logOk) {
        fprintf(stderr, "plenivar-capture: cannot write \"%s\"\n", logPath.c_str());
        return 1;
    }
    if (!wavOk) {
        fprintf(stderr, "plenivar-capture: cannot write \"%s\"\n", wavPath.c_str());
        return 1;
    }

    fprintf(stderr,
            "plenivar-capture: %llu frames drawn (%llu written) in %.1f s: %.2f frames/s against %u asked; "
            "sound %.3f s\n",
            (unsigned long long)frame, (unsigned long long)written, elapsed, elapsed > 0 ? frame / elapsed : 0.0, fps,
            (double)soundFrames / CAPTURE_SAMPLE_RATE);
    if (written == 0) {
        fprintf(stderr, "plenivar-capture: the music ended before %g s: no frame written\n", options->fromSeconds);
        return 1;
    }
    if (!pipedOk) {
        fprintf(stderr, "plenivar-capture: ffmpeg did not make \"%s\"\n", options->videoPath);
        return 1;
    }

    if (options->videoPath && toFiles) {
        fprintf(stderr, "plenivar-capture: encoding %s with %s\n", options->videoPath, ffmpeg.c_str());
        const CaptureVideoJob job = {options->outDir, firstFrame, written, fps, wavPath.c_str(), options->videoPath};
        if (!capture_video_encode(ffmpeg.c_str(), &job)) {
            fprintf(stderr, "plenivar-capture: ffmpeg did not make \"%s\"\n", options->videoPath);
            return 1;
        }
    }
    return 0;
}
