// MultiDictionary against std::unordered_multimap, the container a C++ user would otherwise
// pick: 100,000 values over 1,000 keys, then a walk of every key's values, then a removal of
// every key with its values.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "collections/DataStructures/AdvancedDictionay/MultiDictionary.h"

using ModuleRuntime::DataStructures::AdvancedDictionay::MultiDictionary;

namespace {

constexpr int kKeys = 1000;
constexpr int kValues = 100000;

template <class D>
void Cycle(D& d) {
    for (int i = 0; i < kValues; ++i) d.Add(i % kKeys, i);
    long sum = 0;
    for (int k = 0; k < kKeys; ++k)
        for (int v : d[k]) sum += v;
    benchmark::DoNotOptimize(sum);
    for (int k = 0; k < kKeys; ++k) d.RemoveAll(k);
}

// A new dictionary each time: every node is made.
void OurMultiDictionaryFresh(benchmark::State& state) {
    for (auto _ : state) {
        MultiDictionary<int, int> d;
        Cycle(d);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// One dictionary used again: its list's node cache serves the next round.
void OurMultiDictionaryReused(benchmark::State& state) {
    MultiDictionary<int, int> d;
    for (auto _ : state) Cycle(d);
    state.SetItemsProcessed(state.iterations() * kValues);
}

void StdUnorderedMultimap(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_multimap<int, int> d;
        for (int i = 0; i < kValues; ++i) d.emplace(i % kKeys, i);
        long sum = 0;
        for (int k = 0; k < kKeys; ++k) {
            auto [first, last] = d.equal_range(k);
            for (auto it = first; it != last; ++it) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
        for (int k = 0; k < kKeys; ++k) d.erase(k);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(OurMultiDictionaryFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(OurMultiDictionaryReused)->Unit(benchmark::kMillisecond);
BENCHMARK(StdUnorderedMultimap)->Unit(benchmark::kMillisecond);

} // namespace
