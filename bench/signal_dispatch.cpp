// Dispatch of one int to 8 listeners: FixedLinkedSignal<int> beside boost::signals2, the
// signal library a user would otherwise pick. Each listener is a member function of its own
// object, bound the way each library binds one.
//
// BM_Signals2 is the peer (the default signal, with its mutex). BM_Signals2DummyMutex is
// boost's single-threaded form, shown for reference: ours is main-thread only too.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include <boost/signals2.hpp>

#include "core/Signal/FixedLinkedSignal.h"

namespace {

constexpr int kListeners = 8;

struct Listener {
    std::int64_t sum = 0;
    void OnValue(int v) { sum += v; }
};

void BM_FixedLinkedSignal(benchmark::State& state) {
    std::array<Listener, kListeners> listeners{};
    ModuleRuntime::Signal::FixedLinkedSignal<int> signal(8);
    for (auto& l : listeners) signal.AddListener(ModuleRuntime::Signal::EventInt(&l, &Listener::OnValue));
    int v = 0;
    for (auto _ : state) {
        signal.Dispatch(++v);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(listeners[0].sum);
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_FixedLinkedSignal);

void BM_Signals2(benchmark::State& state) {
    std::array<Listener, kListeners> listeners{};
    boost::signals2::signal<void(int)> signal;
    for (auto& l : listeners) signal.connect([p = &l](int v) { p->OnValue(v); });
    int v = 0;
    for (auto _ : state) {
        signal(++v);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(listeners[0].sum);
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_Signals2);

void BM_Signals2DummyMutex(benchmark::State& state) {
    std::array<Listener, kListeners> listeners{};
    using Signal = boost::signals2::signal_type<void(int), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    Signal signal;
    for (auto& l : listeners) signal.connect([p = &l](int v) { p->OnValue(v); });
    int v = 0;
    for (auto _ : state) {
        signal(++v);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(listeners[0].sum);
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_Signals2DummyMutex);

} // namespace
