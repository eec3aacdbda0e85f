// The reference pool's acquire plus release beside std::make_shared plus destruction of the
// same type, the thing a user would otherwise write. Two types: a plain one (a few numbers)
// and one that owns buffers, as event arguments and pooled holders usually do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "SharedPtrBaseline.h"
#include "core/ReferencePool/ReferencePool.h"

namespace {

using ModuleRuntime::IReference;
using ModuleRuntime::ReferencePool;

struct Plain : IReference {
    int a = 0;
    float b = 0;
    void Clear() override {
        a = 0;
        b = 0;
    }
};

// Clear keeps the buffers' capacity, so a pooled one allocates nothing on reuse.
struct Buffered : IReference {
    std::string name;
    std::vector<int> values;
    void Clear() override {
        name.clear();
        values.clear();
    }
};

void Fill(Buffered& b) {
    b.name.assign("SceneAssetName/Level_01");
    for (int i = 0; i < 8; ++i) b.values.push_back(i);
}

void BM_PoolAcquireRelease_Plain(benchmark::State& state) {
    Bench::MakeThreaded();
    ReferencePool::ResetForTests();
    for (auto _ : state) {
        auto p = ReferencePool::Acquire<Plain>();
        p->a = 1;
        benchmark::DoNotOptimize(p.get());
        ReferencePool::Release(std::move(p));
    }
}
BENCHMARK(BM_PoolAcquireRelease_Plain);

void BM_MakeSharedDestroy_Plain(benchmark::State& state) {
    Bench::MakeSharedDestroy<Plain>(state, [](Plain& p) { p.a = 1; });
}
BENCHMARK(BM_MakeSharedDestroy_Plain);

void BM_PoolAcquireRelease_Buffered(benchmark::State& state) {
    Bench::MakeThreaded();
    ReferencePool::ResetForTests();
    for (auto _ : state) {
        auto p = ReferencePool::Acquire<Buffered>();
        Fill(*p);
        benchmark::DoNotOptimize(p.get());
        ReferencePool::Release(std::move(p));
    }
}
BENCHMARK(BM_PoolAcquireRelease_Buffered);

void BM_MakeSharedDestroy_Buffered(benchmark::State& state) {
    Bench::MakeSharedDestroy<Buffered>(state, Fill);
}
BENCHMARK(BM_MakeSharedDestroy_Buffered);

// Several threads on one type: each works on its own part of the one collection.
void BM_PoolAcquireRelease_Plain_Threads(benchmark::State& state) {
    if (state.thread_index() == 0) ReferencePool::ResetForTests();
    for (auto _ : state) {
        auto p = ReferencePool::Acquire<Plain>();
        benchmark::DoNotOptimize(p.get());
        ReferencePool::Release(std::move(p));
    }
}
BENCHMARK(BM_PoolAcquireRelease_Plain_Threads)->Threads(4);

void BM_MakeSharedDestroy_Plain_Threads(benchmark::State& state) {
    for (auto _ : state) {
        auto p = std::make_shared<Plain>();
        benchmark::DoNotOptimize(p.get());
    }
}
BENCHMARK(BM_MakeSharedDestroy_Plain_Threads)->Threads(4);

} // namespace
