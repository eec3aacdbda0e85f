#pragma once
// What the pool and the bus are measured against: an object made with std::make_shared,
// filled, and destroyed, with shared_ptr counting atomically as it does in the game.

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace Bench {

// Once another thread has existed, shared_ptr counts with atomic operations.
inline void MakeThreaded() {
    static bool once = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)once;
}

// One make_shared, fill and destruction of a T per iteration.
template <class T, class Fill>
void MakeSharedDestroy(benchmark::State& state, Fill fill) {
    MakeThreaded();
    for (auto _ : state) {
        auto p = std::make_shared<T>();
        fill(*p);
        benchmark::DoNotOptimize(p.get());
    }
}

} // namespace Bench
