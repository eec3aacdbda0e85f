// One frame of the module driver (ModuleManager::Update and LateUpdate) over the 19 modules
// of the table with 100,000 child entities hung under them in trees, against two peers over
// the same objects: a plain loop of two virtual calls over a flat array in visit order (the
// least a hand-written driver would do), and a hand-written walk of the same trees through
// a child list per node with a once-per-frame mark (the least a tree driver would do).
// Also reports the bytes an idle entity keeps: the object and what it holds allocated.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Modules/ModuleBase.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Player.h"
#include "runtime/Type.h"

namespace {

// Bytes held by live allocations: added by each new, taken off by each delete.
std::atomic<std::size_t> g_liveBytes{0};

void Free(void* p) noexcept {
    if (!p) return;
    g_liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

// Counting replacements of the global allocation functions; the compiler cannot see that the
// deletes below pair with these news.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    g_liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
#pragma GCC diagnostic pop

namespace Bench {

using ModuleRuntime::Entity;
using ModuleRuntime::IEntity;
using ModuleRuntime::Modules::ModuleBase;
using ModuleRuntime::Modules::ModuleManager;

// The same work for the driver's hooks and the plain loop's calls.
class Node : public ModuleBase {
public:
    virtual void Work(float elapseSeconds, float) { _sum += elapseSeconds; }
    virtual void LateWork(float, float realElapseSeconds) { _sum += realElapseSeconds; }
    float Sum() const { return _sum; }

    // The hand-written tree walk's own child list and mark.
    std::vector<Node*> kids;
    int walked = -1;

protected:
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override { Work(elapseSeconds, realElapseSeconds); }
    void OnLateUpdate(float elapseSeconds, float realElapseSeconds) override {
        LateWork(elapseSeconds, realElapseSeconds);
    }

private:
    float _sum = 0;
};

class Child final : public Node {};

// An entity with one field of its own, as a small game object has, for the bytes an idle one keeps.
class IdleChild final : public ModuleBase {
    float _sum = 0;
};

template <int Slot>
class Module final : public Node {};

} // namespace Bench

// The bench's module classes register under the game's and the system's class names, each
// in an assembly whose name prefixes them; the driver is then told to search only these.
#define MR_ASSEMBLY_NAME "Config"
MR_REGISTER_TYPE_AS(Bench::Module<0>, "Config.ConfigModule")
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ProjectRuntime"
MR_REGISTER_TYPE_AS(Bench::Module<2>, "ProjectRuntime.Setting.SettingModule")
MR_REGISTER_TYPE_AS(Bench::Module<12>, "ProjectRuntime.GameSettings.GameSettingsModule")
MR_REGISTER_TYPE_AS(Bench::Module<13>, "ProjectRuntime.Effect.EffectManager")
MR_REGISTER_TYPE_AS(Bench::Module<14>, "ProjectRuntime.StageEffect.StageEffectMgr")
MR_REGISTER_TYPE_AS(Bench::Module<15>, "ProjectRuntime.Player.PlayerModule")
MR_REGISTER_TYPE_AS(Bench::Module<16>, "ProjectRuntime.PerforceAction.ActionModule")
MR_REGISTER_TYPE_AS(Bench::Module<17>, "ProjectRuntime.Guide.GuideModule")
MR_REGISTER_TYPE_AS(Bench::Module<18>, "ProjectRuntime.Procedure.ProcedureFsm")
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime."
MR_REGISTER_TYPE_AS(Bench::Module<1>, "ModuleRuntime.TimeMgr.TimeManager")
MR_REGISTER_TYPE_AS(Bench::Module<3>, "ModuleRuntime.Event.EventModule")
MR_REGISTER_TYPE_AS(Bench::Module<4>, "ModuleRuntime.UIFrame.UIModule")
MR_REGISTER_TYPE_AS(Bench::Module<5>, "ModuleRuntime.Root.RootModule")
MR_REGISTER_TYPE_AS(Bench::Module<6>, "ModuleRuntime.Net.ServerModule")
MR_REGISTER_TYPE_AS(Bench::Module<7>, "ModuleRuntime.Atlas.AtlasModule")
MR_REGISTER_TYPE_AS(Bench::Module<8>, "ModuleRuntime.RenderSorting.RenderSortingModule")
MR_REGISTER_TYPE_AS(Bench::Module<9>, "ModuleRuntime.Assets.AssetsLoaderModule")
MR_REGISTER_TYPE_AS(Bench::Module<10>, "ModuleRuntime.Bridge.BridgeModule")
MR_REGISTER_TYPE_AS(Bench::Module<11>, "ModuleRuntime.Scene.SceneModule")
#undef MR_ASSEMBLY_NAME

namespace Bench {

constexpr int kChildren = 100000;
constexpr int kFanOut = 8;

struct World {
    std::vector<std::shared_ptr<Child>> children;
    // Every node in the order the driver visits it: a module, then its trees depth first.
    std::vector<Node*> visitOrder;
};

void CollectDepthFirst(Node* node, std::vector<Node*>& out) {
    out.push_back(node);
    for (const auto& child : node->Entities()) CollectDepthFirst(dynamic_cast<Node*>(child.get()), out);
}

// The table with 100,000 children in trees of fan-out 8: the first 19 x 8 hang under the
// modules, each later one under an earlier child. Everything is initialised by one frame.
World& TheWorld() {
    static World* world = [] {
        auto* w = new World();
        ModuleManager::ResetForTests();
        ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{"Config", "ProjectRuntime", "ModuleRuntime."});
        std::vector<Node*> modules;
        for (int i = 0; i < 19; ++i) modules.push_back(dynamic_cast<Node*>(ModuleManager::RuntimeModule(i).get()));
        const int roots = 19 * kFanOut;
        for (int i = 0; i < kChildren; ++i) {
            auto child = std::make_shared<Child>();
            Node* parent = i < roots ? modules[static_cast<std::size_t>(i % 19)]
                                     : w->children[static_cast<std::size_t>((i - roots) / kFanOut)].get();
            parent->Register(child, false, false);
            parent->kids.push_back(child.get());
            w->children.push_back(std::move(child));
        }
        for (Node* module : modules) CollectDepthFirst(module, w->visitOrder);
        ModuleManager::StartInitModules();
        for (int frame = 0; frame < 2; ++frame) {
            Engine::Player::Step();
            ModuleManager::Update(1.0f / 60, 1.0f / 60);
            ModuleManager::LateUpdate(1.0f / 60, 1.0f / 60);
        }
        return w;
    }();
    return *world;
}

void ModuleDriverFrame(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        Engine::Player::Step();  // a new engine frame: each entity takes one update per frame
        state.ResumeTiming();
        ModuleManager::Update(1.0f / 60, 1.0f / 60);
        ModuleManager::LateUpdate(1.0f / 60, 1.0f / 60);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(world.visitOrder.size()));
    benchmark::DoNotOptimize(world.children.back()->Sum());
}

void PlainVirtualLoop(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        Engine::Player::Step();
        state.ResumeTiming();
        for (Node* node : world.visitOrder) node->Work(1.0f / 60, 1.0f / 60);
        for (Node* node : world.visitOrder) node->LateWork(1.0f / 60, 1.0f / 60);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(world.visitOrder.size()));
    benchmark::DoNotOptimize(world.children.back()->Sum());
}

