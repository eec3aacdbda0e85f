#pragma once
// The scene module's interface: scenes of the content system loaded additively by address
// beside the permanent first scene, and the lists of loaded, loading and unloading scenes.
// A scene's address is its name. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Modules/IModule.h"
#include "launcher/Scene/SceneCallbacks.h"

namespace ModuleRuntime::Event {
class IEventModule;
}

namespace ModuleRuntime::Scene {

class ISceneModule : public virtual Modules::IModule {
public:
    ~ISceneModule() override = default;

    // The active scene's name while the module made it active; none for the permanent scene.
    virtual std::optional<std::string> CurrentActiveScene() const = 0;
    virtual bool EnableLoadSceneUpdateEvent() const = 0;
    virtual void SetEnableLoadSceneUpdateEvent(bool value) = 0;
    // Null raises "eventModule is invalid"; otherwise also forgets the active scene's name.
    virtual void SetEventModule(std::shared_ptr<Event::IEventModule> eventModule) = 0;

    // Lists the address as loading at once and starts the load on the next frame. The
    // callbacks' record goes back to the pool here.
    virtual void LoadScene(const std::string& sceneAddress, std::shared_ptr<LoadSceneCallbacks> loadSceneCallbacks = {},
                           bool activateOnLoad = true) = 0;
    // Fires the pre-unload event, lists the address as unloading and starts the unload.
    virtual void UnloadScene(const std::string& sceneAddress,
                             std::shared_ptr<UnloadSceneCallbacks> unloadSceneCallbacks = {}) = 0;

    // An empty address raises "Scene address is null." in these four.
    virtual bool SceneExist(const std::string& sceneAddress) const = 0;
    virtual bool SceneIsLoaded(const std::string& sceneAddress) const = 0;
    // New lists: changing them changes nothing in the module.
    virtual std::vector<std::string> GetLoadedScenes() const = 0;
    virtual bool SceneIsLoading(const std::string& sceneAddress) const = 0;
    virtual std::vector<std::string> GetLoadingScenes() const = 0;
    virtual bool SceneIsUnloading(const std::string& sceneAddress) const = 0;
    virtual std::vector<std::string> GetUnloadingScenes() const = 0;
};

} // namespace ModuleRuntime::Scene
