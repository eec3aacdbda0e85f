#pragma once
// What the content layer knows of a locator: the key it was asked by and the address it
// resolves to. Either may be null.

#include <optional>
#include <string>

namespace ModuleRuntime::Assets::Locators {

class IResourceLocator {
public:
    virtual ~IResourceLocator() = default;
    virtual const std::optional<std::string>& ResourceKey() const noexcept = 0;
    virtual const std::optional<std::string>& ResourceAddress() const noexcept = 0;
};

} // namespace ModuleRuntime::Assets::Locators
