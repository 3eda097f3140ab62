/*
 * Runs numbered steps through task queues in serial, threaded and background modes and checks that
 * they run one at a time, in the order they were added, with the same checksum in every mode. It
 * also checks that waiting on a task's id returns only after that task and every earlier one ran,
 * that only background tasks run at a raised niceness, and that null queues and procedures are
 * refused. The Work and Step records are owned by the test and must outlive the queue, since the
 * queue holds only their addresses.
 */
#include "platform/task/task.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

// A record the tasks build up: which task ran when, and a checksum that depends on
// the order they ran in.
struct Work {
    std::vector<int> order;
    // Each step XORs in its value and then multiplies, so running the same steps in another order
    // gives a different checksum.
    uint64_t hash = 1469598103934665603ull;
    // Counts steps currently inside run_step; overlapped is set once and never cleared.
    std::atomic<int> running{0};
    int overlapped = 0;
};

struct Step {
    Work* work;
    int number;
};

void run_step(void* data) {
    Step* step = static_cast<Step*>(data);
    Work* work = step->work;
    // fetch_add returns the count before this step entered, so anything but 0 means another step
    // was still running.
    if (work->running.fetch_add(1) != 0) work->overlapped = 1;
    // Enough work that a second worker, were there one, would overlap.
    uint64_t value = (uint64_t)step->number;
    // The 64-bit multiply-add wraps and depends only on the step number, so each step's value is
    // the same in every mode.
    for (int i = 0; i < 20000; ++i) value = value * 6364136223846793005ull + 1442695040888963407ull;
    work->hash = (work->hash ^ value) * 1099511628211ull;
    work->order.push_back(step->number);
    work->running.fetch_sub(1);
}

void run_all(TaskQueueMode mode, int count, Work& work) {
    // Sized before any add so the addresses handed to the queue stay put; a vector grown during
    // the loop could move them.
    std::vector<Step> steps((size_t)count);
    TaskQueue* queue = task_queue_start(mode);
    EXPECT_NE(queue, nullptr);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        steps[(size_t)i] = Step{&work, i};
        ids.push_back(task_queue_add(queue, run_step, &steps[(size_t)i]));
    }
    // Ids start at 1 and rise by one per add, so 50 adds give 1 through 50.
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), count);
    // The test reads the Work after this returns, so it relies on finish having run every added
    // task.
    task_queue_finish(queue);
}

}  // namespace

TEST(TaskQueue, SerialAndThreadedRunTheSameWorkInTheSameOrder) {
    const int count = 50;
    Work serial;
    Work threaded;
    run_all(TASK_QUEUE_SERIAL, count, serial);
    run_all(TASK_QUEUE_THREADED, count, threaded);
    Work background;
    run_all(TASK_QUEUE_BACKGROUND, count, background);
    ASSERT_EQ(serial.order.size(), (size_t)count);
    // The serial order is the reference the other two modes are compared with.
    for (int i = 0; i < count; ++i) EXPECT_EQ(serial.order[(size_t)i], i);
    EXPECT_EQ(threaded.order, serial.order);
    EXPECT_EQ(threaded.hash, serial.hash);
    EXPECT_EQ(serial.overlapped, 0);
    EXPECT_EQ(threaded.overlapped, 0);
    EXPECT_EQ(background.order, serial.order);
    EXPECT_EQ(background.hash, serial.hash);
    EXPECT_EQ(background.overlapped, 0);
}

struct Flag {
    std::atomic<int>* flags;
    int number;
};

void set_flag(void* data) {
    Flag* flag = static_cast<Flag*>(data);
    // The volatile counter keeps the busy loop from being dropped, so each task takes long enough
    // that a wait returning early would find later flags still 0.
    for (volatile int i = 0; i < 200000; i = i + 1) {
    }
    flag->flags[flag->number].store(1);
}

TEST(TaskQueue, WaitReturnsOnceThatTaskAndEveryEarlierOneRan) {
    for (TaskQueueMode mode : {TASK_QUEUE_SERIAL, TASK_QUEUE_THREADED, TASK_QUEUE_BACKGROUND}) {
        std::atomic<int> flags[8];
        Flag steps[8];
        for (auto& f : flags) f.store(0);
        TaskQueue* queue = task_queue_start(mode);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(task_queue_is_threaded(queue), mode != TASK_QUEUE_SERIAL ? 1 : 0);
        int ids[8];
        for (int i = 0; i < 8; ++i) {
            steps[i] = Flag{flags, i};
            ids[i] = task_queue_add(queue, set_flag, &steps[i]);
        }
        // ids[3] belongs to the fourth task added, so flags 0 to 3 must be set once this returns.
        task_queue_wait(queue, ids[3]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(flags[i].load(), 1) << mode << " task " << i;
        task_queue_wait(queue, 0);  // nothing to wait for
        task_queue_finish(queue);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(flags[i].load(), 1) << mode << " task " << i;
    }
}

struct Niceness {
    int caller;
    int task;
};

void read_niceness(void* data) {
    errno = 0;
    // getpriority can return -1 as a real niceness, hence errno is cleared first; with a thread id
    // from SYS_gettid it reads this thread's own niceness.
    static_cast<Niceness*>(data)->task = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
}

// Only a background queue's tasks run below the caller's priority; a serial queue's
// run on the caller's own thread, which stays as it was.
TEST(TaskQueue, BackgroundTasksRunAtLowerPriority) {
    const struct {
        TaskQueueMode mode;
        bool lower;
    } cases[] = {{TASK_QUEUE_SERIAL, false}, {TASK_QUEUE_THREADED, false}, {TASK_QUEUE_BACKGROUND, true}};
    for (const auto& c : cases) {
        Niceness niceness;
        niceness.caller = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
        TaskQueue* queue = task_queue_start(c.mode);
        ASSERT_NE(queue, nullptr);
        // Waiting on the id add returned makes sure the task stored its niceness before the
        // comparison.
        task_queue_wait(queue, task_queue_add(queue, read_niceness, &niceness));
        task_queue_finish(queue);
        if (c.lower) {
            // A greater nice value means a lower priority.
            EXPECT_GT(niceness.task, niceness.caller) << "mode " << c.mode;
        } else {
            EXPECT_EQ(niceness.task, niceness.caller) << "mode " << c.mode;
        }
        // Starting and finishing a queue must leave the caller's own thread at its old niceness.
        EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid)), niceness.caller) << "mode " << c.mode;
    }
}

TEST(TaskQueue, NullsAreRefused) {
    // A refused add returns 0, an id no real task is given.
    EXPECT_EQ(task_queue_add(nullptr, run_step, nullptr), 0);
    TaskQueue* queue = task_queue_start(TASK_QUEUE_THREADED);
    EXPECT_EQ(task_queue_add(queue, nullptr, nullptr), 0);
    // Only checks that waiting and finishing with a null queue return.
    task_queue_wait(nullptr, 1);
    task_queue_finish(queue);
    task_queue_finish(nullptr);
}
