#pragma once
// The scene module (slot "ModuleRuntime.Scene.SceneModule" of the module table). Loads run
// as engine routines started through the main-thread dispatcher, one frame after LoadScene;
// unloads go straight to the content system. Every step is announced on the event module,
// which must be set first (SetEventModule, or the scene component): without it LoadScene and
// UnloadScene are refused before anything changes.
//
// OnClear unloads what is loaded and empties the lists; whatever completes after it (its own
// unloads, loads still running) is ignored, callbacks included. Loads and unloads hold the
// module weakly, so it must live in a std::shared_ptr, as the module table keeps it. Main
// thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Modules/ModuleBase.h"
#include "engine/Coroutine.h"
#include "engine/Scene.h"
#include "launcher/Scene/ISceneModule.h"

namespace ModuleRuntime::Scene {

class SceneModule : public Modules::ModuleBase, public virtual ISceneModule {
public:
    static constexpr int LoadPriority = 100;

    SceneModule() = default;
    ~SceneModule() override = default;

    // The permanent first scene: the engine's scene at index 0 when first asked, kept after.
    static Engine::Scene BootstrapScene();
    // Forgets the permanent scene, for tests that rebuild the engine's scenes.
    static void ResetForTests();

    std::optional<std::string> CurrentActiveScene() const override { return _currentActiveScene; }
    bool EnableLoadSceneUpdateEvent() const override { return _enableLoadSceneUpdateEvent; }
    void SetEnableLoadSceneUpdateEvent(bool value) override { _enableLoadSceneUpdateEvent = value; }
    void SetEventModule(std::shared_ptr<Event::IEventModule> eventModule) override;

    void LoadScene(const std::string& sceneAddress, std::shared_ptr<LoadSceneCallbacks> loadSceneCallbacks = {},
                   bool activateOnLoad = true) override;
    void UnloadScene(const std::string& sceneAddress,
                     std::shared_ptr<UnloadSceneCallbacks> unloadSceneCallbacks = {}) override;

    bool SceneExist(const std::string& sceneAddress) const override;
    bool SceneIsLoaded(const std::string& sceneAddress) const override;
    std::vector<std::string> GetLoadedScenes() const override;
    bool SceneIsLoading(const std::string& sceneAddress) const override;
    std::vector<std::string> GetLoadingScenes() const override;
    bool SceneIsUnloading(const std::string& sceneAddress) const override;
    std::vector<std::string> GetUnloadingScenes() const override;

protected:
    void OnClear() override;

private:
    // The module's own handlers, first among each record's subscribers.
    void OnLoadSceneSuccess(const std::string& sceneAddress, SceneHandle sceneInstance);
    void OnLoadSceneFailure(const std::string& sceneAddress, const std::string& errorMessage);
    void OnLoadSceneUpdate(const std::string& sceneAddress, float progress);
    void OnUnloadSceneSuccess(const std::string& sceneAddress);
    void OnUnloadSceneFailure(const std::string& sceneAddress, const std::string& errorMessage);

    void SetActiveScene(Engine::Scene scene);
    Event::IEventModule& Events() const;
    const std::pair<std::string, SceneHandle>* FindLoaded(const std::string& address) const;

    // The load itself, one step per frame. `self` and `epoch` tell whether its completion
    // still belongs to this module: a cleared or destroyed module hears nothing.
    static Engine::IEnumerator LoadSceneRoutine(std::weak_ptr<SceneModule> self, std::uint64_t epoch,
                                                std::string sceneAddress, std::shared_ptr<LoadSceneCallbacks> callbacks,
                                                bool activateOnLoad);
    // This module, when it still exists and has not been cleared since `epoch`.
    static std::shared_ptr<SceneModule> Current(const std::weak_ptr<SceneModule>& self, std::uint64_t epoch);

    std::shared_ptr<Event::IEventModule> _eventModule;
    // In the order the loads succeeded; a handful of entries, so scanned.
    std::vector<std::pair<std::string, SceneHandle>> _loadedSceneHandles;
    std::vector<std::string> _loadingSceneAddresses;
    std::vector<std::string> _unloadingSceneAddresses;
    std::optional<std::string> _currentActiveScene;
    bool _enableLoadSceneUpdateEvent = true;
    // Moves on with every clear.
    std::uint64_t _epoch = 0;
};

} // namespace ModuleRuntime::Scene
