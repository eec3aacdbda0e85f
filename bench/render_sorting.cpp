// Sorting 100,000 world renderers over 1,000 materials in 9 layers, against a hand-written
// loop that reads the same renderer and material values and keeps the same batch keys in one
// std::unordered_map<int64_t, int> per layer.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Player.h"
#include "engine/Rendering.h"
#include "launcher/RenderSorting/RenderSortingModule.h"

using ModuleRuntime::RenderSorting::EGenOrderWay;
using ModuleRuntime::RenderSorting::OrderLayer;
using ModuleRuntime::RenderSorting::RenderSortingModule;

namespace {

constexpr int kRenderers = 100000;
constexpr int kMaterials = 1000;
constexpr int kLayers = 9;

// The scene both benchmarks sort. It sets up global engine state (player, sorting layers, shader)
// on construction and resets it on destruction, so only one should exist at a time.
struct World {
    std::vector<Engine::Ref<Engine::Material>> materials;
    std::vector<Engine::Ref<Engine::Renderer>> renderers;
    std::array<int, kLayers> layerIds{};

    World() {
        Engine::Player::ResetForTests();
        Engine::SortingLayer::SetLayers(
            {"Scene", "Building", "Actor", "Other", "Particle", "HUDBase", "HUD", "HUDTop", "Overlay"});
        // Index i holds layer id i + 1, from Scene as 1 to Overlay as 9. Renderers are given these
        // ids, and the hand-written loop searches this table to turn an id back into an index.
        for (int i = 0; i < kLayers; ++i) layerIds[static_cast<std::size_t>(i)] = i + 1;
        Engine::Shader::Register("Lit");
        for (int i = 0; i < kMaterials; ++i) materials.push_back(Engine::Object::Create<Engine::Material>("Lit"));
        for (int i = 0; i < kRenderers; ++i) {
            auto go = Engine::GameObject::Create("r");
            auto renderer = go->AddComponent<Engine::Rendering::MeshRenderer>();
            // 7 and 1000 share no factor, so the step reaches every material, and neighbouring
            // renderers differ: 0, 7, 14 and so on. With i % 9 for the layer, each of the 9000
            // pairs of material and layer occurs 11 or 12 times.
            renderer->SetSharedMaterial(materials[static_cast<std::size_t>((i * 7) % kMaterials)]);
            renderer->SetSortingLayerID(layerIds[static_cast<std::size_t>(i % kLayers)]);
            renderers.emplace_back(renderer);
        }
    }
    ~World() {
        // The references held here are dropped before the player is reset.
        renderers.clear();
        materials.clear();
        Engine::Player::ResetForTests();
        Engine::SortingLayer::SetLayers({});
    }
};

// Built on the first call and then shared, so the 100,000 objects are created once and before the
// timed loop of either benchmark.
World& TheWorld() {
    static World world;
    return world;
}

void BM_Sort(benchmark::State& state) {
    World& world = TheWorld();
    RenderSortingModule module(nullptr);
    for (auto _ : state) {
        // Inside the timed loop, as the clearing of the tables is in the hand-written peer: each
        // pass starts from a reset module.
        module.Reset();
        module.Sort(world.renderers, OrderLayer::Scene, EGenOrderWay::DynamicBatching);
        benchmark::DoNotOptimize(world.renderers.back()->sortingOrder());
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

// The same keys by hand: layer of the renderer, (-2, material id), next order per layer.
void BM_HandWrittenUnorderedMap(benchmark::State& state) {
    World& world = TheWorld();
    // Declared outside the loop so that the same map objects serve every pass; clear empties them
    // without destroying them.
    std::array<std::unordered_map<std::int64_t, int>, kLayers> tables;
    std::array<int, kLayers> next{};
    for (auto _ : state) {
        for (auto& t : tables) t.clear();
        next.fill(100);
        for (const auto& ref : world.renderers) {
            Engine::Renderer* renderer = ref.Get();
            if (!renderer) continue;
            const int id = renderer->sortingLayerID();
            int layer = -1;
            // Ids are distinct, so at most one index matches and the missing break does not change
            // the result. An unknown id leaves -1 and the renderer is skipped.
            for (int i = 0; i < kLayers; ++i)
                if (world.layerIds[static_cast<std::size_t>(i)] == id) layer = i;
            if (layer < 0) continue;
            const Engine::Ref<Engine::Material> material = renderer->sharedMaterial();
            if (!material) continue;
            // -2 fills the high half and the material id the low half: id 5 gives
            // 0xFFFFFFFE00000005. The id passes through uint32_t first, since a negative one would
            // otherwise be sign-extended over the high half.
            const std::int64_t key = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(-2)) << 32) |
                static_cast<std::uint32_t>(material->GetInstanceID()));
            // One lookup both finds and inserts. The 0 is replaced at once on insertion: the first
            // material seen in a layer gets 100, the next new one 101, and a repeat of the first
            // gets 100 again.
            auto [it, inserted] = tables[static_cast<std::size_t>(layer)].try_emplace(key, 0);
            if (inserted) it->second = next[static_cast<std::size_t>(layer)]++;
            renderer->SetSortingOrder(it->second);
        }
        benchmark::DoNotOptimize(world.renderers.back()->sortingOrder());
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_HandWrittenUnorderedMap)->Unit(benchmark::kMillisecond);

} // namespace
