/*
 * Loads the settings asset that lists resource addresses by tag, then loads, releases and counts
 * the sprites, prefabs and shaders of a tag through three caches. InitAssetsConfig must have
 * completed first, since the operations by tag read the settings it stores and throw without them.
 * The caches are made in the constructor and registered in OnInit, so they exist whether or not
 * the settings are loaded.
 */
#include "launcher/Assets/AssetsManager.h"

#include <vector>

#include "core/Log/CommonLog.h"
#include "engine/Content/ContentSystem.h"
#include "extensions/UIExtension.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Assets {

using Log::CommonLog;
using System::Threading::Tasks::Task;

namespace {

// A tag that is missing, or whose list is null or empty, means no work rather than an error; null
// groups within a list are skipped.
template <class TGroup, class F>
void ForGroupsOf(const ResourceAddressSettings::GroupsByTag<TGroup>& groups, AssetGroupTag tag, F&& each) {
    std::shared_ptr<System::Collections::Generic::List<std::shared_ptr<TGroup>>> list;
    if (!groups.TryGetValue(tag, list) || !list || list->Count() == 0) return;
    for (const auto& group : *list)
        if (group) each(*group);
}

// Adds up the sizes of the groups under the tag: groups of 3 and 2 entries and a null one give 5.
template <class TGroup>
int CountOf(const ResourceAddressSettings::GroupsByTag<TGroup>& groups, AssetGroupTag tag) {
    int count = 0;
    for (const auto& pair : groups) {
        if (pair.Key() != tag || !pair.Value()) continue;
        for (const auto& group : *pair.Value())
            if (group) count += group->Count();
    }
    return count;
}

} // namespace

AssetsManager::AssetsManager()
    : _sprite(std::make_shared<SpriteCache>()), _prefab(std::make_shared<LoadGameObjectByAddressable>()),
      _shader(std::make_shared<ShaderCache>()) {}

void AssetsManager::OnInit() {
    EntitySingleton<AssetsManager>::OnInit();
    // Initialised here rather than on the next update, so that loads started before that
    // update keep their counts and copies.
    Register(_sprite, true, true);
    Register(_prefab, true, true);
    Register(_shader, true, true);
}

void AssetsManager::RequireDefines() const {
    if (!_resDefines) throw System::InvalidOperationException("ResDefines is not loaded.");
}

Task<> AssetsManager::InitAssetsConfig() {
    auto handle = Engine::ContentSystem::LoadAssetAsync<ResourceAddressSettings>(SettingsAddress);
    Engine::Ref<ResourceAddressSettings> settings;
    try {
        // Both members are set only after the load and the null check have passed, so a failed
        // call leaves them as they were.
        settings = co_await handle;
    } catch (...) {
        // Nothing was loaded: the failed handle is given back.
        handle.Release();
        throw;
    }
    // A load can finish without throwing and still give no settings object, so this case releases
    // the handle itself.
    if (!settings) {
        handle.Release();
        throw System::InvalidOperationException("ResourceAddressSettings is not a settings asset.");
    }
    // The handle is kept, not released, because the settings stay in use after this call.
    _settingsHandle = handle;
    _resDefines = settings;
}

// Passes a shared pointer into the coroutine so that the manager outlives its suspension.
// shared_from_this needs the manager to be owned by a shared pointer already.
Task<> AssetsManager::LoadByTag(AssetGroupTag tag) {
    return LoadByTagCore(std::static_pointer_cast<AssetsManager>(shared_from_this()), tag);
}

Task<> AssetsManager::LoadByTagCore(std::shared_ptr<AssetsManager> self, AssetGroupTag tag) {
    // Raised inside the coroutine: the caller gets a faulted task.
    self->RequireDefines();
    CommonLog::Log("LoadByTag : Start Load Others");
    std::vector<Task<>> tasks;
    // This reference into the settings is used only before the co_await below; do not carry it
    // past that point, where the settings may have been replaced.
    const auto& defines = *self->_resDefines;
    ForGroupsOf(defines.Prefabs(), tag, [&](const Locators::GameObjectDefineGroup& group) {
        tasks.push_back(self->_prefab->Load(group.Defines()));
    });
    ForGroupsOf(defines.Sprites(), tag,
                [&](const Locators::SpriteDefineGroup& group) { tasks.push_back(self->_sprite->Load(group.Defines())); });
    ForGroupsOf(defines.Shaders(), tag,
                [&](const Locators::ShaderDefineGroup& group) { tasks.push_back(self->_shader->Load(group.Defines())); });
    // The loads have all been started by now and are awaited together. If the await throws, the
    // finish line is not logged.
    auto all = System::Threading::Tasks::WhenAll(std::move(tasks));
    co_await all;
    CommonLog::Log("LoadByTag : Finish Load Others");
}

// Hands the caches the same define lists that LoadByTag gave them, so a release should pair with a
// load of the same tag.
void AssetsManager::ReleaseByTag(AssetGroupTag tag) {
    RequireDefines();
    const auto& defines = *_resDefines;
    ForGroupsOf(defines.Prefabs(), tag,
                [&](const Locators::GameObjectDefineGroup& group) { _prefab->Release(group.Defines()); });
    ForGroupsOf(defines.Sprites(), tag, [&](const Locators::SpriteDefineGroup& group) { _sprite->Release(group.Defines()); });
    ForGroupsOf(defines.Shaders(), tag, [&](const Locators::ShaderDefineGroup& group) { _shader->Release(group.Defines()); });
}

// Counts what the settings list for the tag, loaded or not. LoadedResCount covers the caches as a
// whole, so the two are comparable only while no other tag or direct load adds to them.
int AssetsManager::AllResCount(AssetGroupTag tag) const {
    RequireDefines();
    const auto& defines = *_resDefines;
    return CountOf(defines.Prefabs(), tag) + CountOf(defines.Shaders(), tag) + CountOf(defines.Sprites(), tag);
}

int AssetsManager::LoadedResCount() const {
    return _sprite->LoadedResources() + _prefab->LoadedResources() + _shader->LoadedResources();
}

// The two errors differ: the first means the cache does not know the address, the second that it
// knows it but has no usable sprite for it. The image is touched only on success.
bool AssetsManager::Helper::TryAddSprite(const std::string& addr, const Engine::Ref<Engine::Image>& image) {
    const auto& cache = Instance()->Sprite();
    if (!cache->Has(addr)) {
        CommonLog::Error("no sprite address found: " + addr);
        return false;
    }
    Engine::Ref<Engine::Sprite> sprite;
    if (cache->Get(addr, sprite) && sprite) {
        Extensions::UIExtension::TryAddSprite(image, sprite);
        return true;
    }
    CommonLog::Error("no sprite prototype found: " + addr);
    return false;
}

} // namespace ModuleRuntime::Assets

MR_REGISTER_TYPE(ModuleRuntime::Assets::ResourceAddressSettings)
MR_REGISTER_TYPE(ModuleRuntime::Assets::AssetsManager)
