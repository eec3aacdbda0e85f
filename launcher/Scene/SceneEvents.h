/*
 * Declares the messages through which the scene module tells the rest of the program how loads,
 * unloads and changes of the active scene went. The module creates one at the moment of the
 * outcome and fires it on the event module; handlers get read-only access through the getters.
 * Scenes are named by their address, except in the active-scene event, which carries the scenes
 * themselves. Handlers should copy what they need, since the objects are reused.
 */
#pragma once
// The scene module's events besides the pre-unload one. All are Persistent: subscriptions
// survive scene changes. Each is filled by its Create and emptied by Clear on its way back
// to the pool, so a handler that kept one holds no stale scene or data.

#include <memory>
#include <string>

#include "core/Event/BaseEventArgs.h"
#include "engine/Scene.h"
#include "runtime/Object.h"

namespace ModuleRuntime::Scene {

// Fired after the address has moved from the loading to the loaded list and the module has tried
// to make the scene active.
class LoadSceneSuccessEventArgs : public Event::BaseEventArgs<LoadSceneSuccessEventArgs> {
public:
    // A reference into this object, not a copy: once Clear has run, the same reference reads as an
    // empty string.
    const std::string& SceneAssetName() const noexcept { return _sceneAssetName; }
    // The module always reports 0.
    float Duration() const noexcept { return _duration; }

    Event::AdditionalEventMode AdditionalEventMode() const override { return Event::AdditionalEventMode::Persistent; }
    void Clear() override;

    static std::shared_ptr<LoadSceneSuccessEventArgs> Create(std::string sceneAssetName, float duration);

private:
    std::string _sceneAssetName;
    float _duration = 0.0f;
};

// Fired after the address has left the loading list, so the same scene may be requested again.
class LoadSceneFailureEventArgs : public Event::BaseEventArgs<LoadSceneFailureEventArgs> {
public:
    const std::string& SceneAssetName() const noexcept { return _sceneAssetName; }
    // Not empty when the scene module fires the event: a failure without a text of its own is
    // reported as "Scene Operation Failed".
    const std::string& ErrorMessage() const noexcept { return _errorMessage; }
    // Null in events from the scene module, which attaches no data here; test it before use.
    const std::shared_ptr<System::Object>& UserData() const noexcept { return _userData; }

    Event::AdditionalEventMode AdditionalEventMode() const override { return Event::AdditionalEventMode::Persistent; }
    void Clear() override;

    static std::shared_ptr<LoadSceneFailureEventArgs> Create(std::string sceneAssetName, std::string errorMessage,
                                                             std::shared_ptr<System::Object> userData);

private:
    std::string _sceneAssetName;
    std::string _errorMessage;
    std::shared_ptr<System::Object> _userData;
};

// Fired on each pass of the wait for a load. A load that is already done at the first check
// produces none, so handlers must not count on seeing one before the success event.
class LoadSceneUpdateEventArgs : public Event::BaseEventArgs<LoadSceneUpdateEventArgs> {
public:
    const std::string& SceneAssetName() const noexcept { return _sceneAssetName; }
    // The load's fraction complete.
    float Progress() const noexcept { return _progress; }
    const std::shared_ptr<System::Object>& UserData() const noexcept { return _userData; }

    Event::AdditionalEventMode AdditionalEventMode() const override { return Event::AdditionalEventMode::Persistent; }
    void Clear() override;

    static std::shared_ptr<LoadSceneUpdateEventArgs> Create(std::string sceneAssetName, float progress,
                                                            std::shared_ptr<System::Object> userData);

private:
    std::string _sceneAssetName;
    float _progress = 0.0f;
    std::shared_ptr<System::Object> _userData;
};

// Fired once the address is out of both the loaded and the unloading list, so the scene may be
// loaded again.
class UnloadSceneSuccessEventArgs : public Event::BaseEventArgs<UnloadSceneSuccessEventArgs> {
public:
    const std::string& SceneAssetName() const noexcept { return _sceneAssetName; }
    const std::shared_ptr<System::Object>& UserData() const noexcept { return _userData; }

    Event::AdditionalEventMode AdditionalEventMode() const override { return Event::AdditionalEventMode::Persistent; }
    void Clear() override;

    static std::shared_ptr<UnloadSceneSuccessEventArgs> Create(std::string sceneAssetName,
                                                               std::shared_ptr<System::Object> userData);

private:
    std::string _sceneAssetName;
    std::shared_ptr<System::Object> _userData;
};

// Fired when an unload fails; the scene stays loaded.
class UnloadSceneFailureEventArgs : public Event::BaseEventArgs<UnloadSceneFailureEventArgs> {
public:
    const std::string& SceneAssetName() const noexcept { return _sceneAssetName; }
    const std::shared_ptr<System::Object>& UserData() const noexcept { return _userData; }

    Event::AdditionalEventMode AdditionalEventMode() const override { return Event::AdditionalEventMode::Persistent; }
    void Clear() override;

    // Carries no reason for the failure; a caller that needs the text has to pass a failure
    // callback to UnloadScene.
    static std::shared_ptr<UnloadSceneFailureEventArgs> Create(std::string sceneAssetName,
                                                               std::shared_ptr<System::Object> userData);

private:
    std::string _sceneAssetName;
    std::shared_ptr<System::Object> _userData;
};

// Fired after the engine has accepted the new active scene. A request for the scene that is
// already active fires nothing, nor does one the engine refuses.
class ActiveSceneChangedEventArgs : public Event::BaseEventArgs<ActiveSceneChangedEventArgs> {
public:
    // The scene that was active just before the switch, read before the engine was asked to change
    // it.
    Engine::Scene LastActiveScene() const noexcept { return _lastActiveScene; }
    Engine::Scene ActiveScene() const noexcept { return _activeScene; }

    Event::AdditionalEventMode AdditionalEventMode() const override { return Event::AdditionalEventMode::Persistent; }
    void Clear() override;

    static std::shared_ptr<ActiveSceneChangedEventArgs> Create(Engine::Scene lastActiveScene, Engine::Scene activeScene);

private:
    Engine::Scene _lastActiveScene;
    Engine::Scene _activeScene;
};

} // namespace ModuleRuntime::Scene
