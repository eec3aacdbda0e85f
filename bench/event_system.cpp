// One event-system frame with the pointer moving over 60 views of 100 targets each, against
// a plain loop over the same rect transforms that converts the point into each and keeps the
// topmost (the last one drawn that holds it).
//
// The views are override-sorted canvases with a raycaster each under one overlay root, as
// the UI frame lays out its panels; each view's targets tile the screen in a 10 x 10 grid,
// so every view has one target under the pointer wherever it goes.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/Canvas.h"
#include "engine/Camera.h"
#include "engine/EventSystem.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Input.h"
#include "engine/Player.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"

namespace {

constexpr int kViews = 60;
constexpr int kTargets = 100;

// A view's handler, as UI views have one: it counts what reaches it.
class BenchView : public Engine::MonoBehaviour, public Engine::IPointerEnterHandler, public Engine::IPointerExitHandler {
public:
    int events = 0;
    void OnPointerEnter(const Engine::PointerEventData&) override { ++events; }
    void OnPointerExit(const Engine::PointerEventData&) override { ++events; }
};

struct Scene {
    Engine::Ref<Engine::EventSystem> events;
    std::vector<Engine::RectTransform*> rects;  // drawing order
};

Scene MakeScene() {
    Engine::Player::ResetForTests();
    Engine::Screen::Reset();
    Engine::Input::Reset();
    Scene scene;
    scene.events = Engine::GameObject::Create("EventSystem")->AddComponent<Engine::EventSystem>();
    auto root = Engine::GameObject::Create("UIRoot");
    root->AddComponent<Engine::RectTransform>();
    root->AddComponent<Engine::Canvas>();
    Engine::Canvas::ForceUpdateCanvases();
    const float cellW = 1080.0f / 10, cellH = 1920.0f / 10;
    for (int v = 0; v < kViews; ++v) {
        auto view = Engine::GameObject::Create("View");
        view->AddComponent<Engine::RectTransform>()->SetSizeDelta({1080, 1920});
        view->transform()->SetParent(root->transform(), false);
        auto canvas = view->AddComponent<Engine::Canvas>();
        canvas->SetOverrideSorting(true);
        canvas->SetSortingOrder(v * 20);
        view->AddComponent<Engine::GraphicRaycaster>();
        view->AddComponent<BenchView>();
        for (int t = 0; t < kTargets; ++t) {
            auto go = Engine::GameObject::Create("Target");
            auto rt = go->AddComponent<Engine::RectTransform>();
            go->transform()->SetParent(view->transform(), false);
            rt->SetSizeDelta({cellW - 4, cellH - 4});
            rt->SetAnchoredPosition({(t % 10 + 0.5f) * cellW - 540.0f, (t / 10 + 0.5f) * cellH - 960.0f});
            go->AddComponent<Engine::Image>();
            scene.rects.push_back(rt.Get());
        }
    }
    Engine::Player::Step();
    return scene;
}

// The pointer's path: a diagonal sweep, a new point each frame.
Engine::Vector2 PointAt(long long i) {
    float s = static_cast<float>(i % 997) / 997.0f;
    return {s * 1079.0f, (1.0f - s) * 1919.0f};
}

void BM_EventSystemFrame(benchmark::State& state) {
    Scene scene = MakeScene();
    long long i = 0;
    for (auto _ : state) {
        Engine::Vector2 p = PointAt(i++);
        Engine::Input::SetMousePosition({p.x, p.y, 0});
        scene.events->Process();
        benchmark::DoNotOptimize(scene.events->GetPointerEventData(Engine::EventSystem::kMouseLeftId)->pointerEnter);
    }
    state.SetItemsProcessed(state.iterations() * kViews * kTargets);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_EventSystemFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainTopmostLoop(benchmark::State& state) {
    Scene scene = MakeScene();
    long long i = 0;
    for (auto _ : state) {
        Engine::Vector2 p = PointAt(i++);
        Engine::RectTransform* top = nullptr;
        for (Engine::RectTransform* rt : scene.rects) {
            Engine::Vector2 local;
            if (Engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, p, nullptr, local) &&
                rt->rect().Contains(local))
                top = rt;
        }
        benchmark::DoNotOptimize(top);
    }
    state.SetItemsProcessed(state.iterations() * kViews * kTargets);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_PlainTopmostLoop)->Unit(benchmark::kMicrosecond);

} // namespace
