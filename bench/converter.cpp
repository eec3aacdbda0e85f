// Utility::Converter's primitive writes and reads (checked, little-endian) against
// Boost.Endian's unchecked stores and loads: 1,024 values into and out of one buffer in a
// tight loop (which the compiler vectorises for Boost.Endian, not around a check that may
// raise), and single calls at a moving index (neither side vectorised).
#include <benchmark/benchmark.h>

#include <boost/endian/conversion.hpp>

#include <vector>

#include "utility/Converter.h"

namespace {

using ModuleRuntime::Utility;
// Must stay a power of two: the single-call benchmarks wrap their index with i & (Count - 1).
constexpr int Count = 1024;

// Writes 0 to 1,023, each cast to T, at consecutive offsets that fill the buffer exactly. For an
// 8-byte T, value 3 goes to bytes 24 to 31.
template <class T>
void Write_Converter(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * sizeof(T));
    for (auto _ : state) {
        for (int i = 0; i < Count; ++i) Utility::Converter::GetBytes(static_cast<T>(i), buffer, i * static_cast<int>(sizeof(T)));
        // One barrier per pass, not per value, so the inner loop stays open to vectorisation.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
// Same values, offsets and barrier as Write_Converter; only the store differs, and it takes a raw
// pointer with no knowledge of the buffer's length.
template <class T>
void Write_BoostEndian(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * sizeof(T));
    for (auto _ : state) {
        for (int i = 0; i < Count; ++i)
            boost::endian::endian_store<T, sizeof(T), boost::endian::order::little>(buffer.data() + i * sizeof(T), static_cast<T>(i));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void ReadInt32_Converter(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * 4, 1);
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (int i = 0; i < Count; ++i) sum += Utility::Converter::GetInt32(buffer, i * 4);
        // The sum is the only use of the values read; without this the compiler could drop the
        // whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
// The template arguments fix the value type, its width in bytes and the byte order at compile
// time, so nothing is decided per call.
void ReadInt32_BoostEndian(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * 4, 1);
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (int i = 0; i < Count; ++i)
            sum += boost::endian::endian_load<std::int32_t, 4, boost::endian::order::little>(buffer.data() + i * 4);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void ReadDouble_Converter(benchmark::State& state) {
    // Eight bytes of 1 form a tiny but normal double (exponent field 0x010), so the additions are
    // not slowed by subnormal numbers.
    std::vector<std::uint8_t> buffer(Count * 8, 1);
    for (auto _ : state) {
        double sum = 0;
        // Under default floating-point rules the additions may not be reordered, so this chain of
        // 1,024 sums is part of the time on both sides.
        for (int i = 0; i < Count; ++i) sum += Utility::Converter::GetDouble(buffer, i * 8);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
// Loads 64-bit integers and reinterprets their bits as double, which changes no bits and needs no
// numeric conversion.
void ReadDouble_BoostEndian(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * 8, 1);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < Count; ++i)
            sum += std::bit_cast<double>(
                boost::endian::endian_load<std::uint64_t, 8, boost::endian::order::little>(buffer.data() + i * 8));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void SingleWrite_Converter(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * 4);
    int i = 0;
    for (auto _ : state) {
        // The mask wraps the slot while the value keeps growing: i = 1025 gives slot 1, so 1025 is
        // written at byte 4.
        Utility::Converter::GetBytes(i, buffer, (i & (Count - 1)) * 4);
        // Handing out the pointer makes the buffer visible outside the loop, so the store cannot
        // be removed as dead.
        benchmark::DoNotOptimize(buffer.data());
        ++i;
    }
}
void SingleWrite_BoostEndian(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * 4);
    int i = 0;
    for (auto _ : state) {
        boost::endian::endian_store<std::int32_t, 4, boost::endian::order::little>(buffer.data() + (i & (Count - 1)) * 4, i);
        benchmark::DoNotOptimize(buffer.data());
        ++i;
    }
}
// The offset depends on the counter, so the load cannot be reduced to one fixed address; the mask
// keeps it inside the 4,096-byte buffer.
void SingleRead_Converter(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * 4, 1);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Utility::Converter::GetInt32(buffer, (i & (Count - 1)) * 4));
        ++i;
    }
}
void SingleRead_BoostEndian(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Count * 4, 1);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            boost::endian::endian_load<std::int32_t, 4, boost::endian::order::little>(buffer.data() + (i & (Count - 1)) * 4));
        ++i;
    }
}

} // namespace

// These four report the time of one call per iteration, whereas the ones below do 1,024 values per
// iteration. Compare the two groups through items per second or after dividing by 1,024.
BENCHMARK(SingleWrite_Converter);
BENCHMARK(SingleWrite_BoostEndian);
BENCHMARK(SingleRead_Converter);
BENCHMARK(SingleRead_BoostEndian);
BENCHMARK(Write_Converter<std::int32_t>);
BENCHMARK(Write_BoostEndian<std::int32_t>);
BENCHMARK(Write_Converter<std::uint64_t>);
BENCHMARK(Write_BoostEndian<std::uint64_t>);
BENCHMARK(ReadInt32_Converter);
BENCHMARK(ReadInt32_BoostEndian);
BENCHMARK(ReadDouble_Converter);
BENCHMARK(ReadDouble_BoostEndian);
