#pragma once
// Records the asset type on catalogue locations that have none (or only the general object
// type): game code names addresses and the type it will load from them. Locations that
// already record a specific type are never changed. Main thread only.
//
//     co_await AddressablesCompactLocationPatcher::FixLocationTypes<Engine::TextAsset>({"intro", "outro"});

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/Content/ContentSystem.h"
#include "engine/Content/ResourceLocation.h"
#include "runtime/Task.h"
#include "runtime/Type.h"

namespace FrameworkRoot::Plugins::LocationPatcher {

class AddressablesCompactLocationPatcher {
public:
    // Once, after the first scene has loaded: writes the start-up line; later calls do nothing.
    static void Initialize();

    template <class T>
    static System::Threading::Tasks::Task<void> FixLocationTypes(std::vector<std::string> addresses) {
        for (const auto& address : addresses) co_await FixLocationType<T>(address);
    }

    template <class T>
    static System::Threading::Tasks::Task<void> FixLocationType(std::string address) {
        auto handle = Engine::ContentSystem::LoadResourceLocationsAsync(std::move(address));
        std::vector<Engine::LocationPtr> locations;
        try {
            locations = co_await handle;
        } catch (...) {
            handle.Release();
            throw;
        }
        handle.Release();
        for (const auto& location : locations) FixLocationType<T>(location);
    }

    template <class T>
    static void FixLocationType(const Engine::LocationPtr& location) {
        FixLocationType(location, &System::TypeOf<T>());
    }

    static void FixLocationType(const Engine::LocationPtr& location, const System::Type* correctType);

    // The settable type of the location's class, or null (warned about once per class).
    static Engine::ITypedResourceLocation* GetTypeField(Engine::IResourceLocation& location);

    static bool isPatched();
    static void ResetForTests();
};

} // namespace FrameworkRoot::Plugins::LocationPatcher
