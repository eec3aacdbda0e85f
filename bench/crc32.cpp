// CRC-32 of Utility::Verifier against zlib's crc32 on the same bytes: 64 B, 4 KiB, 1 MiB
// and a 1 MiB stream read in 4 KiB chunks (zlib fed the same chunks of the same stream).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "runtime/IO/Stream.h"
#include "utility/Verifier.h"

namespace {

using ModuleRuntime::Utility;

// Built on the first call and then shared, so every benchmark here hashes the same bytes. The
// fixed seed keeps them the same between runs.
const std::vector<std::uint8_t>& Data() {
    static const std::vector<std::uint8_t> data = [] {
        // 1,048,576 bytes, equal to the largest Arg registered below; a larger Arg needs a larger
        // buffer, as the zlib side gets only a pointer and a length.
        std::vector<std::uint8_t> d(1 << 20);
        std::mt19937 rng(1);
        for (auto& b : d) b = static_cast<std::uint8_t>(rng());
        return d;
    }();
    return data;
}

// Hashes the first n bytes, n being the registered Arg.
void Crc_Verifier(benchmark::State& state) {
    const auto& d = Data();
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Utility::Verifier::GetCrc32(d, 0, n));
    state.SetBytesProcessed(state.iterations() * n);
}
void Crc_Zlib(benchmark::State& state) {
    const auto& d = Data();
    auto n = static_cast<uInt>(state.range(0));
    // Zero is zlib's starting value for a new checksum.
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, d.data(), n));
    state.SetBytesProcessed(state.iterations() * n);
}

void CrcStream_Verifier(benchmark::State& state) {
    System::IO::MemoryStream s{std::span<const std::uint8_t>(Data())};
    for (auto _ : state) {
        // Each pass leaves the stream read through, so it is rewound before the next one. The
        // rewind is timed on both sides.
        s.SetPosition(0);
        benchmark::DoNotOptimize(Utility::Verifier::GetCrc32(&s));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}
void CrcStream_Zlib(benchmark::State& state) {
    System::IO::MemoryStream s{std::span<const std::uint8_t>(Data())};
    std::uint8_t buffer[4096];
    for (auto _ : state) {
        s.SetPosition(0);
        uLong crc = 0;
        // Each result seeds the next call, so the chunks yield the checksum of the whole stream.
        // Full 4,096-byte reads make 256 rounds, and the read that returns 0 ends the loop.
        for (int n; (n = s.Read(std::span<std::uint8_t>(buffer))) > 0;) crc = crc32(crc, buffer, static_cast<uInt>(n));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}

} // namespace

// The short input shows mostly the cost per call, the long one the steady rate per byte.
BENCHMARK(Crc_Verifier)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Crc_Zlib)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(CrcStream_Verifier);
BENCHMARK(CrcStream_Zlib);
