/*
 * A pool of fixed frame buffers cycles between the drawing thread and writer threads under one
 * mutex and condition variable. The drawer takes an idle buffer with capture_encoder_frame, fills
 * it, and queues it with submit. A writer pops the job, writes it outside the lock as a PNG or
 * down the stream's fd, and returns the buffer to the idle list. After the first failure, later
 * jobs are skipped and frame returns null. Finish waits until the queue is empty and no job is
 * being written, then stop joins the threads, frees the buffers and deletes the encoder.
 */
#include "tools/capture/capture_encoder.h"

#include <errno.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/capture/capture_png.h"
#include "tools/capture/capture_video.h"

namespace {

struct EncodeJob {
    uint8_t* pixels;
    std::string path;
};

}  // namespace

struct CaptureEncoder {
    int width;
    int height;
    int level;
    // -1 means each frame goes to its own PNG file instead.
    int fd = -1;  // a stream's: frames go down it in order
    std::vector<uint8_t*> buffers;  // every slot, for freeing
    std::vector<std::thread> threads;

    std::mutex lock;
    std::condition_variable changed;  // a job queued, a slot freed, or stopping
    std::vector<uint8_t*> idle;  // slots nobody holds
    std::deque<EncodeJob> jobs;
    // Counted so that finish does not stop the threads while a taken job is still being written.
    int writing = 0;  // jobs taken by a thread and not yet done
    bool stopping = false;
    bool failed = false;
    std::string failedPath;
    int failedErrno = 0;
};

static int write_frame(const CaptureEncoder* encoder, const EncodeJob& job) {
    if (encoder->fd >= 0) return capture_write_all(encoder->fd, job.pixels, (size_t)encoder->width * encoder->height * 4);
    return capture_png_write(job.path.c_str(), job.pixels, encoder->width, encoder->height, encoder->level);
}

static void encoder_work(CaptureEncoder* encoder) {
    std::unique_lock<std::mutex> held(encoder->lock);
    for (;;) {
        encoder->changed.wait(held, [encoder] { return !encoder->jobs.empty() || encoder->stopping; });
        // The wait prefers jobs, so frames queued before stopping are still written.
        if (encoder->jobs.empty()) return;  // stopping, and nothing left to write
        EncodeJob job = std::move(encoder->jobs.front());
        encoder->jobs.pop_front();
        ++encoder->writing;
        // Once a write has failed, later jobs only hand back their buffers and are not written.
        const bool skip = encoder->failed;
        held.unlock();

        int ok = 1;
        int error = 0;
        if (!skip) {
            errno = 0;
            ok = write_frame(encoder, job);
            // A failed write that left errno at 0 is reported as EIO; the value only matters when
            // ok is 0.
            error = errno ? errno : EIO;
        }

        held.lock();
        // Only the first failure is kept.
        if (!ok && !encoder->failed) {
            encoder->failed = true;
            encoder->failedPath = job.path;
            encoder->failedErrno = error;
        }
        encoder->idle.push_back(job.pixels);
        --encoder->writing;
        // notify_all, because a drawer waiting for a slot and finish waiting for the drain share
        // this one condition variable.
        encoder->changed.notify_all();
    }
}

static void encoder_stop(CaptureEncoder* encoder) {
    {
        std::lock_guard<std::mutex> held(encoder->lock);
        encoder->stopping = true;
    }
    encoder->changed.notify_all();
    // Each worker returns only once the queue is empty, so joining drains every queued job.
    for (std::thread& thread : encoder->threads) thread.join();
    for (uint8_t* buffer : encoder->buffers) free(buffer);
    delete encoder;
}

static CaptureEncoder* encoder_start(int threads, int slots, int width, int height, int level, int fd) {
    if (threads < 1 || slots < 1 || width <= 0 || height <= 0) return nullptr;
    CaptureEncoder* encoder = new CaptureEncoder;
    encoder->width = width;
    encoder->height = height;
    encoder->level = level;
    encoder->fd = fd;
    for (int i = 0; i < slots; ++i) {
        uint8_t* buffer = (uint8_t*)malloc((size_t)width * height * 4);
        if (!buffer) {
            // No threads exist yet, so stop only frees the buffers made so far.
            encoder_stop(encoder);
            return nullptr;
        }
        encoder->buffers.push_back(buffer);
        encoder->idle.push_back(buffer);
    }
    for (int i = 0; i < threads; ++i) {
        std::thread thread;
        try {
            thread = std::thread(encoder_work, encoder);
        } catch (const std::system_error&) {
            // std::thread throws system_error when the thread cannot be created.
            break;  // fewer writers still work
        }
        encoder->threads.push_back(std::move(thread));
    }
    if (encoder->threads.empty()) {
        encoder_stop(encoder);
        return nullptr;
    }
    return encoder;
}

CaptureEncoder* capture_encoder_start(int threads, int slots, int width, int height, int level) {
    return encoder_start(threads, slots, width, height, level, -1);
}

CaptureEncoder* capture_encoder_start_stream(int fd, int slots, int width, int height) {
    // One writer: a pipe takes the frames in order.
    return fd < 0 ? nullptr : encoder_start(1, slots, width, height, 0, fd);
}

uint8_t* capture_encoder_frame(CaptureEncoder* encoder) {
    std::unique_lock<std::mutex> held(encoder->lock);
    encoder->changed.wait(held, [encoder] { return !encoder->idle.empty() || encoder->failed; });
    if (encoder->failed) return nullptr;
    uint8_t* buffer = encoder->idle.back();
    encoder->idle.pop_back();
    return buffer;
}

void capture_encoder_submit(CaptureEncoder* encoder, uint8_t* pixels, const std::string& path) {
    {
        std::lock_guard<std::mutex> held(encoder->lock);
        encoder->jobs.push_back(EncodeJob{pixels, path});
    }
    encoder->changed.notify_all();
}

int capture_encoder_finish(CaptureEncoder* encoder, std::string* failedPath, int* failedErrno) {
    {
        std::unique_lock<std::mutex> held(encoder->lock);
        // Waiting on writing as well as the queue means the failure fields are final when read
        // below.
        encoder->changed.wait(held, [encoder] { return encoder->jobs.empty() && encoder->writing == 0; });
    }
    const bool failed = encoder->failed;
    if (failed) {
        if (failedPath) *failedPath = encoder->failedPath;
        if (failedErrno) *failedErrno = encoder->failedErrno;
    }
    encoder_stop(encoder);
    return failed ? 0 : 1;
}
