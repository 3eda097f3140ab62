// Compression speed (bytes processed per second) and ratio of the archive
// writer, with zlib at level 9 (what gzip -9 does) as the yardstick.
#include <benchmark/benchmark.h>

#include <vector>
#include <zlib.h>

#include "tests/pack/pack_samples.h"
#include "tools/pack/rar_writer.h"

static std::vector<uint8_t> dataset(int kind)
{
    switch (kind) {
    case 0:
        return sample_text(1 << 20, 1);
    case 1:
        return sample_picture(512, 512, 2);
    case 2:
        return sample_wave(1 << 18, 2, 2, 3);
    default:
        return sample_wave(1 << 20, 1, 1, 4);
    }
}

static const char* datasetName[] = {"text", "picture_rgb", "wave_16bit_stereo", "wave_8bit_mono"};

static void BM_PackMember(benchmark::State& state)
{
    int kind = (int)state.range(0);
    int audio = (int)state.range(1);
    int fast = (int)state.range(2);
    std::vector<uint8_t> data = dataset(kind);
    RarMember member = {"member.bin", data.data(), (uint32_t)data.size(), 0x5A8C6000, 0, 0};
    RarWriteOptions options = rar_default_options();
    options.audio = audio;
    options.fast = fast;
    size_t packed = 0;
    for (auto _ : state) {
        RarArchive archive;
        if (!rar_write(&member, 1, &options, &archive)) {
            state.SkipWithError("rar_write failed");
            return;
        }
        packed = archive.size;
        rar_archive_free(&archive);
    }
    uLongf zipped = compressBound(data.size());
    std::vector<Bytef> buffer(zipped);
    compress2(buffer.data(), &zipped, data.data(), data.size(), 9);
    state.SetLabel(std::string(datasetName[kind]) + (audio == RAR_AUDIO_OFF ? " audio off" : " audio auto") +
                   (fast ? " fast" : ""));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["ratio"] = (double)packed / data.size();
    state.counters["vs_zlib9"] = (double)packed / zipped;
}
BENCHMARK(BM_PackMember)
    ->ArgsProduct({{0, 1, 2, 3}, {RAR_AUDIO_OFF, RAR_AUDIO_AUTO}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
