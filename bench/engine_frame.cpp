// One frame over 100,000 script components, against a plain loop of virtual calls over the
// same objects: what the engine's frame costs above the calls themselves.
//
// The script types have external linkage and two overrides each, so the compiler can neither
// prove nor guess the one target: the plain loops make the real indirect call a hand-written
// loop over many script types would make (a closed hierarchy would turn them into an inlined
// increment, which no frame over user scripts can match).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Player.h"

constexpr int kComponents = 100000;

// Scripts that only have Update, as most do.
class BenchSpinner : public Engine::MonoBehaviour {
public:
    int ticks = 0;
    // Public so the plain loop can make the same virtual call.
    void Tick() { Update(); }

protected:
    void Update() override { ++ticks; }
};
class BenchOtherSpinner : public BenchSpinner {
protected:
    void Update() override { ticks += 2; }
};

// Scripts with all three per-frame callbacks.
class BenchBusyScript : public Engine::MonoBehaviour {
public:
    int ticks = 0;

protected:
    void FixedUpdate() override { ++ticks; }
    void Update() override { ++ticks; }
    void LateUpdate() override { ++ticks; }
};

// Plain virtual dispatch over objects of the same kind, as a hand-written loop would do it.
struct BenchCallable {
    virtual ~BenchCallable() = default;
    virtual void Update() = 0;
};
struct BenchPlainSpinner : BenchCallable {
    int ticks = 0;
    void Update() override { ++ticks; }
};
struct BenchOtherPlainSpinner : BenchCallable {
    int ticks = 0;
    void Update() override { ticks += 2; }
};

namespace {

template <class Script>
std::vector<Script*> MakeScene() {
    Engine::Player::ResetForTests();
    std::vector<Script*> scripts;
    scripts.reserve(kComponents);
    // 1,000 objects with 100 components each.
    for (int g = 0; g < kComponents / 100; ++g) {
        auto go = Engine::GameObject::Create("Spinners");
        for (int c = 0; c < 100; ++c) scripts.push_back(go->template AddComponent<Script>().Get());
    }
    Engine::Player::Step();  // everything started
    return scripts;
}

void BM_EngineFrame(benchmark::State& state) {
    auto spinners = MakeScene<BenchSpinner>();
    for (auto _ : state) Engine::Player::Step();
    benchmark::DoNotOptimize(spinners.front()->ticks);
    state.SetItemsProcessed(state.iterations() * kComponents);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

// Every script has FixedUpdate, Update and LateUpdate: about 2.8 calls each per frame at the
// default 60 frames and 50 physics steps a second.
void BM_EngineFrameAllCallbacks(benchmark::State& state) {
    auto scripts = MakeScene<BenchBusyScript>();
    for (auto _ : state) Engine::Player::Step();
    benchmark::DoNotOptimize(scripts.front()->ticks);
    state.SetItemsProcessed(state.iterations() * kComponents);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_EngineFrameAllCallbacks)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<BenchCallable>> owned;
    std::vector<BenchCallable*> objects;
    for (int i = 0; i < kComponents; ++i) {
        owned.push_back(std::make_unique<BenchPlainSpinner>());
        objects.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (BenchCallable* c : objects) c->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualLoop)->Unit(benchmark::kMicrosecond);

// The same engine objects, called through a plain loop of virtual calls.
void BM_PlainLoopOverEngineObjects(benchmark::State& state) {
    auto spinners = MakeScene<BenchSpinner>();
    for (auto _ : state) {
        for (BenchSpinner* s : spinners) s->Tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_PlainLoopOverEngineObjects)->Unit(benchmark::kMicrosecond);

} // namespace

// Never run: they keep the second overrides in the program, so no call above has one target.
void BenchKeepOtherOverrides(Engine::GameObject& go) {
    go.AddComponent<BenchOtherSpinner>();
    BenchOtherPlainSpinner other;
    static_cast<BenchCallable&>(other).Update();
}
