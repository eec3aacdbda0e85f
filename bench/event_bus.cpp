// Firing an event to one handler, at once and deferred, beside calling a std::function
// directly, the thing a user would otherwise write.
//
// Baselines: BM_StdFunctionCall_MakeShared is the fair one for BM_FireImmediate. A caller of
// a std::function that hands its listeners a shared argument they may keep (as event
// arguments are) must make that argument per call, so it pays std::make_shared and the
// destruction; BM_FireImmediate pays the pool's acquire and release instead. The bare call
// (BM_StdFunctionCall, argument reused, nothing shared) is the floor, shown for reference.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "SharedPtrBaseline.h"
#include "core/Event/EventModule.h"
#include "core/ReferencePool/ReferencePool.h"
#include "engine/Player.h"

namespace {

namespace Ev = ModuleRuntime::Event;

class Hit : public Ev::BaseEventArgs<Hit> {
public:
    int damage = 0;
    void Clear() override { damage = 0; }
};

class HeldHit : public Ev::BaseEventArgs<HeldHit> {
public:
    int damage = 0;
    Ev::AdditionalEventMode AdditionalEventMode() const override { return Ev::AdditionalEventMode::HoldReference; }
};

class QueuedHit : public Ev::BaseEventArgs<QueuedHit> {
public:
    int damage = 0;
    Ev::AdditionalEventMode AdditionalEventMode() const override { return Ev::AdditionalEventMode::HandleAsync; }
};

struct Target {
    long total = 0;
    void OnHit(const System::Object*, const std::shared_ptr<Hit>& e) { total += e->damage; }
    void OnHeld(const System::Object*, const std::shared_ptr<HeldHit>& e) { total += e->damage; }
    void OnQueued(const System::Object*, const std::shared_ptr<QueuedHit>& e) { total += e->damage; }
};

void BM_StdFunctionCall(benchmark::State& state) {
    Bench::MakeThreaded();
    Target t;
    Hit hit;
    hit.damage = 1;
    std::function<void(const Hit&)> f = [&t](const Hit& e) { t.total += e.damage; };
    for (auto _ : state) f(hit);
    benchmark::DoNotOptimize(t.total);
}
BENCHMARK(BM_StdFunctionCall);

void BM_StdFunctionCall_MakeShared(benchmark::State& state) {
    Bench::MakeThreaded();
    Target t;
    std::function<void(const std::shared_ptr<Hit>&)> f = [&t](const std::shared_ptr<Hit>& e) { t.total += e->damage; };
    for (auto _ : state) {
        auto e = std::make_shared<Hit>();
        e->damage = 1;
        f(e);
    }
    benchmark::DoNotOptimize(t.total);
}
BENCHMARK(BM_StdFunctionCall_MakeShared);

// The common form: pooled arguments, returned after handling.
void BM_FireImmediate(benchmark::State& state) {
    Bench::MakeThreaded();
    ModuleRuntime::ReferencePool::ResetForTests();
    auto module = std::make_shared<Ev::EventModule>();
    Target t;
    module->Subscribe<Hit>(MR_DELEGATE(&t, Target::OnHit));
    for (auto _ : state) {
        auto e = Hit::Create();
        e->damage = 1;
        module->Fire(nullptr, std::move(e));
    }
    benchmark::DoNotOptimize(t.total);
}
BENCHMARK(BM_FireImmediate);

// The two halves of the fire's cost beside each other: an event type's pool round trip
// alone, and what the fair baseline pays for its argument alone.
void BM_PoolRoundTrip_EventType(benchmark::State& state) {
    Bench::MakeThreaded();
    ModuleRuntime::ReferencePool::ResetForTests();
    for (auto _ : state) {
        auto e = Hit::Create();
        e->damage = 1;
        benchmark::DoNotOptimize(e.get());
        ModuleRuntime::ReferencePool::Release(std::move(e));
    }
}
BENCHMARK(BM_PoolRoundTrip_EventType);

void BM_MakeSharedDestroy_EventType(benchmark::State& state) {
    Bench::MakeSharedDestroy<Hit>(state, [](Hit& e) { e.damage = 1; });
}
BENCHMARK(BM_MakeSharedDestroy_EventType);

// The bus alone: one held event fired again and again, no pool round trip.
void BM_FireImmediate_HeldEvent(benchmark::State& state) {
    Bench::MakeThreaded();
    ModuleRuntime::ReferencePool::ResetForTests();
    auto module = std::make_shared<Ev::EventModule>();
    Target t;
    module->Subscribe<HeldHit>(MR_DELEGATE(&t, Target::OnHeld));
    auto e = HeldHit::Create();
    e->damage = 1;
    for (auto _ : state) module->Fire(nullptr, e);
    benchmark::DoNotOptimize(t.total);
}
BENCHMARK(BM_FireImmediate_HeldEvent);

// Fired deferred, handled by the module's update: 64 events per update.
void BM_FireDeferred(benchmark::State& state) {
    Bench::MakeThreaded();
    Engine::Player::ResetForTests();
    ModuleRuntime::ReferencePool::ResetForTests();
    auto module = std::make_shared<Ev::EventModule>();
    module->Init();
    Target t;
    module->Subscribe<QueuedHit>(MR_DELEGATE(&t, Target::OnQueued));
    constexpr int Batch = 64;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i) {
            auto e = QueuedHit::Create();
            e->damage = 1;
            module->Fire(nullptr, std::move(e));
        }
        Engine::Player::Step();
        module->Update(0.016f, 0.016f, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * Batch);
    benchmark::DoNotOptimize(t.total);
}
BENCHMARK(BM_FireDeferred);

} // namespace
