#pragma once
// The world render-sorting module: puts world renderers on the engine sorting layer named
// after their OrderLayer and numbers them inside the layer by batch key, so renderers the
// chosen batching can draw together share one order. Each new key takes the layer's next
// order, from 100. The tables start afresh before every scene unload. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Modules/ModuleBase.h"
#include "engine/Graphics.h"
#include "launcher/RenderSorting/IRenderSortingModule.h"

namespace ModuleRuntime::Event {
class IEventModule;
}
namespace ModuleRuntime::Scene {
class PreUnloadSceneEventArgs;
}

namespace ModuleRuntime::RenderSorting {

class RenderSortingModule : public Modules::ModuleBase, public virtual IRenderSortingModule {
public:
    // The OrderLayer names less Null: the layers with an order table.
    static constexpr int SORTINGORDER_LAYER_COUNT = 9;
    static constexpr int FirstOrder = 100;
    // Added to the order of a text label under HUDBatching, so it draws above the sprites.
    static constexpr int TextOrderOffset = 1000;

    // Reads the engine's sorting layers and subscribes to the pre-unload event of the
    // module table's event module.
    RenderSortingModule();
    // The same with a given event module (null: no subscription).
    explicit RenderSortingModule(std::shared_ptr<Event::IEventModule> events);
    ~RenderSortingModule() override;

    void Reset() override;
    void Sort(const std::vector<Engine::Ref<Engine::Renderer>>& renders, OrderLayer orderLayer,
              EGenOrderWay genOrderWay) override;
    int GetLayerIdByOrderLayer(OrderLayer layer) const override;

    // The layer mapped to an engine sorting-layer id, or none.
    std::optional<OrderLayer> GetOrderLayerByLayerId(int layerId) const;
    // The order of one renderer; 0 without a renderer or shared material. A layer without an
    // order table (Null, or a value outside the enumeration) raises IndexOutOfRangeException.
    int GetOrder(OrderLayer layer, const Engine::Ref<Engine::Renderer>& renderer, EGenOrderWay genOrderWay);
    // 0 without a material; else the order kept for the key in the layer's particle table,
    // or, for a new key, the layer's next order.
    int GetParticleOrder(OrderLayer layer, const Engine::Ref<Engine::Material>& material, std::int64_t orderKey);
    // The engine's global sort value of the layer's sorting layer, 0 when none.
    int GetLayerValByOrderLayer(OrderLayer layer) const;
    void OnPreUnloadScene(const System::Object* sender, const std::shared_ptr<Scene::PreUnloadSceneEventArgs>& args);

    // high x 2^32 + low, the low half taken as the unsigned pattern of the id.
    static constexpr std::int64_t BatchKey(std::int32_t high, std::int32_t low) noexcept {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                                         static_cast<std::uint32_t>(low));
    }

protected:
    void OnClear() override;

private:
    int OrderOf(int layerIndex, Engine::Renderer* renderer, const Engine::Material& material, EGenOrderWay genOrderWay);
    static int CheckedIndex(OrderLayer layer);
    void Unsubscribe();

    std::array<int, SORTINGORDER_LAYER_COUNT> _orderCntForLayer{};
    // Engine sorting layers whose name is an OrderLayer name, in the engine's order; a
    // handful, so scanned.
    std::vector<std::pair<int, OrderLayer>> layerIdToOrderLayerMap;
    std::array<std::unordered_map<std::int64_t, int>, SORTINGORDER_LAYER_COUNT> materialOrderMap;
    std::array<int, SORTINGORDER_LAYER_COUNT + 1> orderLayerToLayerIdMap{};  // 0: none
    std::array<std::unordered_map<std::int64_t, int>, SORTINGORDER_LAYER_COUNT> particleBatchOrderStartMap;
    std::shared_ptr<Event::IEventModule> _events;
};

} // namespace ModuleRuntime::RenderSorting
