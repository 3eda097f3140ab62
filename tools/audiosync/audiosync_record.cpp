/*
 * Records a PulseAudio source on a threaded mainloop into the single global g_record, keeping the
 * left channel and, after every read, an estimate of when frame 0 played on CLOCK_MONOTONIC.
 * audiosync_record_start builds the loop, context and stream in that order, and waits under the
 * loop lock for each to settle or time out. From then on on_read runs on the mainloop thread,
 * appending samples and origins. audiosync_record_stop tears everything down in reverse and moves
 * the recording out. Only one recording can run at a time, and a start before the matching stop
 * returns 0.
 */
#include "tools/audiosync/audiosync_record.h"

#include <pulse/pulseaudio.h>

#include <string.h>
#include <time.h>

enum : uint32_t {
    // How long wait_settled waits for the context or stream to reach a final state: 3,000,000 µs,
    // or 3 s.
    RECORD_ANSWER_USEC = 3000000,
    // Small fragments give many origin estimates; the null sink's own
    // buffering follows the smallest latency asked of it, so this is also the
    // most the recorder makes the sink render ahead.
    RECORD_FRAGMENT_USEC = 20000,
};

// Shared by the caller's thread and the mainloop thread; the caller touches it only before the
// loop exists, under the loop lock, or after the loop is stopped.
static struct {
    pa_threaded_mainloop* loop;
    pa_context* context;
    pa_stream* stream;
    uint32_t rate;
    // Caps how many frames left keeps, while framesRead goes on counting past it so later origins
    // stay on the same frame numbering.
    size_t maxFrames;
    uint64_t framesRead;
    int timedOut;
    AudiosyncRecording recording;
} g_record;

double audiosync_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static void wake(void)
{
    pa_threaded_mainloop_signal(g_record.loop, 0);
}

static void on_context_state(pa_context*, void*) { wake(); }
static void on_stream_state(pa_stream*, void*) { wake(); }

static void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*)
{
    g_record.timedOut = 1;
    wake();
}

// Takes the even-indexed samples, the left channel of interleaved stereo; a null buffer stands for
// silence and adds zeros.
static void keep_frames(const int16_t* stereo, size_t frames)
{
    std::vector<int16_t>& left = g_record.recording.left;
    for (size_t i = 0; i < frames && left.size() < g_record.maxFrames; i++)
        left.push_back(stereo ? stereo[i * 2] : 0);
}

static void on_read(pa_stream* stream, size_t bytes, void*)
{
    (void)bytes;
    // Drains every readable fragment in one callback; each successful peek with data is paired
    // with a drop.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t length = 0;
        // A zero length means there is nothing to drop, so the loop ends without calling
        // pa_stream_drop.
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0)
            break;
        keep_frames((const int16_t*)data, length / 4);  // a hole (null data) is silence
        g_record.framesRead += length / 4;
        pa_stream_drop(stream);
    }
    pa_usec_t latency = 0;
    int negative = 0;
    double now = audiosync_now();
    // Asked after draining, so framesRead is the frame just after the read data. For example, now
    // 10.0 s, latency +0.05 s and framesRead 44100 at 44100 Hz give an origin of 10.0 - 0.05 - 1.0
    // = 8.95 s.
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        double signedLatency = (negative ? -1.0 : 1.0) * (double)latency * 1e-6;
        double origin = now - signedLatency - (double)g_record.framesRead / g_record.rate;
        // Stays within the capacity reserved in start, so push_back never reallocates on the
        // mainloop thread; past it, origins stop being added.
        if (g_record.recording.origins.size() < g_record.recording.origins.capacity())
            g_record.recording.origins.push_back(AudiosyncOriginRead{g_record.framesRead, origin});
    }
}

// The caller must hold the loop lock, which pa_threaded_mainloop_wait releases while sleeping;
// each call arms its own timer and frees it again.
static int wait_settled(int (*settled)(int* ok))
{
    pa_time_event* timer =
        pa_context_rttime_new(g_record.context, pa_rtclock_now() + RECORD_ANSWER_USEC, on_timeout, nullptr);
    g_record.timedOut = 0;
    int ok = 0;
    while (!settled(&ok) && !g_record.timedOut)
        pa_threaded_mainloop_wait(g_record.loop);
    if (timer)
        pa_threaded_mainloop_get_api(g_record.loop)->time_free(timer);
    return ok;
}

