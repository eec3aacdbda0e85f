/*
 * Hooks into the base cache's load, lookup and release steps so that callers get a prepared copy
 * per address. When a batch has finished loading, `OnLoadComplete` reads the handles the base
 * stored, makes the copies and has them sorted. `GetPrototype` then answers from the copy map
 * alone, both for `Has` and `Get` and for the base's check whether an address is already loaded.
 * On release the base drops keys and handles first, and `OnReleaseLocators` then destroys the
 * copies whose address has no key left.
 */
#include "launcher/Assets/LoadGameObjectByAddressable.h"

#include <vector>

#include "core/Modules/ModuleManager.h"
#include "engine/Graphics.h"
#include "engine/Object.h"
#include "engine/Transform.h"

namespace ModuleRuntime::Assets {

using Log::CommonLog;

LoadGameObjectByAddressable::LoadGameObjectByAddressable()
    : LoadGameObjectByAddressable(Modules::ModuleManager::GetModule<RenderSorting::IRenderSortingModule>()) {}

LoadGameObjectByAddressable::LoadGameObjectByAddressable(
    std::shared_ptr<RenderSorting::IRenderSortingModule> renderSortingModule)
    : _renderSortingModule(std::move(renderSortingModule)) {}

void LoadGameObjectByAddressable::OnLoadComplete(const LocatorList& locators) {
    Base::OnLoadComplete(locators);
    // The root is made on first need, and again by the first batch after `ClearAllCopies`.
    if (!_prototypeCopyRoot) _prototypeCopyRoot = Engine::GameObject::Create(CopyRootName);
    // The list is the whole batch, including keys that were registered before. If two locators
    // name one address, the second makes a new copy, and its layer is the one that stays.
    for (const auto& locator : locators) {
        if (!locator) continue;
        const std::string address = AddressOf(*locator);
        Handle handle;
        if (!AssetsHandles.TryGetValue(address, handle)) {
            CommonLog::Error("LoadGameObjectByAddressable: " + address + " not found in base AssetsHandles");
            continue;
        }
        // A failed (or released) load has nothing to copy; the rest of the batch still gets
        // its copies.
        Engine::Ref<Engine::GameObject> original = handle.IsValid() ? handle.Result() : Engine::Ref<Engine::GameObject>();
        if (!original) {
            CommonLog::Error("LoadGameObjectByAddressable: " + address + " has no loaded template to copy");
            continue;
        }
        auto copy = Engine::Object::Instantiate(original, _prototypeCopyRoot->transform(), false);
        copy->SetActive(false);
        auto& slot = _prototypeCopies[address];
        if (slot && slot != copy) Engine::Object::DestroyImmediate(slot);
        slot = copy;
        const RenderSorting::OrderLayer layer = locator->OrderLayer();
        if (layer == RenderSorting::OrderLayer::Null) continue;
        // The copy is already stored, so a failed sort is only logged: the copy is still handed
        // out and the next locator gets its turn.
        try {
            if (!_renderSortingModule) throw System::NullReferenceException();
            std::vector<Engine::Ref<Engine::Renderer>> renderers = copy->GetComponentsInChildren<Engine::Renderer>(true);
            _renderSortingModule->Sort(renderers, layer, locator->GenOrderWay());
        } catch (...) {
            CommonLog::Error(System::String::Format("sort gameobject failed: {0}", System::ExceptionText(std::current_exception())));
        }
    }
}

bool LoadGameObjectByAddressable::GetPrototype(const std::string& address, Engine::Ref<Engine::GameObject>& prototype) {
    auto it = _prototypeCopies.find(address);
    if (it == _prototypeCopies.end()) {
        prototype = {};
        return false;
    }
    prototype = it->second;
    return true;
}

void LoadGameObjectByAddressable::OnReleaseLocators(const LocatorList& locators) {
    for (const auto& locator : locators) {
        if (!locator || !locator->ResourceAddress()) continue;
        const std::string& address = *locator->ResourceAddress();
        // Another registered key still hands out this copy.
        if (KeyCountOf(address) > 0) continue;
        auto it = _prototypeCopies.find(address);
        if (it == _prototypeCopies.end()) continue;
        // The entry leaves the map before its object is destroyed, so no lookup can return a
        // destroyed copy.
        auto copy = std::move(it->second);
        _prototypeCopies.erase(it);
        if (copy) Engine::Object::DestroyImmediate(copy);
    }
}

void LoadGameObjectByAddressable::ClearAllCopies() {
    for (auto& [address, copy] : _prototypeCopies)
        if (copy) Engine::Object::DestroyImmediate(copy);
    if (_prototypeCopyRoot) Engine::Object::DestroyImmediate(_prototypeCopyRoot);
    _prototypeCopyRoot = {};
    _prototypeCopies.clear();
}

void LoadGameObjectByAddressable::OnInit() {
    ClearAllCopies();
    Base::OnInit();
}

void LoadGameObjectByAddressable::OnClear() {
    // Copies go before the base releases the handles of the templates they were made from.
    ClearAllCopies();
    Base::OnClear();
}

} // namespace ModuleRuntime::Assets
