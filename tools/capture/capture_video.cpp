#include "tools/capture/capture_video.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// x264's faster presets cost a fraction of the default's time for a show of flat
// colours and soft gradients, at the same quality setting.
static const char kPreset[] = "veryfast";

std::string capture_find_program(const char* name) {
    const char* path = getenv("PATH");
    if (!path || !name || !*name) return std::string();
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";  // an empty PATH entry is the working directory
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// ffmpeg reads "%" in an input name as the start of a number pattern; a literal one
// is written twice.
static std::string escape_pattern(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// A name that starts with "-" would be read as an option.
static std::string plain_path(const char* path) {
    std::string p(path);
    return p[0] == '-' ? "./" + p : p;
}

std::vector<std::string> capture_video_arguments(const CaptureVideoJob* job) {
    std::string frames = escape_pattern(plain_path(job->outDir)) + "/frame-%06d.png";
    return {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        "-framerate", std::to_string(job->fps), "-start_number", std::to_string(job->firstFrame),
        "-i", frames, "-i", plain_path(job->wavPath),
        // Frames left in DIR by an earlier, longer capture must not join this video.
        "-frames:v", std::to_string(job->frameCount),
        "-c:v", "libx264", "-preset", kPreset, "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
        plain_path(job->videoPath),
    };
}

std::vector<std::string> capture_video_stream_arguments(const CaptureVideoStream* stream) {
    return {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        // Raw inputs say all there is to know: ffmpeg must not read ahead in one pipe to
        // learn about it (seconds of sound) while this side waits to write the other.
        "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64",
        "-f", "rawvideo", "-pix_fmt", "bgra",
        "-s", std::to_string(stream->width) + "x" + std::to_string(stream->height),
        "-framerate", std::to_string(stream->fps), "-i", "pipe:3",
        "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64",
        "-f", "s16le", "-ar", std::to_string(stream->rate), "-ac", "2", "-i", "pipe:4",
        "-c:v", "libx264", "-preset", kPreset, "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
        plain_path(stream->videoPath),
    };
}

static int spawn(const char* program, std::vector<std::string> args, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program, actions, nullptr, argv.data(), environ) != 0) return 0;
    return (int)pid;
}

static int wait_for(int pid) {
    int status = 0;
    while (waitpid((pid_t)pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int capture_video_pipe_open(const char* program, const CaptureVideoStream* stream, CaptureVideoPipe* out) {
    *out = CaptureVideoPipe{0, -1, -1};
    int frames[2], sound[2];
    if (pipe2(frames, O_CLOEXEC) != 0) return 0;
    if (pipe2(sound, O_CLOEXEC) != 0) {
        close(frames[0]);
        close(frames[1]);
        return 0;
    }
    // The child's 3 and 4 are the read ends; dup2 clears close-on-exec on them only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, frames[0], 3);
    posix_spawn_file_actions_adddup2(&actions, sound[0], 4);
    const int pid = spawn(program, capture_video_stream_arguments(stream), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(frames[0]);
    close(sound[0]);
    if (!pid) {
        close(frames[1]);
        close(sound[1]);
        return 0;
    }
    *out = CaptureVideoPipe{pid, frames[1], sound[1]};
    return 1;
}

int capture_write_all(int fd, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t done = write(fd, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return 0;
        bytes += done;
        size -= (size_t)done;
    }
    return 1;
}

int capture_video_pipe_close(CaptureVideoPipe* pipe) {
    if (pipe->frames >= 0) close(pipe->frames);
    if (pipe->sound >= 0) close(pipe->sound);
    pipe->frames = pipe->sound = -1;
    const int ok = pipe->pid ? wait_for(pipe->pid) : 0;
    pipe->pid = 0;
    return ok;
}

int capture_video_encode(const char* program, const CaptureVideoJob* job) {
    const int pid = spawn(program, capture_video_arguments(job), nullptr);
    return pid ? wait_for(pid) : 0;
}