// Settled once ready (ok 1) or once in a state that can no longer become ready (ok 0).
static int context_settled(int* ok)
{
    pa_context_state_t state = pa_context_get_state(g_record.context);
    *ok = state == PA_CONTEXT_READY;
    return *ok || !PA_CONTEXT_IS_GOOD(state);
}

static int stream_settled(int* ok)
{
    pa_stream_state_t state = pa_stream_get_state(g_record.stream);
    *ok = state == PA_STREAM_READY;
    return *ok || !PA_STREAM_IS_GOOD(state);
}

int audiosync_record_start(const char* source, uint32_t rate, double maxSeconds)
{
    if (g_record.loop)
        return 0;
    g_record.rate = rate;
    // For example, 20 s at 44100 Hz keeps at most 882000 frames.
    g_record.maxFrames = (size_t)(maxSeconds * rate);
    g_record.framesRead = 0;
    g_record.recording = AudiosyncRecording();
    g_record.recording.rate = rate;
    g_record.recording.left.reserve(g_record.maxFrames);
    // Reads come a fragment apart or oftener; one a millisecond is plenty of room.
    g_record.recording.origins.reserve((size_t)(maxSeconds * 1000) + 16);

    g_record.loop = pa_threaded_mainloop_new();
    g_record.context = pa_context_new(pa_threaded_mainloop_get_api(g_record.loop), "plenivar-audiosync");
    pa_context_set_state_callback(g_record.context, on_context_state, nullptr);
    int ok = pa_context_connect(g_record.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
             pa_threaded_mainloop_start(g_record.loop) >= 0;
    pa_threaded_mainloop_lock(g_record.loop);
    ok = ok && wait_settled(context_settled);
    if (ok) {
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_S16NE;
        spec.rate = rate;
        spec.channels = 2;
        g_record.stream = pa_stream_new(g_record.context, "audiosync monitor", &spec, nullptr);
        pa_stream_set_state_callback(g_record.stream, on_stream_state, nullptr);
        pa_stream_set_read_callback(g_record.stream, on_read, nullptr);
        pa_buffer_attr attr;
        // Every field set to (uint32_t)-1 asks for the server default; only fragsize is then
        // chosen: 20 ms of 2-channel S16 at 44100 Hz is 882 frames, or 3528 bytes.
        memset(&attr, 0xFF, sizeof(attr));
        attr.fragsize = (uint32_t)pa_usec_to_bytes(RECORD_FRAGMENT_USEC, &spec);
        // Interpolated, automatically updated timing lets on_read ask for latency at any moment;
        // ADJUST_LATENCY lets fragsize steer the source's latency.
        pa_stream_flags_t flags =
            (pa_stream_flags_t)(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        ok = pa_stream_connect_record(g_record.stream, source, &attr, flags) >= 0 && wait_settled(stream_settled);
    }
    pa_threaded_mainloop_unlock(g_record.loop);
    // Stop copes with a missing stream, so it undoes whatever part of the setup succeeded.
    if (!ok) {
        AudiosyncRecording ignored;
        audiosync_record_stop(&ignored);
    }
    return ok;
}

void audiosync_record_stop(AudiosyncRecording* out)
{
    if (!g_record.loop)
        return;
    pa_threaded_mainloop_lock(g_record.loop);
    if (g_record.stream) {
        // The callbacks are cleared under the lock so none fire into state that is being freed.
        pa_stream_set_read_callback(g_record.stream, nullptr, nullptr);
        pa_stream_set_state_callback(g_record.stream, nullptr, nullptr);
        pa_stream_disconnect(g_record.stream);
        pa_stream_unref(g_record.stream);
        g_record.stream = nullptr;
    }
    pa_context_set_state_callback(g_record.context, nullptr, nullptr);
    pa_context_disconnect(g_record.context);
    pa_threaded_mainloop_unlock(g_record.loop);
    // The thread is stopped before the context and loop are unreffed and freed, since it uses
    // them.
    pa_threaded_mainloop_stop(g_record.loop);
    pa_context_unref(g_record.context);
    pa_threaded_mainloop_free(g_record.loop);
    g_record.loop = nullptr;
    g_record.context = nullptr;
    *out = g_record.recording;
    g_record.recording = AudiosyncRecording();
}
