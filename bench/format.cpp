// System::String::Format against fmt::format on the same values and equivalent texts.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "runtime/Format.h"

namespace {

// Times two formatters on the same five values, in pairs: the _String function of a pair goes
// through System::String::Format and the _Fmt one through fmt::format. The values are shared by
// the pairs, so a change to one of them moves both sides alike. Each loop builds a fresh string
// per iteration and hands it to DoNotOptimize, which keeps the compiler from dropping the unused
// result.
int a = 42, b = -12345;
double pi = 3.14159265358979, sum = 0.1 + 0.2;
std::string name = "Alexander";

void Ints_String(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(System::String::Format("{0} {1}", a, b));
}
void Ints_Fmt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{} {}", a, b));
}

void FixedDouble_String(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(System::String::Format("{0:F2}", pi));
}
void FixedDouble_Fmt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{:.2f}", pi));
}

// 0.1 + 0.2 is not exactly 0.3 in binary, so the shortest text that reads back to the same double
// has 17 digits: fmt gives 0.30000000000000004.
void ShortestDouble_String(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(System::String::Format("{0}", sum));
}
void ShortestDouble_Fmt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{}", sum));
}

void Text_String(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(System::String::Format("Hello, {0}!", name));
}
void Text_Fmt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("Hello, {}!", name));
}

// A positive width aligns right and a negative one left, so -12 here matches fmt's <12: "[
// 42|Alexander   ]".
void Aligned_String(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(System::String::Format("[{0,8}|{1,-12}]", a, name));
}
void Aligned_Fmt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("[{:>8}|{:<12}]", a, name));
}

void Mixed_String(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(System::String::Format("Player {0} scored {1} in {2:F1}s", name, a, pi));
}
void Mixed_Fmt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format("Player {} scored {} in {:.1f}s", name, a, pi));
}

} // namespace

BENCHMARK(Ints_String);
BENCHMARK(Ints_Fmt);
BENCHMARK(FixedDouble_String);
BENCHMARK(FixedDouble_Fmt);
BENCHMARK(ShortestDouble_String);
BENCHMARK(ShortestDouble_Fmt);
BENCHMARK(Text_String);
BENCHMARK(Text_Fmt);
BENCHMARK(Aligned_String);
BENCHMARK(Aligned_Fmt);
BENCHMARK(Mixed_String);
BENCHMARK(Mixed_Fmt);
