// Get of 10,000 keys from the object-template cache (each key resolves to its address, then to
// the address's inactive copy), against a std::unordered_map from the same keys to the copies.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Player.h"
#include "launcher/Assets/LoadGameObjectByAddressable.h"
#include "launcher/Assets/Locators/ResourceLocator.h"

using ModuleRuntime::Assets::LoadGameObjectByAddressable;
using ModuleRuntime::Assets::Locators::ISortingResourceLocator;
using ModuleRuntime::Assets::Locators::SortingResourceLocator;
using ModuleRuntime::RenderSorting::EGenOrderWay;
using ModuleRuntime::RenderSorting::OrderLayer;

namespace {

// Sets both the number of keys in the fixture and the item count of a pass, so the reported rate
// is in single lookups: 3 iterations count as 30,000 items.
constexpr int kKeys = 10000;

// Fills the cache as a completed batch would: a loaded handle per address, then the copies.
class FilledCache : public LoadGameObjectByAddressable {
public:
    FilledCache() : LoadGameObjectByAddressable(nullptr) {}
    // Writes the base class's tables directly instead of starting a load. The order matters:
    // OnLoadComplete runs last, when each key already has its locator and each address its
    // finished handle. All the handles carry the same original.
    void Fill(const std::vector<std::shared_ptr<ISortingResourceLocator>>& locators, const Engine::Ref<Engine::GameObject>& original) {
        for (const auto& l : locators) Locators.emplace(*l->ResourceKey(), l);
        for (const auto& l : locators) AssetsHandles.Add(*l->ResourceAddress(), Handle::FromResult(original));
        OnLoadComplete(locators);
    }
};

// Data shared by both benchmarks. The peer map is filled from the cache's own answers, so both
// sides hand out the same references and differ only in how they find them.
struct Fixture {
    std::vector<std::string> keys;
    std::shared_ptr<FilledCache> cache = std::make_shared<FilledCache>();
    std::unordered_map<std::string, Engine::Ref<Engine::GameObject>> peer;
    Engine::Ref<Engine::GameObject> original;

    Fixture() {
        // Comes before the asset and the copies are made, so everything the fixture holds is
        // created after the reset.
        Engine::Player::ResetForTests();
        original = Engine::GameObject::CreateAsset("Template");
        std::vector<std::shared_ptr<ISortingResourceLocator>> locators;
        for (int i = 0; i < kKeys; ++i) {
            // Key and address are different strings, which makes the cache resolve one to the
            // other: for i = 7 the key is "Prefabs/Units/Unit_7" and the address
            // "Assets/Prefabs/Unit_7.prefab".
            keys.push_back("Prefabs/Units/Unit_" + std::to_string(i));
            locators.push_back(std::make_shared<SortingResourceLocator>(keys.back(), "Assets/Prefabs/Unit_" + std::to_string(i) + ".prefab",
                                                                        OrderLayer::Null, EGenOrderWay::GpuInstance));
        }
        cache->Fill(locators, original);
        for (const auto& key : keys) {
            Engine::Ref<Engine::GameObject> copy;
            cache->Get(key, copy);
            peer.emplace(key, copy);
        }
    }
};

// Built on the first call and reused by the second benchmark. Both callers fetch it ahead of their
// timing loop, so the filling is not measured.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_TemplateCacheGet(benchmark::State& state) {
    auto& f = TheFixture();
    for (auto _ : state) {
        for (const auto& key : f.keys) {
            // A fresh reference for each lookup puts its construction and release into the timing;
            // the map benchmark does the same.
            Engine::Ref<Engine::GameObject> copy;
            bool found = f.cache->Get(key, copy);
            benchmark::DoNotOptimize(found);
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_TemplateCacheGet);

void BM_UnorderedMapGet(benchmark::State& state) {
    auto& f = TheFixture();
    for (auto _ : state) {
        for (const auto& key : f.keys) {
            Engine::Ref<Engine::GameObject> copy;
            auto it = f.peer.find(key);
            // An entry with an empty reference counts as not found, so a hit means a usable copy.
            bool found = it != f.peer.end() && it->second;
            if (found) copy = it->second;
            benchmark::DoNotOptimize(found);
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapGet);

} // namespace
