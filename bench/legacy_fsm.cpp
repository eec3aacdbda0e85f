// The legacy bean machines against their peers: one steady update of a blackboard machine
// whose 16 transitions are unmet, and one A -> B -> A round, against Boost.MSM with the same
// table; the lazy machine's change between two state classes against making and dropping
// the states with std::make_shared. Allocations are counted by the bench's own operator new.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include <boost/describe/enum.hpp>
#include <boost/msm/back/state_machine.hpp>
#include <boost/msm/front/functor_row.hpp>
#include <boost/msm/front/state_machine_def.hpp>

#include "core/ReferencePool/ReferencePool.h"
#include "engine/Player.h"
#include "fsm/Blackboard.h"
#include "fsm/Legacy/BlackboardStateMachine.h"
#include "fsm/Legacy/LazyStateMachine.h"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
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

using namespace ModuleRuntime::Legacy::Fsm;
using ModuleRuntime::Fsm::ConditionHelper::Is;

enum class Bits : std::int8_t { F1 = 1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17 };
BOOST_DESCRIBE_ENUM(Bits, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17)
enum class EState { A, B };
BOOST_DESCRIBE_ENUM(EState, A, B)

void ReportAllocations(benchmark::State& state, std::uint64_t before, double opsPerIteration) {
    state.counters["allocs_per_op"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * opsPerIteration));
}

// A new engine frame outside the measured time and the allocation count.
void NextFrame(benchmark::State& state) {
    state.PauseTiming();
    g_counting = false;
    Engine::Player::Step();
    g_counting = true;
    state.ResumeTiming();
}

// --- blackboard machine ----------------------------------------------------------------------

class Machine;
class Plain : public Base::StateBase<Machine> {};

class Factory : public BlackboardFsm::IStateFactory<EState> {
public:
    std::shared_ptr<Base::IState> Produce(EState key) override { return key == EState::A ? a : b; }
    std::shared_ptr<Base::IState> a = std::make_shared<Plain>(), b = std::make_shared<Plain>();
};

class Machine : public BlackboardFsm::BlackboardStateMachine<EState, Bits> {
public:
    Machine() {
        AddEntryTransition(EState::A);
        for (int bit = 2; bit <= 17; ++bit) AddTransition(EState::A, EState::B, Is(bit))->SetNoExitTime();
        AddTransition(EState::B, EState::A, !Is(2))->SetNoExitTime();
    }
    ModuleRuntime::Fsm::IBlackboard* Blackboard() const override { return &board; }
    BlackboardFsm::IStateFactory<EState>* StateFactory() const override { return &factory; }
    mutable ModuleRuntime::Fsm::Blackboard<Bits> board;
    mutable Factory factory;
};

// Machines are updated once per engine frame: each iteration updates a batch in one frame.
constexpr int kBatch = 256;

struct OursFixture {
    std::vector<std::shared_ptr<Machine>> machines;
    OursFixture() {
        Engine::Player::ResetForTests();
        for (int i = 0; i < kBatch; ++i) {
            machines.push_back(std::make_shared<Machine>());
            machines.back()->Init();  // runs into A
        }
    }
};

void OursSteadyUpdate(benchmark::State& state) {
    OursFixture f;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        NextFrame(state);
        for (auto& m : f.machines) m->Update(0.016f, 0.016f, nullptr);
    }
    ReportAllocations(state, before, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (!f.machines[0]->IsInState(EState::A)) state.SkipWithError("left A");
}

void OursRound(benchmark::State& state) {
    OursFixture f;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        NextFrame(state);
        for (auto& m : f.machines) {
            m->board.SetBool(2, true);
            m->Update(0.016f, 0.016f, nullptr);
        }
        NextFrame(state);
        for (auto& m : f.machines) {
            m->board.SetBool(2, false);
            m->Update(0.016f, 0.016f, nullptr);
        }
    }
    ReportAllocations(state, before, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (!f.machines[0]->IsInState(EState::A)) state.SkipWithError("round did not return to A");
}

// --- Boost.MSM with the same table -------------------------------------------------------------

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
        state.PauseTiming();
        state.ResumeTiming();
        for (auto& m : f.machines) {
            m->board |= std::uint64_t{1} << 2;
            m->process_event(Tick{});
        }
        state.PauseTiming();
        state.ResumeTiming();
        for (auto& m : f.machines) {
            m->board &= ~(std::uint64_t{1} << 2);
            m->process_event(Tick{});
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (f.machines[0]->current_state()[0] != 0) state.SkipWithError("round did not return to A");
}

// --- lazy machine ------------------------------------------------------------------------------

class Lazy;
class LazyA : public Base::StateBase<Lazy> {};
class LazyB : public Base::StateBase<Lazy> {};

class Lazy : public LazyFsm::LazyStateMachine {
protected:
    const System::Type* EntryState() const override { return &System::TypeOf<LazyA>(); }
};

} // namespace Bench

#define MR_ASSEMBLY_NAME "bench_legacy_fsm"
MR_REGISTER_TYPE(Bench::LazyA, ModuleRuntime::Legacy::Fsm::Base::IState)
MR_REGISTER_TYPE(Bench::LazyB, ModuleRuntime::Legacy::Fsm::Base::IState)
#undef MR_ASSEMBLY_NAME

namespace Bench {

// One change A -> B and one back, per iteration.
void LazyChangeState(benchmark::State& state) {
    ModuleRuntime::ReferencePool::ResetForTests();
    auto machine = std::make_shared<Lazy>();
    machine->Init();
    const auto before = g_allocations.load();
    for (auto _ : state) {
        machine->ChangeState<LazyB>();
        machine->ChangeState<LazyA>();
    }
    ReportAllocations(state, before, 2);
    state.SetItemsProcessed(state.iterations() * 2);
    if (!machine->IsInState<LazyA>()) state.SkipWithError("not back in A");
}

// The same lifecycle with a new object each time: made, initialised (it runs), the old one
// shut down and dropped.
void MakeSharedChangeState(benchmark::State& state) {
    std::shared_ptr<Base::IState> current = std::make_shared<LazyA>();
    current->Init();
    const auto before = g_allocations.load();
    for (auto _ : state) {
        std::shared_ptr<Base::IState> next = std::make_shared<LazyB>();
        current->LeaveAttempt();
        current->ShutDown();
        next->Init();
        current = std::make_shared<LazyA>();
        next->LeaveAttempt();
        next->ShutDown();
        current->Init();
        benchmark::DoNotOptimize(current.get());
    }
    ReportAllocations(state, before, 2);
    state.SetItemsProcessed(state.iterations() * 2);
}

BENCHMARK(OursSteadyUpdate);
BENCHMARK(MsmSteadyUpdate);
BENCHMARK(OursRound);
BENCHMARK(MsmRound);
BENCHMARK(LazyChangeState);
BENCHMARK(MakeSharedChangeState);

} // namespace Bench
