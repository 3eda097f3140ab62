// Extraction throughput of the archive reader beside zlib's inflate of the
// same payload, and the cost of reaching the last member of a solid archive.
//
//   build*/bin/archive_bench
//
// Payloads are made here (text-like words, 16-bit stereo audio, incompressible
// bytes) and packed with the archive writer; without the writer only the
// real-archive fixtures are measured.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "archive/archive.h"
#ifdef ARCHIVE_BENCH_WRITER
#include "tools/pack/rar_writer.h"
#endif

typedef std::vector<uint8_t> Bytes;

static uint32_t next_random(uint32_t* seed)
{
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}

// Words from a small vocabulary with punctuation: compresses roughly like the
// show's text-ish data (scene and material files, module patterns).
static Bytes make_text(size_t size, uint32_t seed)
{
    static const char* words[] = {"heart", "cube", "scene", "light", "camera", "mesh", "material", "glow",
                                  "blur", "the", "a", "of", "and", "sprite", "particle", "texture",
                                  "0.25", "1.0", "-3.5", "track", "key", "fog", "title", "slide"};
    Bytes out;
    while (out.size() < size) {
        const char* w = words[next_random(&seed) % (sizeof words / sizeof words[0])];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(next_random(&seed) % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// 16-bit little-endian stereo: two detuned tones and a little noise.
static Bytes make_audio(size_t size, uint32_t seed)
{
    Bytes out;
    for (size_t i = 0; out.size() < size; i++) {
        for (int channel = 0; channel < 2; channel++) {
            double t = (double)i / 44100.0;
            double v = 9000.0 * sin(2 * M_PI * (220.0 + channel) * t) + 4000.0 * sin(2 * M_PI * 331.0 * t) +
                       (double)(next_random(&seed) % 256) - 128.0;
            int16_t s = (int16_t)v;
            out.push_back((uint8_t)s);
            out.push_back((uint8_t)((uint16_t)s >> 8));
        }
    }
    out.resize(size);
    return out;
}

static Bytes make_noise(size_t size, uint32_t seed)
{
    // The top bits: the generator's low bits repeat after a few KiB.
    Bytes out(size);
    for (uint8_t& b : out)
        b = (uint8_t)(next_random(&seed) >> 16);
    return out;
}

static std::string write_temp(const uint8_t* data, size_t size)
{
    char name[] = "/tmp/archive_bench_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return "";
    bool ok = write(fd, data, size) == (ssize_t)size;
    close(fd);
    return ok ? name : "";
}

// Extracts member from path every iteration; bytes per second count the
// member's unpacked bytes.
static void run_extract(benchmark::State& state, const std::string& path, const char* member)
{
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!archive_extract(&data, &size, member, path.c_str(), nullptr)) {
            state.SkipWithError("extraction failed");
            return;
        }
        benchmark::DoNotOptimize(data);
        bytes += size;
        free(data);
    }
    state.SetBytesProcessed((int64_t)bytes);
}

static void run_inflate(benchmark::State& state, const Bytes& payload)
{
    uLongf packedSize = compressBound(payload.size());
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, payload.data(), payload.size(), 6);
    Bytes out(payload.size());
    for (auto _ : state) {
        uLongf outSize = out.size();
        if (uncompress(out.data(), &outSize, packed.data(), packedSize) != Z_OK || outSize != payload.size()) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * payload.size()));
    state.counters["ratio"] = (double)packedSize / (double)payload.size();
}

static const char* fixtureArchive = "/work/shared/fixtures/rar/zxtune__test_v2.rar";

static void BM_FixtureMember(benchmark::State& state, const char* member)
{
    if (access(fixtureArchive, R_OK) != 0) {
        state.SkipWithError("fixtures absent");
        return;
    }
    run_extract(state, fixtureArchive, member);
}
BENCHMARK_CAPTURE(BM_FixtureMember, stored_16k, "p0.bin");
BENCHMARK_CAPTURE(BM_FixtureMember, best_16k, "p5.bin");
BENCHMARK_CAPTURE(BM_FixtureMember, audio_16k, "pMM.bin");

#ifdef ARCHIVE_BENCH_WRITER

enum { PAYLOAD_SIZE = 4 << 20 };

struct Packed {
    std::string path;
    double ratio;
};

static Packed pack(const std::vector<RarMember>& members, int store, int audio, int solid)
{
    RarWriteOptions options = rar_default_options();
    options.store = store;
    options.audio = audio;
    options.solid = solid;
    RarArchive archive;
    Packed result = {"", 0};
    if (!rar_write(members.data(), (int)members.size(), &options, &archive))
        return result;
    size_t total = 0;
    for (const RarMember& m : members)
        total += m.size;
    result.path = write_temp(archive.data, archive.size);
    result.ratio = (double)archive.size / (double)total;
    rar_archive_free(&archive);
    return result;
}

