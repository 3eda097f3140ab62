// Compression speed (bytes processed per second) and ratio of the archive
// writer, with zlib at level 9 (what gzip -9 does) as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "tests/pack/pack_samples.h"
#include "tools/pack/rar_writer.h"

// Any kind above 2 falls to the default case, so kind 3 and every larger value give the same 8-bit
// mono wave. datasetName is indexed by the same kind and has four entries, so callers must keep
// kind within 0 to 3.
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

// Must stay in the order of dataset's switch, since BM_PackMember labels a run with
// datasetName[kind].
static const char* datasetName[] = {"text", "picture_rgb", "wave_16bit_stereo", "wave_8bit_mono"};

// Each timed iteration packs the same single member into a fresh archive and frees it. The zlib
// baseline is computed once after the loop, so its cost is not in the timing.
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
    // Only the last iteration's size is kept; every iteration packs the same input, so any one of
    // them stands for all.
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
    // compressBound gives a buffer large enough for the worst case, and compress2 then shrinks
    // zipped to the bytes actually written.
    uLongf zipped = compressBound(data.size());
    std::vector<Bytef> buffer(zipped);
    compress2(buffer.data(), &zipped, data.data(), data.size(), 9);
    state.SetLabel(std::string(datasetName[kind]) + (audio == RAR_AUDIO_OFF ? " audio off" : " audio auto") +
                   (fast ? " fast" : ""));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    // ratio is packed size over input size, so 400 KB out of 1 MiB gives about 0.38. A vs_zlib9
    // below 1 means the archive came out smaller than zlib -9.
    state.counters["ratio"] = (double)packed / data.size();
    state.counters["vs_zlib9"] = (double)packed / zipped;
}
// 4 datasets x 2 audio modes x 2 speeds: 16 runs.
BENCHMARK(BM_PackMember)
    ->ArgsProduct({{0, 1, 2, 3}, {RAR_AUDIO_OFF, RAR_AUDIO_AUTO}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The show's own data, solid as the build packs it: the figure that matters.
// Looked for in PLENIVAR_SHOW_DATA, else in show/data beside the bin folder.
static void BM_PackShowData(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const char* env = getenv("PLENIVAR_SHOW_DATA");
    // Without the variable, the executable's path is resolved and climbed two folders. For
    // /x/build/bin/pack_bench that gives /x/build/show/data. If the link cannot be read, the path
    // is empty and dir becomes the relative show/data.
    fs::path dir = env ? fs::path(env) : fs::path("/proc/self/exe");
    if (!env) {
        std::error_code error;
        dir = fs::read_symlink(dir, error).parent_path().parent_path() / "show" / "data";
    }
    std::vector<std::string> names;
    std::error_code error;
    // On an error the iterator is the end iterator, so names stays empty and the benchmark skips.
    // Subfolders and other non-regular entries are ignored.
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    if (names.empty()) {
        state.SkipWithError("no show data (set PLENIVAR_SHOW_DATA)");
        return;
    }
    // Sorting fixes the member order, and with it the solid stream, whatever order the directory
    // lists.
    std::sort(names.begin(), names.end());
    std::vector<std::vector<uint8_t>> files;
    std::vector<uint8_t> all;
    // all concatenates every file, so zlib compresses one stream, just as the solid archive does.
    for (const std::string& name : names) {
        std::ifstream f(dir / name, std::ios::binary);
        files.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        all.insert(all.end(), files.back().begin(), files.back().end());
    }
    // members holds pointers into names and files, so it is built only after both are complete,
    // and neither may change while it is in use.
    std::vector<RarMember> members;
    for (size_t i = 0; i < names.size(); i++)
        members.push_back({names[i].c_str(), files[i].data(), (uint32_t)files[i].size(), 0x5A8C6000, 0, 0});
    RarWriteOptions options = rar_default_options();
    options.solid = 1;
    options.fast = (int)state.range(0);
    size_t packed = 0;
    for (auto _ : state) {
        RarArchive archive;
        if (!rar_write(members.data(), (int)members.size(), &options, &archive)) {
            state.SkipWithError("rar_write failed");
            return;
        }
        packed = archive.size;
        rar_archive_free(&archive);
    }
    uLongf zipped = compressBound(all.size());
    std::vector<Bytef> buffer(zipped);
    compress2(buffer.data(), &zipped, all.data(), all.size(), 9);
    state.SetLabel(std::to_string(names.size()) + " files, solid" + (options.fast ? ", fast" : ""));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)all.size());
    state.counters["ratio"] = (double)packed / all.size();
    state.counters["vs_zlib9"] = (double)packed / zipped;
}
// The argument is options.fast: 0 off, 1 on.
BENCHMARK(BM_PackShowData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
