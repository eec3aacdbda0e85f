/*
 * Loads and unloads additive scenes and tracks each address through three lists: loading, loaded,
 * unloading. LoadScene lists the address and starts a coroutine that waits on the content system;
 * its outcome comes back through the module's own handlers, which update the lists, switch the
 * active scene and fire events. UnloadScene works alike with a completion callback, and a scene
 * stays in the loaded list until its unload has succeeded. An event module must be set before
 * either call. OnClear raises the epoch, by which operations begun earlier recognise that their
 * result no longer counts.
 */
#include "launcher/Scene/SceneModule.h"

#include <algorithm>
#include <exception>

#include "core/Event/IEventModule.h"
#include "core/Log/CommonLog.h"
#include "core/MultiThreads/EngineMainThread.h"
#include "core/ReferencePool/ReferencePool.h"
#include "engine/Content/ContentSystem.h"
#include "launcher/Scene/PreUnloadSceneEventArgs.h"
#include "launcher/Scene/SceneEvents.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"
#include "utility/Text/Text.h"

MR_REGISTER_INTERFACE(ModuleRuntime::Scene::ISceneModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::Scene::SceneModule, ModuleRuntime::Modules::ModuleBase,
                 ModuleRuntime::Scene::ISceneModule)

namespace ModuleRuntime::Scene {

using Log::CommonLog;
using System::InvalidOperationException;

namespace {

// One cache for all module instances, empty until BootstrapScene first runs.
std::optional<Engine::Scene>& BootstrapSceneCache() {
    static std::optional<Engine::Scene> cache;
    return cache;
}

// Rejects just the empty string; a blank address such as " " passes.
void CheckAddress(const std::string& sceneAddress) {
    if (sceneAddress.empty()) throw InvalidOperationException("Scene address is null.");
}

bool Contains(const std::vector<std::string>& list, const std::string& address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

// Erases the first match and does nothing when there is none. That is enough here, because
// LoadScene and UnloadScene refuse an address that is already listed.
void Remove(std::vector<std::string>& list, const std::string& address) {
    auto it = std::find(list.begin(), list.end(), address);
    if (it != list.end()) list.erase(it);
}

// The text a failed operation reports.
std::string MessageOf(const std::exception_ptr& error) {
    std::string message = System::ExceptionMessage(error, "");
    return message.empty() ? std::string("Scene Operation Failed") : message;
}

} // namespace

// The scene at index 0 on the first call is kept from then on, even if the order of scenes changes
// later, so that first call must come while the permanent scene is at index 0.
Engine::Scene SceneModule::BootstrapScene() {
    auto& cache = BootstrapSceneCache();
    if (!cache) cache = Engine::SceneManager::GetSceneAt(0);
    return *cache;
}

void SceneModule::ResetForTests() { BootstrapSceneCache().reset(); }

void SceneModule::SetEventModule(std::shared_ptr<Event::IEventModule> eventModule) {
    // Checked before anything is assigned, so a refused null leaves the previous event module and
    // active name in place.
    if (!eventModule) throw System::Exception("eventModule is invalid");
    _eventModule = std::move(eventModule);
    _currentActiveScene.reset();
}

// Also serves as a guard: LoadScene and UnloadScene call it first and ignore the result, so that a
// missing event module throws before any state has changed.
Event::IEventModule& SceneModule::Events() const {
    if (!_eventModule) throw InvalidOperationException("Event module is not set.");
    return *_eventModule;
}

// The pointer goes into the vector itself, so adding or erasing an entry may leave it dangling.
// Copy what is needed before running code that could do either.
const std::pair<std::string, SceneHandle>* SceneModule::FindLoaded(const std::string& address) const {
    for (const auto& entry : _loadedSceneHandles)
        if (entry.first == address) return &entry;
    return nullptr;
}

// --- loading ---------------------------------------------------------------------------------

void SceneModule::LoadScene(const std::string& sceneAddress, std::shared_ptr<LoadSceneCallbacks> loadSceneCallbacks,
                            bool activateOnLoad) {
    // Every event of the load needs the bus: without one nothing may start.
    Events();
    CheckAddress(sceneAddress);
    // Tested before the loaded list, because a scene being unloaded is still in that list too; the
    // other order would report it as already loaded.
    if (Contains(_unloadingSceneAddresses, sceneAddress))
        throw InvalidOperationException(Utility::Text::Format("Scene asset '{0}' is unloading.", sceneAddress));
    if (Contains(_loadingSceneAddresses, sceneAddress))
        throw InvalidOperationException(Utility::Text::Format("Scene asset '{0}' is loading.", sceneAddress));
    if (FindLoaded(sceneAddress))
        throw InvalidOperationException(Utility::Text::Format("Scene asset '{0}' is already loaded.", sceneAddress));

    // The module's handlers are subscribed first, so the lists are up to date when the caller's
    // callbacks run. A caller's success callback for "Lobby" therefore finds
    // SceneIsLoaded("Lobby") true.
    auto callbacks = LoadSceneCallbacks::Create(MR_DELEGATE(this, SceneModule::OnLoadSceneSuccess),
                                                MR_DELEGATE(this, SceneModule::OnLoadSceneFailure),
                                                MR_DELEGATE(this, SceneModule::OnLoadSceneUpdate));
    if (loadSceneCallbacks) callbacks->AddSubscribe(*loadSceneCallbacks);
    // Listed before the coroutine runs, so a second LoadScene("Lobby") made straight after the
    // first throws instead of starting another load.
    _loadingSceneAddresses.push_back(sceneAddress);
    // Comes after AddSubscribe has copied the callbacks, because returning the record to the pool
    // may empty it.
    if (loadSceneCallbacks) ReferencePool::Release(std::move(loadSceneCallbacks));

    // A weak reference, so a pending load does not keep the module alive. It requires that a
    // shared_ptr owns the module; otherwise it is empty and the routine ends without loading.
    std::weak_ptr<SceneModule> self = std::dynamic_pointer_cast<SceneModule>(weak_from_this().lock());
    MultiThreads::EngineMainThread::ExecuteCoroutine(
        LoadSceneRoutine(std::move(self), _epoch, sceneAddress, std::move(callbacks), activateOnLoad));
}

// Yields the module only if it still exists and has not been cleared since the operation began. A
// load started at epoch 3 gets null after OnClear has raised the epoch to 4. The returned
// shared_ptr keeps the module alive while the caller holds it.
std::shared_ptr<SceneModule> SceneModule::Current(const std::weak_ptr<SceneModule>& self, std::uint64_t epoch) {
    auto module = self.lock();
    return module && module->_epoch == epoch ? module : nullptr;
}

// Parameters are taken by value because the coroutine outlives the LoadScene call that made it;
// references to that call's arguments would dangle.
Engine::IEnumerator SceneModule::LoadSceneRoutine(std::weak_ptr<SceneModule> self, std::uint64_t epoch,
                                                  std::string sceneAddress, std::shared_ptr<LoadSceneCallbacks> callbacks,
                                                  bool activateOnLoad) {
    // Cleared before the routine's first frame: the load never starts.
    if (!Current(self, epoch)) co_return;
    SceneHandle handle = Engine::ContentSystem::LoadSceneAsync(sceneAddress, Engine::LoadSceneMode::Additive,
                                                               activateOnLoad, LoadPriority);
    // The wait goes on even when the module is gone or cleared, just without progress reports, so
    // that the handle can still be released at the end.
    while (!handle.IsDone()) {
        if (auto module = Current(self, epoch)) callbacks->LoadSceneUpdateCallback()(sceneAddress, handle.PercentComplete());
        co_yield nullptr;
    }
    // Looked up again after the wait, since OnClear may have run during any of the yields.
    auto module = Current(self, epoch);
    if (module && handle.Status() == Engine::OpStatus::Succeeded) {
        callbacks->LoadSceneSuccessCallback()(sceneAddress, handle);
        co_return;
    }
    // A failed load, or one that no module waits for any more: nobody keeps its handle.
    const std::string message = MessageOf(handle.OperationException());
    // A load that succeeded after OnClear ends here as well: its handle is released and no
    // callback hears of it. The message is read beforehand, while the handle is still held.
    handle.Release();
    if (module) callbacks->LoadSceneFailureCallback()(sceneAddress, message);
}

void SceneModule::OnLoadSceneSuccess(const std::string& sceneAddress, SceneHandle sceneInstance) {
    // The address changes lists before anything is announced, so handlers that query the module
    // see the scene as loaded and no longer as loading.
    Remove(_loadingSceneAddresses, sceneAddress);
    _loadedSceneHandles.emplace_back(sceneAddress, sceneInstance);
    // The active-scene event, if there is one, is thus fired before the load-success event.
    SetActiveScene(sceneInstance.Result().Scene);
    Events().Fire(this, LoadSceneSuccessEventArgs::Create(sceneAddress, 0.0f));
    CommonLog::Log("(Scene Module)Load Scene [" + sceneAddress + "] Succeed");
}

void SceneModule::OnLoadSceneUpdate(const std::string& sceneAddress, float progress) {
    Events().Fire(this, LoadSceneUpdateEventArgs::Create(sceneAddress, progress, nullptr));
}

void SceneModule::OnLoadSceneFailure(const std::string& sceneAddress, const std::string& errorMessage) {
    // Done first, so a failure handler may call LoadScene for the same address again without being
    // told that it is loading.
    Remove(_loadingSceneAddresses, sceneAddress);
    Events().Fire(this, LoadSceneFailureEventArgs::Create(sceneAddress, errorMessage, nullptr));
}

void SceneModule::SetActiveScene(Engine::Scene scene) {
    // Read before the switch, since afterwards the engine would return the new scene and the event
    // could not name the old one.
    const Engine::Scene previous = Engine::SceneManager::GetActiveScene();
    if (previous == scene) return;
    // A scene loaded without activation is not loaded yet: the engine refuses it, and nothing
    // changed that could be announced.
    if (!Engine::SceneManager::SetActiveScene(scene)) return;
    // The permanent scene is represented by no name: switching to "Lobby" stores "Lobby",
    // switching back to the first scene stores nothing.
    if (scene == BootstrapScene())
        _currentActiveScene.reset();
    else
        _currentActiveScene = scene.name();
    CommonLog::Log("(Scene Module)Active scene changed : Previous [" + previous.name() + "], New [" + scene.name() + "]");
    Events().Fire(this, ActiveSceneChangedEventArgs::Create(previous, scene));
}

// --- unloading -------------------------------------------------------------------------------

void SceneModule::UnloadScene(const std::string& sceneAddress, std::shared_ptr<UnloadSceneCallbacks> unloadSceneCallbacks) {
    Events();
    // The permanent scene's name is only logged and ignored, with no event and no callback,
    // whereas the other refusals below throw.
    if (sceneAddress == BootstrapScene().name()) {
        CommonLog::Error("Cannot unload BootstrapScene");
        return;
    }
    CheckAddress(sceneAddress);
    // Tested before the lookup, because an unloading scene is still found in the loaded list and
    // would otherwise be unloaded twice.
    if (Contains(_unloadingSceneAddresses, sceneAddress))
        throw InvalidOperationException(Utility::Text::Format("Scene asset '{0}' is already unloading.", sceneAddress));
    if (Contains(_loadingSceneAddresses, sceneAddress))
        throw InvalidOperationException(Utility::Text::Format("Scene asset '{0}' is currently loading.", sceneAddress));
    const auto* entry = FindLoaded(sceneAddress);
    if (!entry)
        throw InvalidOperationException(Utility::Text::Format("Scene asset '{0}' is not loaded yet.", sceneAddress));
    // A copy: the pre-unload handlers may change the lists.
    const SceneHandle load = entry->second;
    const Engine::Scene scene = load.Result().Scene;
    // Compares the scene itself, which also catches an address that differs from the permanent
    // scene's name but leads to it.
    if (scene == BootstrapScene()) throw InvalidOperationException("Cannot unload BootstrapScene");
    if (!scene.IsValid()) throw InvalidOperationException("The unloading scene " + sceneAddress + " isn't valid");

    // Fired while the scene is still valid, after all the checks, so a refused unload is not
    // announced.
    Events().Fire(this, PreUnloadSceneEventArgs::Create(scene));
    _unloadingSceneAddresses.push_back(sceneAddress);
    // As in LoadScene, the module's handlers come first, so the caller's callbacks see the updated
    // lists.
    auto callbacks = UnloadSceneCallbacks::Create(MR_DELEGATE(this, SceneModule::OnUnloadSceneSuccess),
                                                  MR_DELEGATE(this, SceneModule::OnUnloadSceneFailure));
    if (unloadSceneCallbacks) {
        callbacks->AddSubscribe(*unloadSceneCallbacks);
        ReferencePool::Release(std::move(unloadSceneCallbacks));
    }

    std::weak_ptr<SceneModule> self = std::dynamic_pointer_cast<SceneModule>(weak_from_this().lock());
    auto unload = Engine::ContentSystem::UnloadSceneAsync(load, true);
    unload.SetAutoRelease();
    // Captures copies and a weak reference, because completion may come after this method has
    // returned or the module has gone. The epoch is the one at the start of the unload, so a
    // completion after OnClear is dropped.
    unload.Completed([self, epoch = _epoch, sceneAddress, callbacks](SceneHandle operation) {
        if (!Current(self, epoch)) return;
        if (operation.Status() == Engine::OpStatus::Succeeded)
            callbacks->UnloadSceneSuccessCallback()(sceneAddress);
        else
            callbacks->UnloadSceneFailureCallback()(sceneAddress, MessageOf(operation.OperationException()));
    });
}

void SceneModule::OnUnloadSceneSuccess(const std::string& sceneAddress) {
    // Compares a stored scene name with an address, which works because a scene's address is its
    // name. No active-scene event is fired here.
    if (_currentActiveScene == sceneAddress) _currentActiveScene.reset();
    Remove(_unloadingSceneAddresses, sceneAddress);
    // Only now does the scene leave the loaded list; until this point its handle was kept in case
    // the unload failed.
    std::erase_if(_loadedSceneHandles, [&](const auto& entry) { return entry.first == sceneAddress; });
    Events().Fire(this, UnloadSceneSuccessEventArgs::Create(sceneAddress, nullptr));
    CommonLog::Log("(Scene Module)UnLoad Scene [" + sceneAddress + "] Succeed");
}

void SceneModule::OnUnloadSceneFailure(const std::string& sceneAddress, const std::string&) {
    // The scene is still loaded, under its handle: it may be unloaded again.
    Remove(_unloadingSceneAddresses, sceneAddress);
    // The error text is left out of the event; the callbacks given to UnloadScene receive it.
    Events().Fire(this, UnloadSceneFailureEventArgs::Create(sceneAddress, nullptr));
}

// --- queries ---------------------------------------------------------------------------------

bool SceneModule::SceneExist(const std::string& sceneAddress) const { return SceneIsLoaded(sceneAddress); }

// Stays true while the scene is being unloaded: after UnloadScene("Lobby"), both this and
// SceneIsUnloading hold until the operation completes.
bool SceneModule::SceneIsLoaded(const std::string& sceneAddress) const {
    CheckAddress(sceneAddress);
    return FindLoaded(sceneAddress) != nullptr;
}

// Addresses come in the order in which their loads finished, including those being unloaded.
std::vector<std::string> SceneModule::GetLoadedScenes() const {
    std::vector<std::string> addresses;
    addresses.reserve(_loadedSceneHandles.size());
    for (const auto& entry : _loadedSceneHandles) addresses.push_back(entry.first);
    return addresses;
}

bool SceneModule::SceneIsLoading(const std::string& sceneAddress) const {
    // An empty address throws here rather than counting as not loading.
    CheckAddress(sceneAddress);
    return Contains(_loadingSceneAddresses, sceneAddress);
}

std::vector<std::string> SceneModule::GetLoadingScenes() const { return _loadingSceneAddresses; }

bool SceneModule::SceneIsUnloading(const std::string& sceneAddress) const {
    CheckAddress(sceneAddress);
    return Contains(_unloadingSceneAddresses, sceneAddress);
}

std::vector<std::string> SceneModule::GetUnloadingScenes() const { return _unloadingSceneAddresses; }

// --- shutdown --------------------------------------------------------------------------------

void SceneModule::OnClear() {
    ModuleBase::OnClear();
    std::vector<std::string> snapshot;
    // Names are collected first because UnloadScene may change the lists during the walk. Scenes
    // already unloading are skipped, as UnloadScene would throw for them.
    for (const auto& entry : _loadedSceneHandles)
        if (!Contains(_unloadingSceneAddresses, entry.first)) snapshot.push_back(entry.first);
    for (const auto& address : snapshot) {
        // One scene that cannot be unloaded must not keep the others loaded.
        try {
            UnloadScene(address, nullptr);
        } catch (const std::exception& e) {
            CommonLog::Error(e);
        }
    }
    // Cleared only after the loop, since UnloadScene finds each handle in this list. The unloads
    // just started carry the old epoch, so raising it below silences their completions, and loads
    // still running release their handles when they finish.
    _loadedSceneHandles.clear();
    _loadingSceneAddresses.clear();
    _unloadingSceneAddresses.clear();
    // Whatever completes from here on belongs to no list: it is ignored.
    ++_epoch;
}

} // namespace ModuleRuntime::Scene
