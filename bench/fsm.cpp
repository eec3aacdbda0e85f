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
#include <boost/msm/back/state_machine.hpp>
#include <boost/msm/front/functor_row.hpp>
#include <boost/msm/front/state_machine_def.hpp>

#include "engine/Player.h"
#include "fsm/Blackboard.h"
#include "fsm/CondState.h"
#include "fsm/State.h"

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

using namespace ModuleRuntime::Fsm;
using ConditionHelper::Is;

enum class Bits : std::int8_t { F1 = 1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17 };
BOOST_DESCRIBE_ENUM(Bits, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17)

void ReportAllocations(benchmark::State& state, std::uint64_t before, double opsPerIteration) {
    state.counters["allocs_per_op"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * opsPerIteration));
}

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
constexpr int kBatch = 256;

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

BENCHMARK(ConditionMet);
BENCHMARK(BitsetMet);
BENCHMARK(OursSteadyUpdate);
BENCHMARK(MsmSteadyUpdate);
BENCHMARK(OursRound);
BENCHMARK(MsmRound);

} // namespace Bench
