#include "tools/capture/capture_video.h"

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
        plain_path(job->videoPath),
    };
}

int capture_video_encode(const char* program, const CaptureVideoJob* job) {
    std::vector<std::string> args = capture_video_arguments(job);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
