#include "engine/Content/ContentSystem.h"

#include "runtime/PlayerLoop.h"

namespace Engine {

namespace {
ResourceLocator& LocatorState() {
    static ResourceLocator locator;
    return locator;
}
} // namespace

ResourceLocator& ContentSystem::Locator() { return LocatorState(); }

OpHandle<std::vector<LocationPtr>> ContentSystem::LoadResourceLocationsAsync(std::string key) {
    auto handle = OpHandle<std::vector<LocationPtr>>::Create("LoadResourceLocations(" + key + ")");
    std::weak_ptr<Detail::OpState<std::vector<LocationPtr>>> weak = handle.state();
    System::Threading::Tasks::PlayerLoop::Current().AddAction(
        System::Threading::Tasks::PlayerLoopTiming::Update, [weak, key = std::move(key)] {
            auto state = weak.lock();
            if (!state || state->referenceCount() == 0) return false;
            if (LocatorState().CatalogueIds().empty())
                state->Fail(std::make_exception_ptr(
                    System::InvalidOperationException("The content system has no catalogue loaded.")));
            else
                state->Complete(LocatorState().Locate(key));
            return false;
        });
    return handle;
}

void ContentSystem::ResetForTests() { LocatorState().Clear(); }

} // namespace Engine
