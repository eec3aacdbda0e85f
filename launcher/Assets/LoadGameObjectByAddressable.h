#pragma once
// The object-template cache: besides the loaded templates it keeps one inactive copy of each,
// under one root object, its renderers put on the locator's sorting layer. Has and Get hand
// out that copy, never the loaded template. A copy lives while a registered key names its
// address; a newer copy of the same address replaces (and destroys) the older one.

#include <memory>
#include <string>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/GameObject.h"
#include "launcher/Assets/LoadAssetsByAddressable.h"
#include "launcher/Assets/Locators/ISortingResourceLocator.h"
#include "launcher/RenderSorting/IRenderSortingModule.h"

namespace ModuleRuntime::Assets {

class LoadGameObjectByAddressable : public LoadAssetsByAddressable<Engine::GameObject, Locators::ISortingResourceLocator> {
    using Base = LoadAssetsByAddressable<Engine::GameObject, Locators::ISortingResourceLocator>;

public:
    static constexpr const char* CopyRootName = "Prototype Copy Root for GameObjects";

    // Takes the render-sorting module from the module table.
    LoadGameObjectByAddressable();
    // The same with a given module (null: copies are never sorted).
    explicit LoadGameObjectByAddressable(std::shared_ptr<RenderSorting::IRenderSortingModule> renderSortingModule);

    bool GetPrototype(const std::string& address, Engine::Ref<Engine::GameObject>& prototype) override;
    // Destroys every copy and the root.
    void ClearAllCopies();

    const Engine::Ref<Engine::GameObject>& PrototypeCopyRoot() const noexcept { return _prototypeCopyRoot; }
    const boost::unordered_flat_map<std::string, Engine::Ref<Engine::GameObject>>& PrototypeCopies() const noexcept {
        return _prototypeCopies;
    }

protected:
    void OnLoadComplete(const LocatorList& locators) override;
    void OnReleaseLocators(const LocatorList& locators) override;
    void OnInit() override;
    void OnClear() override;

private:
    Engine::Ref<Engine::GameObject> _prototypeCopyRoot;
    boost::unordered_flat_map<std::string, Engine::Ref<Engine::GameObject>> _prototypeCopies;
    std::shared_ptr<RenderSorting::IRenderSortingModule> _renderSortingModule;
};

} // namespace ModuleRuntime::Assets
