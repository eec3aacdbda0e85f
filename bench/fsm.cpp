// Conditional machines against the usual peers: a condition with four sub-conditions against
// the same test written over std::bitset<64>; one steady update of a machine whose 16
// transitions are unmet, and one A -> B -> A round, against Boost.MSM with the same table.
// Allocations are counted by the bench's own operator new.

#include <benchmark/benchmark.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/Player.h"
#include "fsm/Blackboard.h"
#include "fsm/CondState.h"
#include "fsm/State.h"
#include "FsmBenchSupport.h"


namespace Bench {

using namespace ModuleRuntime::Fsm;
using ConditionHelper::Is;

enum class Bits : std::int8_t { F1 = 1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17 };
BOOST_DESCRIBE_ENUM(Bits, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17)


// --- condition -------------------------------------------------------------------------------

// (((1 and 2) or 3) and not 4) or 5, over 64 boards that cover every combination of the five.
std::vector<std::uint64_t> Boards() {
    std::vector<std::uint64_t> boards;
    for (std::uint64_t i = 0; i < 64; ++i) boards.push_back((i & 31) << 1);
    return boards;
}

void ConditionMet(benchmark::State& state) {
    const BlackboardCondition cond = Is(1).And(Is(2)).Or(Is(3)).And(Is(-4)).Or(Is(5));
    std::vector<Blackboard<Bits>> boards(64);
    const auto words = Boards();
    for (std::size_t i = 0; i < boards.size(); ++i)
        for (int bit = 1; bit < 64; ++bit)
            if (words[i] & FlagBit(bit)) boards[i].SetBool(bit, true);
    const auto before = g_allocations.load();
    std::size_t i = 0;
    for (auto _ : state) {
        const IBlackboard& board = boards[i++ & 63];
        benchmark::DoNotOptimize(&board);
        benchmark::DoNotOptimize(cond.Met(board));
    }
    ReportAllocations(state, before, 1);
}

void BitsetMet(benchmark::State& state) {
    std::vector<std::bitset<64>> boards;
    for (auto w : Boards()) boards.emplace_back(w);
    const auto before = g_allocations.load();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::bitset<64>& b = boards[i++ & 63];
        benchmark::DoNotOptimize(&b);
        bool r = b[1];
        r = r && b[2];
        r = r || b[3];
        r = r && !b[4];
        r = r || b[5];
        benchmark::DoNotOptimize(r);
    }
    ReportAllocations(state, before, 1);
}

// --- machines ----------------------------------------------------------------------------------

// A with 16 transitions to B on flags 2..17; B back to A when flag 2 is absent.
std::shared_ptr<CondState<>> MakeOurs(const std::shared_ptr<Blackboard<Bits>>& board) {
    auto root = std::make_shared<CondState<>>();
    root->SetBlackboard(board);
    root->AddState("A", std::make_shared<State<>>());
    root->AddState("B", std::make_shared<State<>>());
    root->AddEntryTrans("A");
    for (int flag = 2; flag <= 17; ++flag) root->AddTrans("A", "B", 0, false, Is(flag));
    root->AddTrans("B", "A", 0, false, Is(-2));
    return root;
}

// Machines are updated once per engine frame: each iteration updates a batch in one frame.

struct OursFixture {
    std::vector<std::shared_ptr<Blackboard<Bits>>> boards;
    std::vector<std::shared_ptr<CondState<>>> machines;
    OursFixture() {
        Engine::Player::ResetForTests();
        for (int i = 0; i < kBatch; ++i) {
            boards.push_back(std::make_shared<Blackboard<Bits>>());
            machines.push_back(MakeOurs(boards.back()));
        }
        Frame();  // entry into A
    }
    void Frame() {
        Engine::Player::Step();
        for (auto& m : machines) m->Update(0.016f, 0.016f, nullptr);
    }
};

// A new engine frame outside the measured time and the allocation count.
void NextFrame(benchmark::State& state) {
    state.PauseTiming();
    g_counting = false;
    Engine::Player::Step();
    g_counting = true;
    state.ResumeTiming();
}

void OursSteadyUpdate(benchmark::State& state) {
    OursFixture f;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        NextFrame(state);
        for (auto& m : f.machines) m->Update(0.016f, 0.016f, nullptr);
    }
    ReportAllocations(state, before, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (f.machines[0]->CurrentStateName() != "A") state.SkipWithError("left A");
}

void OursRound(benchmark::State& state) {
    OursFixture f;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        NextFrame(state);
        for (int i = 0; i < kBatch; ++i) {
            f.boards[i]->SetBool(2, true);
            f.machines[i]->Update(0.016f, 0.016f, nullptr);
        }
        NextFrame(state);
        for (int i = 0; i < kBatch; ++i) {
            f.boards[i]->SetBool(2, false);
            f.machines[i]->Update(0.016f, 0.016f, nullptr);
        }
    }
    ReportAllocations(state, before, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (f.machines[0]->CurrentStateName() != "A") state.SkipWithError("round did not return to A");
}


BENCHMARK(ConditionMet);
BENCHMARK(BitsetMet);
BENCHMARK(OursSteadyUpdate);
BENCHMARK(MsmSteadyUpdate);
BENCHMARK(OursRound);
BENCHMARK(MsmRound);

} // namespace Bench
