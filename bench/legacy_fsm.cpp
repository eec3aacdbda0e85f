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

#include "core/ReferencePool/ReferencePool.h"
#include "engine/Player.h"
#include "fsm/Blackboard.h"
#include "fsm/Legacy/BlackboardStateMachine.h"
#include "fsm/Legacy/LazyStateMachine.h"
#include "FsmBenchSupport.h"


namespace Bench {

using namespace ModuleRuntime::Legacy::Fsm;
using ModuleRuntime::Fsm::ConditionHelper::Is;

enum class Bits : std::int8_t { F1 = 1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17 };
BOOST_DESCRIBE_ENUM(Bits, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17)
enum class EState { A, B };
BOOST_DESCRIBE_ENUM(EState, A, B)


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
