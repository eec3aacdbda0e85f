/*
 * Registers the scene event types and implements how each instance is filled and emptied. Create
 * acquires an object from the reference pool and sets all of its fields, so nothing from an
 * earlier use shows through; Clear puts the fields back to empty values. A field added to one of
 * these types has to be handled in both places.
 */
#include "launcher/Scene/SceneEvents.h"

#include "runtime/Type.h"

MR_REGISTER_TYPE(ModuleRuntime::Scene::LoadSceneSuccessEventArgs, ModuleRuntime::Event::BaseEventArgs<>)
MR_REGISTER_TYPE(ModuleRuntime::Scene::LoadSceneFailureEventArgs, ModuleRuntime::Event::BaseEventArgs<>)
MR_REGISTER_TYPE(ModuleRuntime::Scene::LoadSceneUpdateEventArgs, ModuleRuntime::Event::BaseEventArgs<>)
MR_REGISTER_TYPE(ModuleRuntime::Scene::UnloadSceneSuccessEventArgs, ModuleRuntime::Event::BaseEventArgs<>)
MR_REGISTER_TYPE(ModuleRuntime::Scene::UnloadSceneFailureEventArgs, ModuleRuntime::Event::BaseEventArgs<>)
MR_REGISTER_TYPE(ModuleRuntime::Scene::ActiveSceneChangedEventArgs, ModuleRuntime::Event::BaseEventArgs<>)

namespace ModuleRuntime::Scene {

// Returns the fields to the state of a newly constructed object: empty name, duration 0.
void LoadSceneSuccessEventArgs::Clear() {
    _sceneAssetName.clear();
    _duration = 0.0f;
}

std::shared_ptr<LoadSceneSuccessEventArgs> LoadSceneSuccessEventArgs::Create(std::string sceneAssetName, float duration) {
    // Strings arrive by value and are moved into the pooled object, so the event owns its text and
    // does not depend on the caller's variables.
    auto e = ReferencePool::Acquire<LoadSceneSuccessEventArgs>();
    e->_sceneAssetName = std::move(sceneAssetName);
    e->_duration = duration;
    return e;
}

void LoadSceneFailureEventArgs::Clear() {
    _sceneAssetName.clear();
    _errorMessage.clear();
    // Gives up this event's share of the data; a pooled object would otherwise keep it alive until
    // its next use.
    _userData.reset();
}

std::shared_ptr<LoadSceneFailureEventArgs> LoadSceneFailureEventArgs::Create(std::string sceneAssetName,
                                                                             std::string errorMessage,
                                                                             std::shared_ptr<System::Object> userData) {
    auto e = ReferencePool::Acquire<LoadSceneFailureEventArgs>();
    e->_sceneAssetName = std::move(sceneAssetName);
    e->_errorMessage = std::move(errorMessage);
    e->_userData = std::move(userData);
    return e;
}

// Resets the progress too, so a load at 0.9 leaves no such value behind in the pooled object.
void LoadSceneUpdateEventArgs::Clear() {
    _sceneAssetName.clear();
    _progress = 0.0f;
    _userData.reset();
}

std::shared_ptr<LoadSceneUpdateEventArgs> LoadSceneUpdateEventArgs::Create(std::string sceneAssetName, float progress,
                                                                           std::shared_ptr<System::Object> userData) {
    auto e = ReferencePool::Acquire<LoadSceneUpdateEventArgs>();
    e->_sceneAssetName = std::move(sceneAssetName);
    e->_progress = progress;
    e->_userData = std::move(userData);
    return e;
}

void UnloadSceneSuccessEventArgs::Clear() {
    _sceneAssetName.clear();
    _userData.reset();
}

std::shared_ptr<UnloadSceneSuccessEventArgs> UnloadSceneSuccessEventArgs::Create(
    std::string sceneAssetName, std::shared_ptr<System::Object> userData) {
    // The user data may be null, and the scene module passes null for it.
    auto e = ReferencePool::Acquire<UnloadSceneSuccessEventArgs>();
    e->_sceneAssetName = std::move(sceneAssetName);
    e->_userData = std::move(userData);
    return e;
}

void UnloadSceneFailureEventArgs::Clear() {
    _sceneAssetName.clear();
    _userData.reset();
}

// Takes no error text, unlike the load failure: the text of a failed unload goes to the callbacks
// given to UnloadScene instead.
std::shared_ptr<UnloadSceneFailureEventArgs> UnloadSceneFailureEventArgs::Create(
    std::string sceneAssetName, std::shared_ptr<System::Object> userData) {
    auto e = ReferencePool::Acquire<UnloadSceneFailureEventArgs>();
    e->_sceneAssetName = std::move(sceneAssetName);
    e->_userData = std::move(userData);
    return e;
}

void ActiveSceneChangedEventArgs::Clear() {
    // Default scenes replace both values, so the pooled object refers neither to the scene that
    // was left nor to the new one.
    _lastActiveScene = Engine::Scene();
    _activeScene = Engine::Scene();
}

// The order of the arguments matters: both have the same type, so swapping them would compile and
// report the change backwards.
std::shared_ptr<ActiveSceneChangedEventArgs> ActiveSceneChangedEventArgs::Create(Engine::Scene lastActiveScene,
                                                                                 Engine::Scene activeScene) {
    auto e = ReferencePool::Acquire<ActiveSceneChangedEventArgs>();
    e->_lastActiveScene = lastActiveScene;
    e->_activeScene = activeScene;
    return e;
}

} // namespace ModuleRuntime::Scene
