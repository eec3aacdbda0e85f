#pragma once
// What a caller of the scene module hears about one load or unload. A record is taken from
// the reference pool and handed to LoadScene or UnloadScene, which copies its callbacks and
// returns it to the pool at once: the caller must not touch it afterwards.
//
//     module->LoadScene("Lobby", LoadSceneCallbacks::Create(
//         LoadSceneSuccessCallback([](const std::string& address, SceneHandle) { ... }), {}, {}));

#include <memory>
#include <string>

#include "core/Reference/IReference.h"
#include "engine/Content/ContentSystem.h"
#include "runtime/Delegate.h"
#include "runtime/Object.h"

namespace ModuleRuntime::Scene {

// The content system's handle of one scene load.
using SceneHandle = Engine::OpHandle<Engine::SceneInstance>;

using LoadSceneSuccessCallback = System::Delegate<void(const std::string& sceneAddress, SceneHandle sceneInstance)>;
using LoadSceneFailureCallback = System::Delegate<void(const std::string& sceneAddress, const std::string& errorMessage)>;
using LoadSceneUpdateCallback = System::Delegate<void(const std::string& sceneAddress, float progress)>;
using UnloadSceneSuccessCallback = System::Delegate<void(const std::string& sceneAddress)>;
using UnloadSceneFailureCallback =
    System::Delegate<void(const std::string& sceneAddress, const std::string& errorMessage)>;

// Each field is a list of subscribers, called in subscription order.
class LoadSceneCallbacks : public System::Object, public virtual IReference {
public:
    using SuccessList = System::MulticastDelegate<void(const std::string&, SceneHandle)>;
    using FailureList = System::MulticastDelegate<void(const std::string&, const std::string&)>;
    using UpdateList = System::MulticastDelegate<void(const std::string&, float)>;

    const SuccessList& LoadSceneSuccessCallback() const noexcept { return _success; }
    const FailureList& LoadSceneFailureCallback() const noexcept { return _failure; }
    const UpdateList& LoadSceneUpdateCallback() const noexcept { return _update; }

    // One from the pool holding these three (each may be null).
    static std::shared_ptr<LoadSceneCallbacks> Create(Scene::LoadSceneSuccessCallback success,
                                                      Scene::LoadSceneFailureCallback failure,
                                                      Scene::LoadSceneUpdateCallback update);
    // Appends each given callback to its field's subscribers.
    void AddSubscribe(Scene::LoadSceneSuccessCallback success, Scene::LoadSceneFailureCallback failure,
                      Scene::LoadSceneUpdateCallback update);
    // Appends every subscriber of another record, in order.
    void AddSubscribe(const LoadSceneCallbacks& other);
    void Clear() override;

private:
    SuccessList _success;
    FailureList _failure;
    UpdateList _update;
};

class UnloadSceneCallbacks : public System::Object, public virtual IReference {
public:
    using SuccessList = System::MulticastDelegate<void(const std::string&)>;
    using FailureList = System::MulticastDelegate<void(const std::string&, const std::string&)>;

    const SuccessList& UnloadSceneSuccessCallback() const noexcept { return _success; }
    const FailureList& UnloadSceneFailureCallback() const noexcept { return _failure; }

    static std::shared_ptr<UnloadSceneCallbacks> Create(Scene::UnloadSceneSuccessCallback success,
                                                        Scene::UnloadSceneFailureCallback failure);
    void AddSubscribe(Scene::UnloadSceneSuccessCallback success, Scene::UnloadSceneFailureCallback failure);
    void AddSubscribe(const UnloadSceneCallbacks& other);
    void Clear() override;

private:
    SuccessList _success;
    FailureList _failure;
};

} // namespace ModuleRuntime::Scene
