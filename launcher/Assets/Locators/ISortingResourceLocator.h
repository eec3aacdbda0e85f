#pragma once
// A template cache entry: besides key and address, the sorting layer and batching way given
// to the template copy's renderers.

#include "launcher/Assets/Locators/IResourceLocator.h"
#include "launcher/RenderSorting/OrderLayer.h"

namespace ModuleRuntime::Assets::Locators {

class ISortingResourceLocator : public virtual IResourceLocator {
public:
    ~ISortingResourceLocator() override = default;
    virtual RenderSorting::OrderLayer OrderLayer() const noexcept = 0;
    virtual RenderSorting::EGenOrderWay GenOrderWay() const noexcept = 0;
};

} // namespace ModuleRuntime::Assets::Locators
