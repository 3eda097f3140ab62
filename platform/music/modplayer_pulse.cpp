#include "platform/music/modplayer_pulse.h"

#include "platform/music/modplayer_clock.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

enum : uint32_t {
    // How long a local server may take to answer before we give up on it.
    MODPLAYER_PULSE_ANSWER_USEC = 3000000,
    // What the stream asks for, sink buffering included. The clock asks the
    // server what it holds, so a larger buffer costs no sync, only a little
    // more delay before the first sound. It must carry the sound over the
    // refills that wait for the CPU while the software rasteriser takes both
    // cores: at 200 ms, with two busy loops beside the show and the refill
    // thread at an ordinary priority, a minute played without a gap
    // (plenivar-audiosync --show --busy 2, run as a user without real-time
    // rights). At 200 ms (as at 46) the recording that checks the clock
    // against the null sink places its sound to a few microseconds; at 100,
    // 150 and 350 ms the sink's blocks leave it a millisecond unsure and the
    // checked offsets 7 to 13 ms off. The server (or PULSE_LATENCY_MSEC) may
    // grant another size.
    MODPLAYER_PULSE_TARGET_USEC = 200000,
    // The round-robin priority the refilling thread asks for, where the
    // system lets a user have one (RLIMIT_RTPRIO, or a real-time kit's
    // grant): low among real-time threads, above every ordinary one.
    MODPLAYER_PULSE_RT_PRIORITY = 5,
};

static struct {
    pa_threaded_mainloop* loop;
    pa_context* context;
    pa_stream* stream;
    uint32_t frequency;
    ModplayerPulsePull pull;
    int timedOut;
    int timingPending;
    int priorityAsked;
} g_pulse;

static void pulse_wake(void)
{
    pa_threaded_mainloop_signal(g_pulse.loop, 0);
}

static void on_context_state(pa_context* context, void* user)
{
    (void)context;
    (void)user;
    pulse_wake();
}

static void on_stream_state(pa_stream* stream, void* user)
{
    (void)stream;
    (void)user;
    pulse_wake();
}

static void on_timing(pa_stream* stream, int success, void* user)
{
    (void)stream;
    (void)success;
    (void)user;
    g_pulse.timingPending = 0;
}

static void on_timeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* user)
{
    (void)api;
    (void)event;
    (void)when;
    (void)user;
    g_pulse.timedOut = 1;
    pulse_wake();
}

// Between the server's timing reports libpulse moves the stream's time on by
// the wall clock. When the stream runs dry (a busy machine), the sound stops
// but that estimate does not, and libpulse's automatic reports come as seldom
// as every 1.5 s: asking at every refill keeps the estimate a refill from the
// truth.
static void request_timing(pa_stream* stream)
{
    if (g_pulse.timingPending)
        return;
    pa_operation* operation = pa_stream_update_timing_info(stream, on_timing, nullptr);
    if (operation) {
        g_pulse.timingPending = 1;
        pa_operation_unref(operation);
    }
}

// The thread that refills the stream asks once for a priority that keeps it
// ahead of the drawing: real-time round robin where it is allowed, otherwise a
// higher nice level where that is allowed; otherwise it stays as it is.
static void ask_for_priority(void)
{
    if (g_pulse.priorityAsked)
        return;
    g_pulse.priorityAsked = 1;
    struct sched_param param;
    param.sched_priority = MODPLAYER_PULSE_RT_PRIORITY;
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
        return;
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -10);
}

