#pragma once
// Shared by the two state-machine benches (each its own executable, so the counting
// operator new below is defined once per program): the allocation counter, and the peer,
// Boost.MSM with the benches' table of 16 guarded transitions A -> B and one B -> A.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <boost/msm/back/state_machine.hpp>
#include <boost/msm/front/functor_row.hpp>
#include <boost/msm/front/state_machine_def.hpp>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
// Only the measured code is counted: the frame steps between batches allocate on their own.
std::atomic<bool> g_counting{true};
} // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace Bench {

constexpr int kBatch = 256;

inline void ReportAllocations(benchmark::State& state, std::uint64_t before, double opsPerIteration) {
    state.counters["allocs_per_op"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * opsPerIteration));
}

// --- Boost.MSM with the same table ---------------------------------------------------------------

namespace msm = boost::msm;
namespace msmf = boost::msm::front;

struct Tick {};

struct MsmDef : msmf::state_machine_def<MsmDef> {
    std::uint64_t board = 0;
    struct A : msmf::state<> {};
    struct B : msmf::state<> {};
    using initial_state = A;

    template <int N>
    struct Has {
        template <class E, class F, class S, class T>
        bool operator()(const E&, F& fsm, S&, T&) const {
            return (fsm.board & (std::uint64_t{1} << N)) != 0;
        }
    };
    struct Lacks2 {
        template <class E, class F, class S, class T>
        bool operator()(const E&, F& fsm, S&, T&) const {
            return (fsm.board & (std::uint64_t{1} << 2)) == 0;
        }
    };

    using N = msmf::none;
    struct transition_table
        : boost::mpl::vector<
              msmf::Row<A, Tick, B, N, Has<2>>, msmf::Row<A, Tick, B, N, Has<3>>, msmf::Row<A, Tick, B, N, Has<4>>,
              msmf::Row<A, Tick, B, N, Has<5>>, msmf::Row<A, Tick, B, N, Has<6>>, msmf::Row<A, Tick, B, N, Has<7>>,
              msmf::Row<A, Tick, B, N, Has<8>>, msmf::Row<A, Tick, B, N, Has<9>>, msmf::Row<A, Tick, B, N, Has<10>>,
              msmf::Row<A, Tick, B, N, Has<11>>, msmf::Row<A, Tick, B, N, Has<12>>, msmf::Row<A, Tick, B, N, Has<13>>,
              msmf::Row<A, Tick, B, N, Has<14>>, msmf::Row<A, Tick, B, N, Has<15>>, msmf::Row<A, Tick, B, N, Has<16>>,
              msmf::Row<A, Tick, B, N, Has<17>>, msmf::Row<B, Tick, A, N, Lacks2>> {};

    template <class F, class E>
    void no_transition(const E&, F&, int) {}
};
using Msm = msm::back::state_machine<MsmDef>;

struct MsmFixture {
    std::vector<std::unique_ptr<Msm>> machines;
    MsmFixture() {
        for (int i = 0; i < kBatch; ++i) {
            machines.push_back(std::make_unique<Msm>());
            machines.back()->start();
        }
    }
};

void MsmSteadyUpdate(benchmark::State& state) {
    MsmFixture f;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        state.PauseTiming();  // the same timing overhead as the frame step of ours
        state.ResumeTiming();
        for (auto& m : f.machines) m->process_event(Tick{});
    }
    ReportAllocations(state, before, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (f.machines[0]->current_state()[0] != 0) state.SkipWithError("left A");
}

void MsmRound(benchmark::State& state) {
    MsmFixture f;
    for (auto _ : state) {
        state.PauseTiming();  // the same timing overhead as the frame step of ours
        state.ResumeTiming();
        for (auto& m : f.machines) {
            m->board |= std::uint64_t{1} << 2;
            m->process_event(Tick{});
        }
        state.PauseTiming();  // the same timing overhead as the frame step of ours
        state.ResumeTiming();
        for (auto& m : f.machines) {
            m->board &= ~(std::uint64_t{1} << 2);
            m->process_event(Tick{});
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (f.machines[0]->current_state()[0] != 0) state.SkipWithError("round did not return to A");
}

} // namespace Bench
