// TopSorted, the cached type lookup and GetRandomElements against what a C++ user would
// otherwise write: std::ranges::partial_sort_copy, an unordered_map by name, std::sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Entity/Entity.h"
#include "runtime/Type.h"
#include "utility/Assembly/Assembly.h"
#include "utility/Collection/Collection.h"
#include "utility/Collection/TopSorted.h"

using ModuleRuntime::Utility;

namespace {

// The fixed seed makes equal sizes give equal contents, so the two benchmarks of a pair work on
// the same numbers. The cast from unsigned 32-bit output makes some of them negative.
std::vector<int> Values(std::size_t n) {
    std::vector<int> v(n);
    std::mt19937 rng(7);
    for (auto& x : v) x = static_cast<int>(rng());
    return v;
}

void TopSorted10Of100k(benchmark::State& state) {
    auto source = Values(100'000);
    // Built once before timing starts; the loop measures walking it. It is given the address of
    // source, which therefore stays alive beside it for the whole run.
    auto top = Utility::TopSorted(&source, [](int x) { return x; }, 10);
    for (auto _ : state) {
        int sum = 0;
        for (int x : top) sum += x;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(TopSorted10Of100k);

void PartialSortCopy10Of100k(benchmark::State& state) {
    auto source = Values(100'000);
    std::vector<int> out(10);
    for (auto _ : state) {
        // The size of out sets how many are kept: the 10 smallest, in ascending order. source is
        // left unchanged, so each iteration repeats the same work.
        std::ranges::partial_sort_copy(source, out);
        int sum = 0;
        for (int x : out) sum += x;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(PartialSortCopy10Of100k);

void CachedGetType(benchmark::State& state) {
    const std::string name = "ModuleRuntime.Entity";
    // An untimed first call, so that the loop measures repeated lookups of a name already asked
    // for.
    Utility::Assembly::GetType(name);
    for (auto _ : state) benchmark::DoNotOptimize(Utility::Assembly::GetType(name));
}
BENCHMARK(CachedGetType);

void UnorderedMapByName(benchmark::State& state) {
    std::unordered_map<std::string, const System::Type*> map;
    for (const auto* assembly : System::Assembly::GetAssemblies())
        for (const auto* type : assembly->GetTypes()) map.emplace(type->FullName(), type);
    const std::string name = "ModuleRuntime.Entity";
    // The result of find is dereferenced without a test, so the name has to be among the loaded
    // types.
    for (auto _ : state) benchmark::DoNotOptimize(map.find(name)->second);
}
BENCHMARK(UnorderedMapByName);

void GetRandomElements100Of10k(benchmark::State& state) {
    auto source = Values(10'000);
    for (auto _ : state) benchmark::DoNotOptimize(Utility::Collection::GetRandomElements(source, 100));
}
BENCHMARK(GetRandomElements100Of10k);

void StdSample100Of10k(benchmark::State& state) {
    auto source = Values(10'000);
    // Created outside the loop, so its state moves on and successive iterations draw different
    // samples.
    std::mt19937 rng(1);
    for (auto _ : state) {
        std::vector<int> out;
        out.reserve(100);
        // With forward iterators std::sample keeps the chosen elements in source order, so the
        // result is not in random order until the shuffle.
        std::sample(source.begin(), source.end(), std::back_inserter(out), 100, rng);
        std::shuffle(out.begin(), out.end(), rng);  // GetRandomElements' order is random too
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(StdSample100Of10k);

} // namespace
