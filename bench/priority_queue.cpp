// PriorityQueue against std::priority_queue with a sequence number for first-in first-out
// ties, the heap a C++ user would otherwise pick: n enqueues, then n dequeues.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

#include "collections/DataStructures/PriorityQueue.h"

using ModuleRuntime::DataStructures::PriorityQueue;

namespace {

// Priorities with ties, as a game's queues have (a few levels, many items each).
std::vector<int> Priorities(std::size_t n) {
    std::vector<int> p(n);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> level(0, 31);
    for (auto& v : p) v = level(rng);
    return p;
}

void OurPriorityQueue(benchmark::State& state) {
    const auto priorities = Priorities(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        PriorityQueue<int, int> q;
        for (std::size_t i = 0; i < priorities.size(); ++i) q.Enqueue(static_cast<int>(i), priorities[i]);
        long sum = 0;
        while (q.Count() > 0) sum += q.Dequeue();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdPriorityQueue(benchmark::State& state) {
    using Entry = std::tuple<int, std::uint64_t, int>;  // priority, sequence, element
    const auto priorities = Priorities(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
        std::uint64_t sequence = 0;
        for (std::size_t i = 0; i < priorities.size(); ++i) q.emplace(priorities[i], sequence++, static_cast<int>(i));
        long sum = 0;
        while (!q.empty()) {
            sum += std::get<2>(q.top());
            q.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(OurPriorityQueue)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(StdPriorityQueue)->Arg(16)->Arg(256)->Arg(4096);

} // namespace