// Depth first through each node's own list; a node already walked in this pass is skipped.
void WalkTree(Node* node, int mark, bool late) {
    for (std::size_t i = 0; i < node->kids.size(); ++i) {
        Node* kid = node->kids[i];
        if (kid->walked == mark) continue;
        kid->walked = mark;
        if (late) kid->LateWork(1.0f / 60, 1.0f / 60);
        else kid->Work(1.0f / 60, 1.0f / 60);
        if (!kid->kids.empty()) WalkTree(kid, mark, late);
    }
}

void HandWrittenTreeWalk(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<Node*> modules;
    for (int i = 0; i < 19; ++i) modules.push_back(dynamic_cast<Node*>(ModuleManager::RuntimeModule(i).get()));
    static int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (Node* module : modules) {
            module->Work(1.0f / 60, 1.0f / 60);
            WalkTree(module, frame * 2, false);
        }
        for (Node* module : modules) {
            module->LateWork(1.0f / 60, 1.0f / 60);
            WalkTree(module, frame * 2 + 1, true);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(world.visitOrder.size()));
    benchmark::DoNotOptimize(world.children.back()->Sum());
}

// Bytes an idle entity keeps: the object with its control block and everything it still
// holds allocated (what Init allocates and frees again is not counted), made, initialised
// and registered under a parent as the trees above are.
void IdleEntityBytes(benchmark::State& state) {
    constexpr int kCount = 1000;
    double perEntity = 0;
    for (auto _ : state) {
        auto parent = std::make_shared<IdleChild>();
        std::vector<std::shared_ptr<IdleChild>> made;
        made.reserve(kCount);
        std::size_t before = g_liveBytes.load();
        for (int i = 0; i < kCount; ++i) {
            auto child = std::make_shared<IdleChild>();
            child->Init();
            made.push_back(child);
        }
        std::size_t afterInit = g_liveBytes.load();
        for (const auto& child : made) parent->Register(child, false, false);
        std::size_t afterRegister = g_liveBytes.load();
        perEntity = static_cast<double>(afterInit - before) / kCount;
        state.counters["bytes_retained_per_idle_entity"] = perEntity;
        state.counters["parent_list_bytes_per_child"] = static_cast<double>(afterRegister - afterInit) / kCount;
        state.counters["sizeof_Entity"] = static_cast<double>(sizeof(ModuleRuntime::Entity));
    }
    benchmark::DoNotOptimize(perEntity);
}

} // namespace Bench

BENCHMARK(Bench::ModuleDriverFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(Bench::PlainVirtualLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Bench::HandWrittenTreeWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(Bench::IdleEntityBytes)->Iterations(3);