static void on_write(pa_stream* stream, size_t bytes, void* user)
{
    (void)user;
    ask_for_priority();
    request_timing(stream);
    while (bytes >= 4) {
        void* data = nullptr;
        size_t granted = bytes;
        if (pa_stream_begin_write(stream, &data, &granted) < 0 || !data)
            return;
        if (granted > bytes)
            granted = bytes;
        granted -= granted % 4;
        if (granted == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        g_pulse.pull((int16_t*)data, (uint32_t)(granted / 4));
        if (pa_stream_write(stream, data, granted, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= granted;
    }
}

static int context_settled(int* ok)
{
    pa_context_state_t state = pa_context_get_state(g_pulse.context);
    *ok = state == PA_CONTEXT_READY;
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

static int stream_settled(int* ok)
{
    pa_stream_state_t state = pa_stream_get_state(g_pulse.stream);
    *ok = state == PA_STREAM_READY;
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

// Waits, locked, until the context or stream settles or the server has had
// its time. 1 when it settled well.
static int pulse_wait(int (*settled)(int* ok))
{
    pa_time_event* timer =
        pa_context_rttime_new(g_pulse.context, pa_rtclock_now() + MODPLAYER_PULSE_ANSWER_USEC, on_timeout, nullptr);
    g_pulse.timedOut = 0;
    int ok = 0;
    while (!settled(&ok) && !g_pulse.timedOut)
        pa_threaded_mainloop_wait(g_pulse.loop);
    if (timer)
        pa_threaded_mainloop_get_api(g_pulse.loop)->time_free(timer);
    return ok;
}

int modplayer_pulse_open(uint32_t frequency, ModplayerPulsePull pull)
{
    if (g_pulse.loop || !pull)
        return 0;
    g_pulse.loop = pa_threaded_mainloop_new();
    if (!g_pulse.loop)
        return 0;
    g_pulse.context = pa_context_new(pa_threaded_mainloop_get_api(g_pulse.loop), "plenivar");
    if (!g_pulse.context) {
        pa_threaded_mainloop_free(g_pulse.loop);
        g_pulse.loop = nullptr;
        return 0;
    }
    g_pulse.frequency = frequency;
    g_pulse.pull = pull;
    pa_context_set_state_callback(g_pulse.context, on_context_state, nullptr);
    int ok = pa_context_connect(g_pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
             pa_threaded_mainloop_start(g_pulse.loop) >= 0;
    if (ok) {
        pa_threaded_mainloop_lock(g_pulse.loop);
        ok = pulse_wait(context_settled);
        pa_threaded_mainloop_unlock(g_pulse.loop);
    }
    if (!ok)
        modplayer_pulse_close();
    return ok;
}

void modplayer_pulse_stop(void)
{
    if (!g_pulse.stream)
        return;
    pa_stream_set_write_callback(g_pulse.stream, nullptr, nullptr);
    pa_stream_set_state_callback(g_pulse.stream, nullptr, nullptr);
    pa_stream_disconnect(g_pulse.stream);
    pa_stream_unref(g_pulse.stream);
    g_pulse.stream = nullptr;
    g_pulse.timingPending = 0;
}

int modplayer_pulse_start(void)
{
    if (!g_pulse.context)
        return 0;
    modplayer_pulse_stop();
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = g_pulse.frequency;
    spec.channels = 2;
    g_pulse.stream = pa_stream_new(g_pulse.context, "music", &spec, nullptr);
    if (!g_pulse.stream)
        return 0;
    pa_stream_set_state_callback(g_pulse.stream, on_stream_state, nullptr);
    pa_stream_set_write_callback(g_pulse.stream, on_write, nullptr);
    pa_buffer_attr attr;
    attr.maxlength = (uint32_t)-1;
    attr.tlength = (uint32_t)pa_usec_to_bytes(MODPLAYER_PULSE_TARGET_USEC, &spec);
    attr.prebuf = (uint32_t)-1;
    attr.minreq = (uint32_t)-1;
    attr.fragsize = (uint32_t)-1;
    pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    int ok = pa_stream_connect_playback(g_pulse.stream, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
             pulse_wait(stream_settled);
    if (!ok)
        modplayer_pulse_stop();
    return ok;
}

uint64_t modplayer_pulse_heard_frame(void)
{
    const pa_timing_info* info = g_pulse.stream ? pa_stream_get_timing_info(g_pulse.stream) : nullptr;
    if (!info || info->read_index_corrupt || info->read_index < 0)
        return 0;
    // The report holds for the moment the server made it; the server's stamp
    // is on our wall clock. Used raw: libpulse's own interpolation smooths a
    // correction over seconds, and after the stream ran dry once it stayed
    // milliseconds off for as long.
    int64_t since = 0;
    if (info->playing) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        since = ((int64_t)now.tv_sec - (int64_t)info->timestamp.tv_sec) * 1000000 +
                ((int64_t)now.tv_usec - (int64_t)info->timestamp.tv_usec);
    }
    return modplayer_clock_reported((uint64_t)info->read_index / 4u, info->sink_usec, info->playing, since,
                                    g_pulse.frequency);
}

uint32_t modplayer_pulse_latency_frames(void)
{
    pa_usec_t usec = 0;
    int negative = 0;
    if (!g_pulse.stream || pa_stream_get_latency(g_pulse.stream, &usec, &negative) < 0 || negative)
        return 0;
    return (uint32_t)((uint64_t)usec * g_pulse.frequency / 1000000u);
}

uint32_t modplayer_pulse_buffer_frames(void)
{
    if (!g_pulse.stream)
        return 0;
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(g_pulse.stream);
    return attr ? attr->tlength / 4 : 0;
}

void modplayer_pulse_lock(void)
{
    if (g_pulse.loop)
        pa_threaded_mainloop_lock(g_pulse.loop);
}

void modplayer_pulse_unlock(void)
{
    if (g_pulse.loop)
        pa_threaded_mainloop_unlock(g_pulse.loop);
}

void modplayer_pulse_close(void)
{
    if (!g_pulse.loop)
        return;
    pa_threaded_mainloop_lock(g_pulse.loop);
    modplayer_pulse_stop();
    if (g_pulse.context) {
        pa_context_set_state_callback(g_pulse.context, nullptr, nullptr);
        pa_context_disconnect(g_pulse.context);
    }
    pa_threaded_mainloop_unlock(g_pulse.loop);
    pa_threaded_mainloop_stop(g_pulse.loop);
    if (g_pulse.context)
        pa_context_unref(g_pulse.context);
    pa_threaded_mainloop_free(g_pulse.loop);
    g_pulse.loop = nullptr;
    g_pulse.priorityAsked = 0;
    g_pulse.context = nullptr;
    g_pulse.pull = nullptr;
}
