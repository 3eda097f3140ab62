// Work handed to one worker thread, run in the order it was handed over, so that work
// which must stay in sequence (reads from a solid archive) can still run beside the
// caller's own:
//
//   TaskQueue* queue = task_queue_start(TASK_QUEUE_THREADED);
//   int read = task_queue_add(queue, read_files, &files);
//   int decode = task_queue_add(queue, decode_pictures, &files);
//   ... the caller's own work ...
//   task_queue_wait(queue, read);    // read_files has run (and everything before it)
//   task_queue_finish(queue);        // everything has run; the queue is gone
//
// TASK_QUEUE_SERIAL (or a build without threads, PLENIVAR_TASK_SERIAL, as a browser
// build without workers) runs each task inline inside task_queue_add: the same work in
// the same order, so results never depend on which form ran. A queue whose thread
// cannot start runs serially too.
#pragma once

// TASK_QUEUE_BACKGROUND is threaded, and its worker gives way to every thread of normal
// priority, in this program and beside it: read-ahead that must not slow down the work
// it hides behind (opening the window, on a machine with few processors). A caller that
// waits for a task lends it the processor it waited on.
enum TaskQueueMode { TASK_QUEUE_SERIAL, TASK_QUEUE_THREADED, TASK_QUEUE_BACKGROUND };

struct TaskQueue;
typedef void (*TaskFunction)(void* data);

// A queue, or null when out of memory.
TaskQueue* task_queue_start(TaskQueueMode mode);
// 1 when the tasks run on a thread of their own, 0 when they run inline.
int task_queue_is_threaded(const TaskQueue* queue);
// Hands a task over; its number (1, 2, ... in the order given), or 0 when queue or
// function is null.
int task_queue_add(TaskQueue* queue, TaskFunction function, void* data);
// Returns once task 'id' and every task before it have run; at once for 0.
void task_queue_wait(TaskQueue* queue, int id);
// Waits for every task, stops the thread and frees the queue; null is ignored.
void task_queue_finish(TaskQueue* queue);
