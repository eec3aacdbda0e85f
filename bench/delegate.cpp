// Delegate calls and identity checks beside std::function, the type a user would otherwise pick.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "runtime/Delegate.h"

namespace {

struct Handler {
    int total = 0;
    void On(int x) { total += x; }
};

void BM_DelegateMemberCall(benchmark::State& state) {
    Handler h;
    System::Delegate<void(int)> d(&h, &Handler::On);
    for (auto _ : state) d(1);
    benchmark::DoNotOptimize(h.total);
}
BENCHMARK(BM_DelegateMemberCall);

void BM_StdFunctionMemberCall(benchmark::State& state) {
    Handler h;
    std::function<void(int)> f = [&h](int x) { h.On(x); };
    for (auto _ : state) f(1);
    benchmark::DoNotOptimize(h.total);
}
BENCHMARK(BM_StdFunctionMemberCall);

void BM_DelegateMemberConstruct(benchmark::State& state) {
    Handler h;
    for (auto _ : state) {
        System::Delegate<void(int)> d(&h, &Handler::On);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DelegateMemberConstruct);

void BM_StdFunctionConstruct(benchmark::State& state) {
    Handler h;
    for (auto _ : state) {
        std::function<void(int)> f = [&h](int x) { h.On(x); };
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_StdFunctionConstruct);

// Unsubscribing by identity: the search an event list does on -=.
void BM_MulticastRemoveLast(benchmark::State& state) {
    std::vector<Handler> handlers(static_cast<std::size_t>(state.range(0)));
    System::MulticastDelegate<void(int)> m;
    for (auto& h : handlers) m += System::Delegate<void(int)>(&h, &Handler::On);
    System::Delegate<void(int)> first(&handlers.front(), &Handler::On);
    for (auto _ : state) {
        m -= first;
        m += first;
    }
}
BENCHMARK(BM_MulticastRemoveLast)->Arg(8)->Arg(64);

void BM_MulticastInvoke(benchmark::State& state) {
    std::vector<Handler> handlers(static_cast<std::size_t>(state.range(0)));
    System::MulticastDelegate<void(int)> m;
    for (auto& h : handlers) m += System::Delegate<void(int)>(&h, &Handler::On);
    for (auto _ : state) m(1);
}
BENCHMARK(BM_MulticastInvoke)->Arg(8)->Arg(64);

void BM_StdFunctionVectorInvoke(benchmark::State& state) {
    std::vector<Handler> handlers(static_cast<std::size_t>(state.range(0)));
    std::vector<std::function<void(int)>> list;
    for (auto& h : handlers) list.emplace_back([&h](int x) { h.On(x); });
    for (auto _ : state) {
        auto snapshot = list; // the copy a safe invocation needs without shared lists
        for (auto& f : snapshot) f(1);
    }
}
BENCHMARK(BM_StdFunctionVectorInvoke)->Arg(8)->Arg(64);

} // namespace
