// MD5 of a byte array through the helpers against the plain OpenSSL call a user would write.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include <openssl/evp.h>

#include "extensions/MD5Creater.h"

using ModuleRuntime::Extensions::MD5Creater;

namespace {

// Fills the input with a fixed pattern, so each run hashes the same bytes. Byte i is (i * 131 + 7)
// mod 256: 7, 138, then 269 - 256 = 13. As 131 is odd, the pattern repeats only after 256 bytes.
std::vector<std::uint8_t> Input(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return bytes;
}

// 64 bytes, 4 KiB and 1 MiB. The benchmarks here share this list, so their rows compare size by
// size.
void Sizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(4 << 10)->Arg(1 << 20); }

} // namespace

// The peer: one EVP_Digest call per input.
static void BM_EvpDigest(benchmark::State& state) {
    auto bytes = Input(static_cast<std::size_t>(state.range(0)));
    std::array<unsigned char, 16> digest{};
    unsigned int size = 0;
    for (auto _ : state) {
        // An MD5 digest is 16 bytes, which is why the array holds 16; the length written goes to
        // size.
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EvpDigest)->Apply(Sizes);

static void BM_Md5Bytes(benchmark::State& state) {
    auto bytes = Input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto digest = MD5Creater::Md5Bytes(bytes);
        // Keeps the result observable, so the compiler cannot drop the hashing as dead work.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5Bytes)->Apply(Sizes);

static void BM_GenerateMd5Code(benchmark::State& state) {
    auto bytes = Input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto code = MD5Creater::GenerateMd5Code(bytes);
        benchmark::DoNotOptimize(code);
    }
    // Throughput counts input bytes, not the length of the code produced.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GenerateMd5Code)->Apply(Sizes);
