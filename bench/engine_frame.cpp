// One frame over 100,000 script components, against a plain loop of virtual calls over the
// same objects: what the engine's frame costs above the calls themselves.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/GameObject.h"
#include "engine/Player.h"

namespace {

constexpr int kComponents = 100000;

class Spinner : public Engine::MonoBehaviour {
public:
    int ticks = 0;
    // Public so the plain loop can call the same function.
    void Tick() { Update(); }

protected:
    void Update() override { ++ticks; }
};

// Plain virtual dispatch over the same objects, as a hand-written loop would do it.
struct Callable {
    virtual ~Callable() = default;
    virtual void Update() = 0;
};
struct PlainSpinner final : Callable {
    int ticks = 0;
    void Update() override { ++ticks; }
};

std::vector<Spinner*> MakeScene() {
    Engine::Player::ResetForTests();
    std::vector<Spinner*> spinners;
    spinners.reserve(kComponents);
    // 1,000 objects with 100 components each.
    for (int g = 0; g < kComponents / 100; ++g) {
        auto go = Engine::GameObject::Create("Spinners");
        for (int c = 0; c < 100; ++c) spinners.push_back(go->AddComponent<Spinner>().Get());
    }
    Engine::Player::Step();  // everything started
    return spinners;
}

void BM_EngineFrame(benchmark::State& state) {
    auto spinners = MakeScene();
    for (auto _ : state) Engine::Player::Step();
    benchmark::DoNotOptimize(spinners.front()->ticks);
    state.SetItemsProcessed(state.iterations() * kComponents);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<Callable>> owned;
    std::vector<Callable*> objects;
    for (int i = 0; i < kComponents; ++i) {
        owned.push_back(std::make_unique<PlainSpinner>());
        objects.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (Callable* c : objects) c->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualLoop)->Unit(benchmark::kMicrosecond);

// The same engine objects, called through a plain loop of virtual calls.
void BM_PlainLoopOverEngineObjects(benchmark::State& state) {
    auto spinners = MakeScene();
    for (auto _ : state) {
        for (Spinner* s : spinners) s->Tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_PlainLoopOverEngineObjects)->Unit(benchmark::kMicrosecond);

} // namespace
