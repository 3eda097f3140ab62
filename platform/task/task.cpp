/*
 * Runs tasks in order, either on one worker thread or inline inside task_queue_add, and numbers
 * them so a caller can wait for a prefix of them. added and done count tasks handed over and
 * finished; since tasks finish in order, done >= id means task id and every one before it have
 * run. In threaded form the deque, the counters and stopping are shared under lock, and one
 * condition variable signals both new jobs and finished ones.
 */
#include "platform/task/task.h"

#include <deque>
#include <new>

#ifndef PLENIVAR_TASK_SERIAL
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

struct Job {
    TaskFunction function;
    void* data;
};

}  // namespace

struct TaskQueue {
    int added = 0;
    int done = 0;
    bool threaded = false;
#ifndef PLENIVAR_TASK_SERIAL
    bool stopping = false;
    std::deque<Job> jobs;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
#endif
};

#ifndef PLENIVAR_TASK_SERIAL
// Linux gives each thread a nice value of its own.
static const int kBackgroundNice = 10;

static void task_worker(TaskQueue* queue, bool background) {
    // Failing to step back leaves the worker at normal priority: slower, never wrong.
    if (background) (void)setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), kBackgroundNice);
    std::unique_lock<std::mutex> held(queue->lock);
    for (;;) {
        queue->changed.wait(held, [queue] { return !queue->jobs.empty() || queue->stopping; });
        // Returns only once the deque is empty, so after stopping is set the worker still runs
        // every queued job before the join in task_queue_finish returns.
        if (queue->jobs.empty()) return;
        Job job = queue->jobs.front();
        queue->jobs.pop_front();
        // The lock is released while the job runs so that add and wait are not blocked behind it.
        held.unlock();
        job.function(job.data);
        held.lock();
        ++queue->done;
        queue->changed.notify_all();
    }
}
#endif

TaskQueue* task_queue_start(TaskQueueMode mode) {
    TaskQueue* queue = new (std::nothrow) TaskQueue;
    if (!queue) return nullptr;
#ifndef PLENIVAR_TASK_SERIAL
    if (mode == TASK_QUEUE_THREADED || mode == TASK_QUEUE_BACKGROUND) {
        try {
            queue->worker = std::thread(task_worker, queue, mode == TASK_QUEUE_BACKGROUND);
            queue->threaded = true;
        } catch (const std::system_error&) {
            // No thread could be made, so add runs each task inline.
            queue->threaded = false;
        }
    }
#else
    (void)mode;
#endif
    return queue;
}

int task_queue_is_threaded(const TaskQueue* queue) { return queue && queue->threaded ? 1 : 0; }

int task_queue_add(TaskQueue* queue, TaskFunction function, void* data) {
    if (!queue || !function) return 0;
#ifndef PLENIVAR_TASK_SERIAL
    if (queue->threaded) {
        std::lock_guard<std::mutex> held(queue->lock);
        queue->jobs.push_back(Job{function, data});
        queue->changed.notify_all();
        // The number is taken under the lock, so it matches the job's place in the deque.
        return ++queue->added;
    }
#endif
    const int id = ++queue->added;
    function(data);
    ++queue->done;
    return id;
}

void task_queue_wait(TaskQueue* queue, int id) {
    if (!queue || id <= 0) return;
#ifndef PLENIVAR_TASK_SERIAL
    if (queue->threaded) {
        std::unique_lock<std::mutex> held(queue->lock);
        queue->changed.wait(held, [queue, id] { return queue->done >= id; });
    }
#endif
}

void task_queue_finish(TaskQueue* queue) {
    if (!queue) return;
#ifndef PLENIVAR_TASK_SERIAL
    if (queue->threaded) {
        {
            std::lock_guard<std::mutex> held(queue->lock);
            queue->stopping = true;
        }
        queue->changed.notify_all();
        queue->worker.join();
    }
#endif
    delete queue;
}
