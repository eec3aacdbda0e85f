// OrderedDictionary against what a user would otherwise write: std::unordered_map plus a
// std::vector of keys in insertion order. Add, lookup and the in-order walk.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataStructures/AdvancedDictionay/OrderedDictionary.h"

namespace {

using ModuleRuntime::DataStructures::AdvancedDictionay::OrderedDictionary;

// Only declared here: the int and std::string specialisations supply the bodies, so benchmarking
// another key type needs its own specialisation first.
template <class K>
K MakeKey(int i);
template <>
int MakeKey<int>(int i) {
    // Multiples of one constant, so the keys are distinct but not consecutive. The largest size
    // used, 1000, ends at 999 * 7919 = 7911081, well inside int; an i above 271181 would overflow.
    return i * 7919;
}
template <>
std::string MakeKey<std::string>(int i) {
    return "ModuleRuntime.Module.IModule" + std::to_string(i);  // beyond the small-string buffer
}

// Keys come out distinct and the same on each call, so both containers are given identical input
// in identical order, and every Add is a real insertion.
template <class K>
std::vector<K> Keys(int n) {
    std::vector<K> keys;
    for (int i = 0; i < n; ++i) keys.push_back(MakeKey<K>(i));
    return keys;
}

// Invariant: order holds each key of map exactly once, in the order of first insertion. Add keeps
// the two in step, and Walk_Std relies on it.
template <class K>
struct StdOrdered {
    std::unordered_map<K, int> map;
    std::vector<K> order;
    void Add(const K& k, int v) {
        // emplace leaves an existing entry alone and returns false in second. Adding a key with 1
        // and then with 2 keeps the value 1 and does not list the key twice.
        if (map.emplace(k, v).second) order.push_back(k);
    }
};

template <class K>
void Add_Ordered(benchmark::State& state) {
    auto keys = Keys<K>(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Built and destroyed inside the timed loop, so growth from empty and the freeing of
        // entries count as part of the cost. The keys are made outside it.
        OrderedDictionary<K, int> d;
        for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[static_cast<std::size_t>(i)], i);
        benchmark::DoNotOptimize(d.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class K>
void Add_Std(benchmark::State& state) {
    auto keys = Keys<K>(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StdOrdered<K> d;
        for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[static_cast<std::size_t>(i)], i);
        benchmark::DoNotOptimize(d.order.size());
    }
    // Counts keys, not passes, so the rates for 19 and 1000 entries can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class K>
void Lookup_Ordered(benchmark::State& state) {
    auto keys = Keys<K>(static_cast<int>(state.range(0)));
    OrderedDictionary<K, int> d;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[static_cast<std::size_t>(i)], i);
    for (auto _ : state) {
        long sum = 0;
        // Reused as the out parameter for every lookup; it is added to sum only when TryGetValue
        // reports a hit.
        int v = 0;
        for (const auto& k : keys)
            if (d.TryGetValue(k, v)) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class K>
void Lookup_Std(benchmark::State& state) {
    auto keys = Keys<K>(static_cast<int>(state.range(0)));
    StdOrdered<K> d;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[static_cast<std::size_t>(i)], i);
    for (auto _ : state) {
        long sum = 0;
        for (const auto& k : keys) {
            // Only the map takes part in a lookup; order costs this peer nothing here.
            auto it = d.map.find(k);
            if (it != d.map.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class K>
void Walk_Ordered(benchmark::State& state) {
    auto keys = Keys<K>(static_cast<int>(state.range(0)));
    OrderedDictionary<K, int> d;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[static_cast<std::size_t>(i)], i);
    for (auto _ : state) {
        long sum = 0;
        // The value is read from the entry the iterator yields, with no lookup by key in this
        // loop.
        for (const auto& p : d) sum += p.Value();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class K>
void Walk_Std(benchmark::State& state) {
    auto keys = Keys<K>(static_cast<int>(state.range(0)));
    StdOrdered<K> d;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) d.Add(keys[static_cast<std::size_t>(i)], i);
    for (auto _ : state) {
        long sum = 0;
        // order stores keys only, so each step of the walk pays for a hash lookup. The result of
        // find is dereferenced without a check because Add puts every key of order into map.
        for (const auto& k : d.order) sum += d.map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(Add_Ordered<int>)->Arg(19)->Arg(1000);
BENCHMARK(Add_Std<int>)->Arg(19)->Arg(1000);
BENCHMARK(Add_Ordered<std::string>)->Arg(19)->Arg(1000);
BENCHMARK(Add_Std<std::string>)->Arg(19)->Arg(1000);
BENCHMARK(Lookup_Ordered<int>)->Arg(19)->Arg(1000);
BENCHMARK(Lookup_Std<int>)->Arg(19)->Arg(1000);
BENCHMARK(Lookup_Ordered<std::string>)->Arg(19)->Arg(1000);
BENCHMARK(Lookup_Std<std::string>)->Arg(19)->Arg(1000);
BENCHMARK(Walk_Ordered<int>)->Arg(19)->Arg(1000);
BENCHMARK(Walk_Std<int>)->Arg(19)->Arg(1000);
BENCHMARK(Walk_Ordered<std::string>)->Arg(19)->Arg(1000);
BENCHMARK(Walk_Std<std::string>)->Arg(19)->Arg(1000);
