// Mixing cost of the module player, and the output latency its clock corrects
// for, measured from the audio callbacks.
//
//   SDL_AUDIODRIVER=dummy build/bin/music_bench     (or any real driver)
//
// BM_DeviceLatency reports, for the output the player opens (labelled sdl or
// pulse; the offset to the sound heard is plenivar-audiosync's business):
//   buffer_frames          SDL's buffer, as granted (0 on PulseAudio)
//   latency_ms             what the clock subtracts (modplayer_get_latency_frames;
//                          on PulseAudio what the server reports queued at the end)
//   callback_interval_ms   mean time between audio callbacks (one buffer's worth
//                          when the device drains at the sample rate)
//   mixer_ahead_ms         mean distance from the mixed frame to the heard frame
//   heard_rate             heard frames per second of wall time / sample rate (1.0
//                          when the clock runs at the speed of the sound)
#include "platform/music/modplayer.h"
#include "tests/music/test_song.h"

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

enum { RATE = 44100 };

std::vector<uint8_t> long_song()
{
    TestSong song;
    song.channels = 8;
    song.speed = 6;
    song.patternRows = {64, 64, 64, 64};
    song.orders = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    song.syncs = {{0, 0, 7, 0}, {2, 32, 7, 0}};
    return test_song_bytes(song);
}

void BM_RenderOffline(benchmark::State& state)
{
    std::vector<uint8_t> bytes = long_song();
    if (!modplayer_init_offline(RATE) || !modplayer_load(bytes.data(), (uint32_t)bytes.size(), MODPLAYER_LOAD_INTERPOLATE) ||
        !modplayer_play(0, 0, 1)) {
        state.SkipWithError("player did not start");
        modplayer_shutdown();
        return;
    }
    const uint32_t frames = (uint32_t)state.range(0);
    std::vector<int16_t> out(frames * 2);
    for (auto _ : state) {
        if (!modplayer_is_active())
            modplayer_play(0, 0, 1);
        modplayer_render(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["audio_seconds_per_second"] =
        benchmark::Counter((double)frames / RATE * state.iterations(), benchmark::Counter::kIsRate);
    modplayer_shutdown();
}
BENCHMARK(BM_RenderOffline)->Arg(735)->Arg(44100);  // one 60 Hz frame, one second

void BM_DeviceLatency(benchmark::State& state)
{
    std::vector<uint8_t> bytes = long_song();
    if (!modplayer_init(-1, RATE, 0)) {
        state.SkipWithError("no audio device (try SDL_AUDIODRIVER=dummy)");
        return;
    }
    if (!modplayer_load(bytes.data(), (uint32_t)bytes.size(), MODPLAYER_LOAD_INTERPOLATE) || !modplayer_play(0, 0, 1)) {
        state.SkipWithError("player did not start");
        modplayer_shutdown();
        return;
    }
    double intervalSum = 0, aheadSum = 0;
    uint64_t intervals = 0, aheadSamples = 0;
    uint64_t firstHeard = 0, lastHeard = 0;
    double firstHeardTime = 0, lastHeardTime = 0;
    const double counterRate = (double)SDL_GetPerformanceFrequency();
    for (auto _ : state) {
        uint64_t start = SDL_GetPerformanceCounter();
        uint64_t lastCallbacks = 0;
        double lastCallbackTime = 0;
        while ((double)(SDL_GetPerformanceCounter() - start) / counterRate < 2.0) {
            modplayer_get_position();
            ModplayerStreamState stream;
            if (!modplayer_get_stream_state(&stream))
                break;
            double now = (double)(SDL_GetPerformanceCounter() - start) / counterRate;
            if (stream.callbacks != lastCallbacks) {
                if (lastCallbacks > 0 && stream.callbacks == lastCallbacks + 1) {
                    intervalSum += now - lastCallbackTime;
                    intervals++;
                }
                lastCallbacks = stream.callbacks;
                lastCallbackTime = now;
            }
            if (stream.heardFrames > 0) {
                if (firstHeard == 0) {
                    firstHeard = stream.heardFrames;
                    firstHeardTime = now;
                }
                lastHeard = stream.heardFrames;
                lastHeardTime = now;
                aheadSum += (double)(stream.mixedFrames - stream.heardFrames);
                aheadSamples++;
            }
            SDL_Delay(1);
        }
    }
    uint32_t latency = modplayer_get_latency_frames();
    state.SetLabel(modplayer_get_output_name());
    // SDL's latency is modelled as two of its buffers; PulseAudio reports its own.
    state.counters["buffer_frames"] = strcmp(modplayer_get_output_name(), "sdl") == 0 ? latency / 2 : 0;
    state.counters["latency_ms"] = 1000.0 * latency / RATE;
    state.counters["callback_interval_ms"] = intervals ? 1000.0 * intervalSum / (double)intervals : 0;
    state.counters["mixer_ahead_ms"] = aheadSamples ? 1000.0 * aheadSum / (double)aheadSamples / RATE : 0;
    state.counters["heard_rate"] =
        lastHeardTime > firstHeardTime ? (double)(lastHeard - firstHeard) / (lastHeardTime - firstHeardTime) / RATE : 0;
    modplayer_shutdown();
}
BENCHMARK(BM_DeviceLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
