/*
 * Builds locator records that are filled once by their constructor and then only read, since
 * neither class has a setter. The sorting record passes key and address down to the plain one and
 * adds just its two ordering values, so both can be read through the same key and address getters.
 */
#pragma once
// Plain locator records built in code: a key and an address, stored as given (null included),
// and the sorting form with its layer and batching way.

#include <optional>
#include <string>
#include <utility>

#include "launcher/Assets/Locators/IResourceLocator.h"
#include "launcher/Assets/Locators/ISortingResourceLocator.h"

namespace ModuleRuntime::Assets::Locators {

class ResourceLocator : public virtual IResourceLocator {
public:
    // The strings come in by value and are moved into the fields, so a caller that passes
    // temporaries pays for no copy.
    ResourceLocator(std::optional<std::string> resourceKey, std::optional<std::string> resourceAddress) noexcept
        : _resourceKey(std::move(resourceKey)), _resourceAddress(std::move(resourceAddress)) {}

    // The getters return references into the record, valid only while it lives. An absent key
    // differs from an empty one.
    const std::optional<std::string>& ResourceKey() const noexcept override { return _resourceKey; }
    const std::optional<std::string>& ResourceAddress() const noexcept override { return _resourceAddress; }

private:
    std::optional<std::string> _resourceKey;
    std::optional<std::string> _resourceAddress;
};

class SortingResourceLocator : public ResourceLocator, public virtual ISortingResourceLocator {
public:
    SortingResourceLocator(std::optional<std::string> resourceKey, std::optional<std::string> resourceAddress,
                           RenderSorting::OrderLayer orderLayer, RenderSorting::EGenOrderWay genOrderWay) noexcept
        : ResourceLocator(std::move(resourceKey), std::move(resourceAddress)), _orderLayer(orderLayer),
          _genOrderWay(genOrderWay) {}

    RenderSorting::OrderLayer OrderLayer() const noexcept override { return _orderLayer; }
    RenderSorting::EGenOrderWay GenOrderWay() const noexcept override { return _genOrderWay; }

private:
    RenderSorting::OrderLayer _orderLayer;
    RenderSorting::EGenOrderWay _genOrderWay;
};

} // namespace ModuleRuntime::Assets::Locators
