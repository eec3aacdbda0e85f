#pragma once

#include <vector>

#include "core/Modules/IModule.h"
#include "engine/Graphics.h"
#include "launcher/RenderSorting/OrderLayer.h"

namespace ModuleRuntime::RenderSorting {

class IRenderSortingModule : public virtual Modules::IModule {
public:
    ~IRenderSortingModule() override = default;

    // Every layer's numbering back to 100; all batch keys forgotten.
    virtual void Reset() = 0;
    // Gives each renderer a sorting layer and order (null renderers are skipped).
    virtual void Sort(const std::vector<Engine::Ref<Engine::Renderer>>& renders, OrderLayer orderLayer,
                      EGenOrderWay genOrderWay) = 0;
    // The engine sorting-layer id of the layer, 0 when the engine has no such layer.
    virtual int GetLayerIdByOrderLayer(OrderLayer layer) const = 0;
};

} // namespace ModuleRuntime::RenderSorting
