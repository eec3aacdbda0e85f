// Dictionary against std::unordered_map, the map a C++ user would otherwise pick.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"

using System::Collections::Generic::Dictionary;
using System::Collections::Generic::List;

namespace {

// Runs the same add, lookup and iterate loops over each container and its standard counterpart.
// Both sides of a pair get identical input, since the generator's seed is fixed and the text keys
// are computed from their index. Keys are made outside the timed loop, and so are the filled
// containers of the lookup and iterate runs. Sizes come from the registrations at the end, through
// state.range(0).
std::vector<int> Keys(std::size_t n) {
    std::vector<int> keys(n);
    std::mt19937 rng(99);
    // The cast spreads the keys over the whole int range, negatives included. Draws may repeat;
    // TryAdd and emplace then keep the first entry.
    for (auto& k : keys) k = static_cast<int>(rng());
    return keys;
}

std::vector<std::string> TextKeys(std::size_t n) {
    std::vector<std::string> keys;
    // The index times 7919 keeps the keys distinct behind a long common prefix: i = 3 gives
    // "module.key.23757".
    for (std::size_t i = 0; i < n; ++i) keys.push_back("module.key." + std::to_string(i * 7919));
    return keys;
}

void DictionaryAdd(benchmark::State& state) {
    auto keys = Keys(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A new, unreserved map per iteration, so growth and destruction are timed along with the
        // inserts.
        Dictionary<int, int> d;
        for (int k : keys) d.TryAdd(k, k);
        benchmark::DoNotOptimize(d.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMapAdd(benchmark::State& state) {
    auto keys = Keys(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<int, int> m;
        for (int k : keys) m.emplace(k, k);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DictionaryLookup(benchmark::State& state) {
    auto keys = Keys(static_cast<std::size_t>(state.range(0)));
    Dictionary<int, int> d;
    for (int k : keys) d.TryAdd(k, k);
    for (auto _ : state) {
        long long sum = 0;
        int v = 0;
        // Looks up the keys that were inserted, in the same order, so this measures hits and no
        // misses.
        for (int k : keys)
            if (d.TryGetValue(k, v)) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMapLookup(benchmark::State& state) {
    auto keys = Keys(static_cast<std::size_t>(state.range(0)));
    std::unordered_map<int, int> m;
    for (int k : keys) m.emplace(k, k);
    for (auto _ : state) {
        long long sum = 0;
        for (int k : keys) {
            // One find serves both the test and the read, matching the single TryGetValue call of
            // the Dictionary loop.
            auto it = m.find(k);
            if (it != m.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DictionaryLookupText(benchmark::State& state) {
    auto keys = TextKeys(static_cast<std::size_t>(state.range(0)));
    Dictionary<std::string, int> d;
    for (auto& k : keys) d.TryAdd(k, 1);
    for (auto _ : state) {
        int hits = 0;
        // ContainsKey adds 1 for a key that is present, so hits ends at the number of keys.
        for (auto& k : keys) hits += d.ContainsKey(k);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMapLookupText(benchmark::State& state) {
    auto keys = TextKeys(static_cast<std::size_t>(state.range(0)));
    std::unordered_map<std::string, int> m;
    for (auto& k : keys) m.emplace(k, 1);
    for (auto _ : state) {
        int hits = 0;
        // The comparison turns the count into 0 or 1, the same sum as in the Dictionary loop.
        for (auto& k : keys) hits += m.count(k) != 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DictionaryIterate(benchmark::State& state) {
    auto keys = Keys(static_cast<std::size_t>(state.range(0)));
    Dictionary<int, int> d;
    for (int k : keys) d.TryAdd(k, k);
    for (auto _ : state) {
        long long sum = 0;
        for (auto& kv : d) sum += kv.Value();
        // Marks the sum as used; otherwise the compiler could drop the loop that computes it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMapIterate(benchmark::State& state) {
    auto keys = Keys(static_cast<std::size_t>(state.range(0)));
    std::unordered_map<int, int> m;
    for (int k : keys) m.emplace(k, k);
    for (auto _ : state) {
        long long sum = 0;
        for (auto& kv : m) sum += kv.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ListIterate(benchmark::State& state) {
    List<int> l;
    // Filled before timing starts, so the cost of growing the list stays out of the result.
    for (int i = 0; i < state.range(0); ++i) l.Add(i);
    for (auto _ : state) {
        long long sum = 0;
        for (int x : l) sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void VectorIterate(benchmark::State& state) {
    std::vector<int> v;
    // The same values 0 to n - 1 as in the List run, so both sums are equal.
    for (int i = 0; i < state.range(0); ++i) v.push_back(i);
    for (auto _ : state) {
        long long sum = 0;
        for (int x : v) sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Each Arg registers a separate run, here with 1000 and with 100000 keys.
BENCHMARK(DictionaryAdd)->Arg(1000)->Arg(100000);
BENCHMARK(UnorderedMapAdd)->Arg(1000)->Arg(100000);
BENCHMARK(DictionaryLookup)->Arg(1000)->Arg(100000);
BENCHMARK(UnorderedMapLookup)->Arg(1000)->Arg(100000);
BENCHMARK(DictionaryLookupText)->Arg(1000)->Arg(100000);
BENCHMARK(UnorderedMapLookupText)->Arg(1000)->Arg(100000);
BENCHMARK(DictionaryIterate)->Arg(1000)->Arg(100000);
BENCHMARK(UnorderedMapIterate)->Arg(1000)->Arg(100000);
// The sequential containers run at the large size only.
BENCHMARK(ListIterate)->Arg(100000);
BENCHMARK(VectorIterate)->Arg(100000);