struct Payload {
    const char* name;
    Bytes bytes;
    int audio;
};

static std::vector<Payload>& payloads()
{
    static std::vector<Payload> all = {
        {"text", make_text(PAYLOAD_SIZE, 1), RAR_AUDIO_OFF},
        {"audio", make_audio(PAYLOAD_SIZE, 2), 2},
        {"noise", make_noise(PAYLOAD_SIZE, 3), RAR_AUDIO_OFF},
    };
    return all;
}

static void BM_Extract(benchmark::State& state)
{
    Payload& p = payloads()[state.range(0)];
    int store = (int)state.range(1);
    RarMember member = {"payload.bin", p.bytes.data(), (uint32_t)p.bytes.size(), 0, 0, 0};
    Packed packed = pack({member}, store, store ? RAR_AUDIO_OFF : p.audio, 0);
    if (packed.path.empty()) {
        state.SkipWithError("packing failed");
        return;
    }
    state.SetLabel(std::string(p.name) + (store ? " stored" : " compressed"));
    run_extract(state, packed.path, "payload.bin");
    state.counters["ratio"] = packed.ratio;
    unlink(packed.path.c_str());
}
BENCHMARK(BM_Extract)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"payload", "stored"})
    ->Unit(benchmark::kMillisecond);

static void BM_ZlibInflate(benchmark::State& state)
{
    Payload& p = payloads()[state.range(0)];
    state.SetLabel(p.name);
    run_inflate(state, p.bytes);
}
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 2)->ArgName("payload")->Unit(benchmark::kMillisecond);

// A solid archive the size of the show's data: reading the last member
// decodes every member before it again.
static void BM_SolidMember(benchmark::State& state)
{
    std::vector<Bytes> contents;
    std::vector<std::string> names;
    std::vector<RarMember> members;
    for (int i = 0; i < 24; i++) {
        size_t size = (size_t)(40000 + (i * 37 % 11) * 30000);
        contents.push_back(i % 3 == 2 ? make_noise(size, i) : make_text(size, i));
        names.push_back("member" + std::to_string(i) + ".bin");
    }
    contents.push_back(make_audio(1 << 20, 99));
    names.push_back("music.raw");
    size_t total = 0;
    for (size_t i = 0; i < contents.size(); i++) {
        members.push_back({names[i].c_str(), contents[i].data(), (uint32_t)contents[i].size(), 0, 0, 0});
        total += contents[i].size();
    }
    Packed packed = pack(members, 0, RAR_AUDIO_AUTO, (int)state.range(1));
    if (packed.path.empty()) {
        state.SkipWithError("packing failed");
        return;
    }
    const char* wanted = state.range(0) ? names.back().c_str() : names.front().c_str();
    state.SetLabel(std::string(state.range(1) ? "solid " : "ordinary ") + wanted + ", archive of " +
                   std::to_string(total >> 10) + " KiB");
    run_extract(state, packed.path, wanted);
    state.counters["ratio"] = packed.ratio;
    unlink(packed.path.c_str());
}
BENCHMARK(BM_SolidMember)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"last", "solid"})
    ->Unit(benchmark::kMillisecond);

#endif

// The show's start-up loads: every member of the show's own data.dat (built
// with content on; run from the build directory), in the order the show asks
// for them. kept:0 drops the chain before every member, as the reader did
// before it kept a solid chain's state between calls (every member decoded
// the chain from its start); kept:1 lets each load continue the chain.
static void BM_ShowDataLoads(benchmark::State& state)
{
    static const char* const order[] = {
        "q7z_inst.xm", "cubeoverlay.png", "ugliest.png", "the_end.png", "announce.png", "title.png",
        "slide0.png",  "slide1.png",      "slide2.png",  "slide3.png",  "hjertepartikkel.png",
    };
    const char* path = getenv("PLENIVAR_SHOW_DATA");
    if (!path)
        path = "show/data.dat";
    bool kept = state.range(0) != 0;
    uint64_t bytes = 0, runs = 0;
    for (auto _ : state) {
        archive_release_cache();
        uint64_t before = archive_counters().decoderRuns;
        for (const char* member : order) {
            if (!kept)
                archive_release_cache();
            uint8_t* data = nullptr;
            uint32_t size = 0;
            if (!archive_extract(&data, &size, member, path, "")) {
                state.SkipWithError("no show data (build with content on, or set PLENIVAR_SHOW_DATA)");
                return;
            }
            bytes += size;
            free(data);
        }
        runs += archive_counters().decoderRuns - before;
    }
    archive_release_cache();
    state.SetBytesProcessed((int64_t)bytes);
    state.counters["decoder_runs"] = benchmark::Counter((double)runs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShowDataLoads)->Arg(0)->Arg(1)->ArgName("kept")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
