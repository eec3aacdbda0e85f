// Gzip of 1 MiB each way through Utility::Compression with the default helper, against
// zlib's deflate and inflate called directly on the same bytes (same level and wrapper).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <vector>

#include "utility/Compression/Compression.h"
#include "utility/Compression/DefaultCompressionHelper.h"

namespace {

using ModuleRuntime::Utility;
using Bytes = std::vector<std::uint8_t>;

// Text-like input that compresses about 3:1.
const Bytes& Data() {
    // Built once, on the first call. The fixed seed gives the same bytes on every run, so results
    // can be compared between runs.
    static const Bytes data = [] {
        const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "eta ", "theta "};
        Bytes d;
        std::mt19937 rng(3);
        while (d.size() < (1u << 20)) {
            const char* w = words[rng() % 8];
            d.insert(d.end(), w, w + std::strlen(w));
            if (rng() % 7 == 0) d.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
        }
        // The last word and digit can overshoot the limit by up to 8 bytes; this cuts the data to
        // exactly 1 MiB.
        d.resize(1u << 20);
        return d;
    }();
    return data;
}

Bytes ZlibDeflate(const Bytes& in) {
    // Zeroed so that zlib finds null allocator hooks and uses its own defaults.
    z_stream z{};
    // 15 selects the 32 KiB window and the added 16 asks for a gzip header and trailer instead of
    // zlib's.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after the init. A buffer this
    // large lets a single Z_FINISH call complete the stream.
    Bytes out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Drops the unused tail of the worst-case buffer, leaving just the bytes written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Both facade benchmarks call this first, so either can run alone under a filter.
void Install() { Utility::Compression::SetCompressionHelper(std::make_shared<ModuleRuntime::DefaultCompressionHelper>()); }

void Compress_Facade(benchmark::State& state) {
    Install();
    for (auto _ : state) benchmark::DoNotOptimize(Utility::Compression::Compress(Data()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}
void Compress_Zlib(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ZlibDeflate(Data()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}

void Decompress_Facade(benchmark::State& state) {
    Install();
    // Both decompression benchmarks unpack a stream made by ZlibDeflate, so they start from the
    // same bytes.
    Bytes gz = ZlibDeflate(Data());
    for (auto _ : state) benchmark::DoNotOptimize(Utility::Compression::Decompress(gz));
    // Counts the unpacked size, not that of gz, so the rates of both directions share one unit.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}
void Decompress_Zlib(benchmark::State& state) {
    Bytes gz = ZlibDeflate(Data());
    for (auto _ : state) {
        z_stream z{};
        // A finished stream is not reused: each iteration pays for its own init and end.
        inflateInit2(&z, 16 + 15);
        // The unpacked size is known beforehand, so one inflate call with Z_FINISH can write
        // everything.
        Bytes out(Data().size());
        z.next_in = gz.data();
        z.avail_in = static_cast<uInt>(gz.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}

} // namespace

BENCHMARK(Compress_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(Compress_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Facade)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decompress_Zlib)->Unit(benchmark::kMicrosecond);
