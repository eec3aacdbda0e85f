#pragma once
// The asset manager: owns the sprite, template and shader caches, reads the settings asset
// "ResourceAddressSettings", and loads, counts and releases every group of an asset group at
// once. An entity singleton under the root module; main thread only.

#include <memory>
#include <string>

#include "core/EntitySingleton/EntitySingleton.h"
#include "engine/Graphics.h"
#include "engine/Rendering.h"
#include "launcher/Assets/LoadAssetsByAddressable.h"
#include "launcher/Assets/LoadGameObjectByAddressable.h"
#include "launcher/Assets/ResourceAddressSettings.h"

namespace ModuleRuntime::Assets {

class AssetsManager : public EntitySingleton<AssetsManager> {
public:
    static constexpr const char* SettingsAddress = "ResourceAddressSettings";

    using SpriteCache = LoadAssetsByAddressable<Engine::Sprite, Locators::IResourceLocator>;
    using ShaderCache = LoadAssetsByAddressable<Engine::Shader, Locators::IResourceLocator>;

    AssetsManager();

    // None until InitAssetsConfig has completed.
    const Engine::Ref<ResourceAddressSettings>& ResDefines() const noexcept { return _resDefines; }
    const std::shared_ptr<SpriteCache>& Sprite() const noexcept { return _sprite; }
    const std::shared_ptr<LoadGameObjectByAddressable>& Prefab() const noexcept { return _prefab; }
    const std::shared_ptr<ShaderCache>& Shader() const noexcept { return _shader; }

    // Loads the settings asset; its handle is kept. A failed load faults the task.
    Task<> InitAssetsConfig();
    // Every group of the tag into its cache, awaited together. Faults with
    // InvalidOperationException before InitAssetsConfig.
    Task<> LoadByTag(AssetGroupTag tag);
    void ReleaseByTag(AssetGroupTag tag);
    int AllResCount(AssetGroupTag tag) const;
    int LoadedResCount() const;

    class Helper {
    public:
        // Puts the sprite cached under `addr` on the image.
        static bool TryAddSprite(const std::string& addr, const Engine::Ref<Engine::Image>& image);
        static bool TryAddSprite(const Engine::Ref<Engine::Image>& image, const std::string& addr) {
            return TryAddSprite(addr, image);
        }
    };

protected:
    void OnInit() override;

private:
    void RequireDefines() const;
    static Task<> LoadByTagCore(std::shared_ptr<AssetsManager> self, AssetGroupTag tag);

    Engine::Ref<ResourceAddressSettings> _resDefines;
    Engine::OpHandle<Engine::Ref<ResourceAddressSettings>> _settingsHandle;
    std::shared_ptr<SpriteCache> _sprite;
    std::shared_ptr<LoadGameObjectByAddressable> _prefab;
    std::shared_ptr<ShaderCache> _shader;
};

} // namespace ModuleRuntime::Assets
