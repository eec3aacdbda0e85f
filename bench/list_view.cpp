// A list view over 100,000 items with 10 rows in view, scrolled end to end by its scroll
// rect one step at a time, against a plain loop that works out the rows in view and writes
// the same cells' positions and contents. Allocations are counted by a replaced global
// operator new: once the pool is warm a step should make none.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "ui/LurnSorvyScrollView/Runtime/ListView/LurnListView.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollRect/SorvyScrollRect.h"

namespace {
std::atomic<long long> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace Runtime = ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime;
namespace SR = Runtime::ScrollRect;

constexpr int kItems = 100000;
constexpr float kRowHeight = 60.0f;
constexpr float kStep = 0.25f;  // items per frame

// The row: its text and its place.
class RowCell : public Runtime::ListView::LurnListViewCell<std::string> {
public:
    RowCell() = default;
    RowCell(const RowCell&) = default;
};

class RowList : public Runtime::ListView::LurnListView<std::string> {
public:
    RowList() = default;
    RowList(const RowList&) = default;
};

std::vector<std::string> MakeItems() {
    std::vector<std::string> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) items.push_back("Item " + std::to_string(i));
    return items;
}

struct ListScene {
    Engine::Ref<SR::SorvyScrollRect> scroller;
    Engine::Ref<RowList> list;
};

ListScene MakeListScene(const std::vector<std::string>& items) {
    Engine::Player::ResetForTests();
    Engine::Screen::SetSize(800, 600);
    auto canvas = Engine::GameObject::Create("Canvas");
    canvas->AddComponent<Engine::RectTransform>();
    canvas->AddComponent<Engine::Canvas>();
    auto area = Engine::GameObject::Create("List");
    auto rect = area->AddComponent<Engine::RectTransform>();
    area->transform()->SetParent(canvas->transform(), false);
    rect->SetSizeDelta({300.0f, kRowHeight * 10});
    auto content = Engine::GameObject::Create("Content");
    content->AddComponent<Engine::RectTransform>();
    content->transform()->SetParent(area->transform(), false);
    auto cell = Engine::GameObject::CreateAsset("Row");
    cell->AddComponent<Engine::RectTransform>()->SetSizeDelta({300.0f, kRowHeight});
    cell->AddComponent<RowCell>();

    ListScene scene;
    scene.scroller = area->AddComponent<SR::SorvyScrollRect>();
    scene.scroller->viewport = rect;
    scene.scroller->snap.enable = false;
    scene.list = area->AddComponent<RowList>();
    scene.list->cellContainer = content->transform();
    scene.list->cellTemplate = cell;
    scene.list->cellSize = kRowHeight;
    scene.list->cellInterval = 0.1f;  // ten rows in view
    scene.list->scrollOffset = 0.0f;
    scene.list->Initialize();
    scene.list->UpdateList(items);
    return scene;
}

// One step of the scroll: the rect moves and the view lays its cells out.
void BM_LurnListViewScroll(benchmark::State& state) {
    static const std::vector<std::string> items = MakeItems();
    ListScene scene = MakeListScene(items);
    SR::SorvyScrollRect& scroller = *scene.scroller;
    const float last = static_cast<float>(kItems - 1);
    // Warm the pool with one pass over the first rows.
    for (float p = 0.0f; p < 20.0f; p += kStep) scroller.SetCurPosition(p);
    float position = 0.0f;
    long long steps = 0;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        scroller.SetCurPosition(position);
        position += kStep;
        if (position > last) position = 0.0f;
        ++steps;
    }
    const long long allocations = g_allocations.load() - before;
    state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(steps ? steps : 1);
    state.counters["cells"] = static_cast<double>(scene.list->Pool().size());
    benchmark::DoNotOptimize(scene.list->CurrentPosition());
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_LurnListViewScroll);

// The same, with each step a whole player frame in which the rect runs an eased scroll.
void BM_LurnListViewScrollFrames(benchmark::State& state) {
    static const std::vector<std::string> items = MakeItems();
    ListScene scene = MakeListScene(items);
    Engine::Player::SetDeterministic(1.0 / 60.0);
    SR::SorvyScrollRect& scroller = *scene.scroller;
    Engine::Player::RunFrames(10);
    // What the player's own frame allocates, with the rect switched off.
    scroller.SetEnabled(false);
    const long long idleBefore = g_allocations.load();
    Engine::Player::RunFrames(1000);
    state.counters["engine_allocs_per_frame"] = static_cast<double>(g_allocations.load() - idleBefore) / 1000.0;
    scroller.SetEnabled(true);
    auto start = [&] { scroller.ScrollTo(static_cast<float>(kItems - 1), 1e6f, SR::Ease::Linear); };
    start();
    Engine::Player::RunFrames(10);
    long long frames = 0;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        Engine::Player::Step();
        if (!scroller.autoScrollState().enable) {
            scroller.SetCurPosition(0.0f);
            start();
        }
        ++frames;
    }
    const long long allocations = g_allocations.load() - before;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames ? frames : 1);
    Engine::Player::ResetForTests();
}
BENCHMARK(BM_LurnListViewScrollFrames);

// The peer: the rows in view worked out by hand, written into the same kind of cells. With
// `changedOnly` a row's content is written only when its cell shows another item (as the view
// does); without, every row in view gets its position and content each step.
void PlainLoopScroll(benchmark::State& state, bool changedOnly) {
    static const std::vector<std::string> items = MakeItems();
    ListScene scene = MakeListScene(items);
    std::vector<RowCell*> cells;
    std::vector<int> shown;
    for (const auto& ref : scene.list->Pool()) {
        cells.push_back(dynamic_cast<RowCell*>(ref.Get()));
        shown.push_back(-1);
    }
    const int pool = static_cast<int>(cells.size());
    const float viewport = kRowHeight * 10;
    const float span = viewport + kRowHeight;  // the scroll area the view's cells spread over
    const float maxScroll = static_cast<float>(kItems) - 9.0f;
    const float last = static_cast<float>(kItems - 1);
    float position = 0.0f;
    for (auto _ : state) {
        float view = position / last * maxScroll;
        int first = static_cast<int>(std::ceil(view));
        float firstPlace = (static_cast<float>(first) - view) * 0.1f;
        for (int i = 0; i < pool; ++i) {
            int index = first + i;
            RowCell* cell = cells[static_cast<std::size_t>(index % pool)];
            float place = firstPlace + 0.1f * static_cast<float>(i);
            if (index >= kItems || place > 1.0f) {
                cell->SetVisible(false);
                continue;
            }
            if (!changedOnly || shown[static_cast<std::size_t>(index % pool)] != index) {
                shown[static_cast<std::size_t>(index % pool)] = index;
                cell->Index = index;
                cell->SetVisible(true);
                cell->Data = items[static_cast<std::size_t>(index)];
            }
            float y = span * 0.5f - span * place;
            cell->rectTransform->SetAnchoredPosition({0.0f, y});
        }
        position += kStep;
        if (position > last) position = 0.0f;
    }
    benchmark::DoNotOptimize(position);
    Engine::Player::ResetForTests();
}
void BM_PlainLoopScroll(benchmark::State& state) { PlainLoopScroll(state, false); }
BENCHMARK(BM_PlainLoopScroll);
void BM_PlainLoopScrollChangedOnly(benchmark::State& state) { PlainLoopScroll(state, true); }
BENCHMARK(BM_PlainLoopScrollChangedOnly);

} // namespace
