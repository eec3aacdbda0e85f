#pragma once
// A plain locator record: a key and an address, stored as given (null included).

#include <optional>
#include <string>
#include <utility>

#include "launcher/Assets/Locators/IResourceLocator.h"

namespace ModuleRuntime::Assets::Locators {

class ResourceLocator : public virtual IResourceLocator {
public:
    ResourceLocator(std::optional<std::string> resourceKey, std::optional<std::string> resourceAddress) noexcept
        : _resourceKey(std::move(resourceKey)), _resourceAddress(std::move(resourceAddress)) {}

    const std::optional<std::string>& ResourceKey() const noexcept override { return _resourceKey; }
    const std::optional<std::string>& ResourceAddress() const noexcept override { return _resourceAddress; }

private:
    std::optional<std::string> _resourceKey;
    std::optional<std::string> _resourceAddress;
};

} // namespace ModuleRuntime::Assets::Locators
