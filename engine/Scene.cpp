/*
 * Keeps the engine's scenes and carries out their loading and unloading at frame ends. A load
 * request is resolved to a name, gets its SceneData at once and joins a queue of operations in the
 * EngineState that State() returns; an unload request marks its scene and joins the same queue.
 * ProcessEndOfFrame takes the operations that are due, hands them to LoadNow or UnloadNow, then
 * completes them. Scene values hold just a handle that is looked up on use. Builders, object
 * callbacks and event handlers run in the middle of these steps and may change the shared lists,
 * so lists are copied before such calls.
 */
#include "engine/Scene.h"

#include <algorithm>
#include <optional>

#include "engine/Debug.h"
#include "engine/SceneGraph.h"

namespace Engine {

namespace {

// Appends a scene that is not loaded yet; the caller sets isLoaded. The returned pointer survives
// growth of s.scenes, since the vector holds unique_ptrs, but dangles once the scene is erased.
// Handles start at 1 and count up, which leaves 0 free to mean no scene.
SceneData* NewScene(std::string name, std::string path, int buildIndex) {
    EngineState& s = State();
    auto data = std::make_unique<SceneData>();
    data->handle = s.nextSceneHandle++;
    data->name = std::move(name);
    data->path = std::move(path);
    data->buildIndex = buildIndex;
    SceneData* raw = data.get();
    s.scenes.push_back(std::move(data));
    return raw;
}

// The engine always has a scene: an empty one is made when none is loaded.
SceneData* EnsureScene() {
    // A scene that is still loading does not count here. Falling back to another scene changes
    // activeScene without firing activeSceneChanged.
    EngineState& s = State();
    if (SceneData* active = EngineAccess::FindScene(s.activeScene); active && active->isLoaded && !active->keptAcrossLoads)
        return active;
    for (auto& scene : s.scenes) {
        if (scene->isLoaded) {
            s.activeScene = scene->handle;
            return scene.get();
        }
    }
    SceneData* created = NewScene("", "", -1);
    created->isLoaded = true;
    s.activeScene = created->handle;
    return created;
}

struct Resolved {
    std::string name;
    std::string path;
    int buildIndex;
};

// The build list is searched before the builders, and the first entry whose path or name matches
// wins. A scene known just by its builder gets an empty path and index -1.
std::optional<Resolved> Resolve(std::string_view nameOrPath) {
    EngineState& s = State();
    for (std::size_t i = 0; i < s.buildList.size(); ++i)
        if (s.buildList[i].path == nameOrPath || s.buildList[i].name == nameOrPath)
            return Resolved{s.buildList[i].name, s.buildList[i].path, static_cast<int>(i)};
    if (s.builders.count(std::string(nameOrPath))) return Resolved{std::string(nameOrPath), "", -1};
    return std::nullopt;
}

// Runs user code so that an exception is logged and the caller's remaining steps still happen.
// LoadNow relies on this to restore buildingScene after a builder throws.
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (...) {
        Debug::LogException(std::current_exception());
    }
}

// Takes handles, not SceneData pointers, because the previous scene may already be erased; its
// Scene then reads as invalid.
void FireActiveChanged(int previous, int current) {
    if (previous == current) return;
    Scene from = EngineAccess::MakeScene(previous), to = EngineAccess::MakeScene(current);
    Guarded([&] { SceneManager::activeSceneChanged()(from, to); });
}

// Destroys the scene's objects, announces it and forgets it. As the engine does, a change of
// the active scene is announced after the old scene is gone (it reads as invalid).
void UnloadNow(int handle, bool announceActive) {
    EngineState& s = State();
    SceneData* scene = EngineAccess::FindScene(handle);
    if (!scene) return;
    // Destroying a root changes scene->roots, so the loop walks a copy. The IsAlive check skips
    // roots that an earlier destruction in this loop took along.
    std::vector<GameObject*> roots = scene->roots;
    for (GameObject* root : roots)
        if (root->IsAlive()) EngineAccess::DestroyGameObject(root);
    // The scene is marked unloaded but stays in s.scenes during sceneUnloaded, so handlers can
    // still read its name and path. It is erased right after.
    scene->isLoaded = false;
    Scene unloaded = EngineAccess::MakeScene(handle);
    Guarded([&] { SceneManager::sceneUnloaded()(unloaded); });
    std::erase_if(s.scenes, [handle](const auto& d) { return d->handle == handle; });
    // The first remaining loaded scene in load order takes over. With scenes 3, 4 and 5 loaded and
    // 3 active, unloading 3 makes 4 active and announces (3, 4).
    if (s.activeScene == handle) {
        s.activeScene = 0;
        for (auto& other : s.scenes)
            if (other->isLoaded) {
                s.activeScene = other->handle;
                break;
            }
        if (announceActive && s.activeScene) FireActiveChanged(handle, s.activeScene);
    }
}

// Turns a queued scene into a loaded one: unload the others in Single mode, run the builder, wake
// the objects, settle the active scene, then fire sceneLoaded. An Additive load leaves the active
// scene alone unless there is no loaded one.
void LoadNow(int handle, LoadSceneMode mode) {
    EngineState& s = State();
    SceneData* scene = EngineAccess::FindScene(handle);
    if (!scene) return;
    // Saved before the unloads below change activeScene. They run with announceActive false, so a
    // Single load announces one change, from the original active scene to the new one, with no
    // stops between.
    int previousActive = s.activeScene;
    if (mode == LoadSceneMode::Single) {
        // Handles are collected first because UnloadNow erases from s.scenes. Scenes still waiting
        // to load are left out and keep their queued operations.
        std::vector<int> others;
        for (auto& other : s.scenes)
            if (other->handle != handle && other->isLoaded) others.push_back(other->handle);
        for (int other : others) UnloadNow(other, false);
        // Unload handlers have run, so the old pointer can't be relied on; the lookup is repeated
        // after the builder for the same reason.
        scene = EngineAccess::FindScene(handle);
        if (!scene) return;
    }
    // The builder makes the objects; they wake together once the scene is complete.
    scene->building = true;
    // While this is set, TargetSceneForNewObjects sends new objects here. The outer value is put
    // back instead of 0, so a build nested inside another hands control back to it.
    int outerBuilding = s.buildingScene;
    s.buildingScene = handle;
    // Looked up by name when the load runs, not when it was queued. Without a builder the scene
    // simply loads empty.
    auto builder = s.builders.find(scene->name);
    if (builder != s.builders.end()) {
        Scene target = EngineAccess::MakeScene(handle);
        auto build = builder->second;  // a builder may register builders
        Guarded([&] { build(target); });
    }
    s.buildingScene = outerBuilding;
    scene = EngineAccess::FindScene(handle);
    if (!scene) return;
    scene->building = false;
    scene->isLoaded = true;
    // Waking objects can add, move or destroy roots, so this too walks a copy. isLoaded is already
    // true here, so woken scripts see a loaded scene.
    std::vector<GameObject*> roots = scene->roots;
    for (GameObject* root : roots)
        if (root->IsAlive()) EngineAccess::RefreshActive(root);

    SceneData* active = EngineAccess::FindScene(s.activeScene);
    if (mode == LoadSceneMode::Single || !active || !active->isLoaded) {
        s.activeScene = handle;
        FireActiveChanged(previousActive, handle);
    }
    Scene loaded = EngineAccess::MakeScene(handle);
    Guarded([&] { SceneManager::sceneLoaded()(loaded, mode); });
}

// Gives the path, not the name, because names can repeat: "A/Main.unity" and "B/Main.unity" are
// both named "Main", and resolving index 1 by name would find index 0.
std::optional<std::string> BuildListName(int buildIndex) {
    EngineState& s = State();
    if (buildIndex < 0 || buildIndex >= static_cast<int>(s.buildList.size())) return std::nullopt;
    return s.buildList[static_cast<std::size_t>(buildIndex)].path;
}

void LogBadIndex(int buildIndex) {
    Debug::LogError("Scene with build index " + std::to_string(buildIndex) +
                    " couldn't be loaded because it is not in the build list.");
}

} // namespace

// ---- EngineAccess: scenes ----

SceneData* EngineAccess::FindScene(int handle) {
    // 0 is the handle of a default Scene and never matches. The kept scene is checked separately
    // because it is not in s.scenes.
    if (handle == 0) return nullptr;
    EngineState& s = State();
    for (auto& scene : s.scenes)
        if (scene->handle == handle) return scene.get();
    if (s.keptScene && s.keptScene->handle == handle) return s.keptScene.get();
    return nullptr;
}

int EngineAccess::TargetSceneForNewObjects() {
    EngineState& s = State();
    // Checked before EnsureScene because a scene being built is not loaded yet: in a Single load
    // EnsureScene could find no loaded scene and make an extra empty one.
    if (s.buildingScene && FindScene(s.buildingScene)) return s.buildingScene;
    return EnsureScene()->handle;
}

// Made on first use and held outside s.scenes, which is why Single loads don't unload it and
// sceneCount doesn't count it.
int EngineAccess::KeptSceneHandle() {
    EngineState& s = State();
    if (!s.keptScene) {
        s.keptScene = std::make_unique<SceneData>();
        s.keptScene->handle = s.nextSceneHandle++;
        s.keptScene->name = "DontDestroyOnLoad";
        s.keptScene->isLoaded = true;
        s.keptScene->keptAcrossLoads = true;
    }
    return s.keptScene->handle;
}

// ---- Scene ----

bool Scene::IsValid() const { return EngineAccess::FindScene(_handle) != nullptr; }

// Like the other getters, looks the handle up on each call, so a Scene kept after its unload gives
// defaults instead of reading freed data.
std::string Scene::name() const {
    SceneData* d = EngineAccess::FindScene(_handle);
    return d ? d->name : std::string();
}

std::string Scene::path() const {
    SceneData* d = EngineAccess::FindScene(_handle);
    return d ? d->path : std::string();
}

int Scene::buildIndex() const {
    SceneData* d = EngineAccess::FindScene(_handle);
    return d ? d->buildIndex : -1;
}

bool Scene::isLoaded() const {
    SceneData* d = EngineAccess::FindScene(_handle);
    return d && d->isLoaded;
}

int Scene::rootCount() const {
    SceneData* d = EngineAccess::FindScene(_handle);
    return d ? static_cast<int>(d->roots.size()) : 0;
}

std::vector<Ref<GameObject>> Scene::GetRootGameObjects() const {
    std::vector<Ref<GameObject>> result;
    if (SceneData* d = EngineAccess::FindScene(_handle))
        for (GameObject* g : d->roots) result.push_back(Ref<GameObject>(g));
    return result;
}

// ---- AsyncOperation ----

AsyncOperation::AsyncOperation(Key, Scene scene, bool isUnload) : _scene(scene), _isUnload(isUnload) {}

void AsyncOperation::AddCompleted(std::function<void(AsyncOperation&)> callback) {
    if (!callback) return;
    if (_isDone) {
        Guarded([&] { callback(*this); });
        return;
    }
    _completed.push_back(std::move(callback));
}

void AsyncOperation::await_suspend(std::coroutine_handle<> continuation) { _continuations.push_back(continuation); }

void AsyncOperation::Complete() {
    // Set before the callbacks run, so that a callback added from inside one runs at once instead
    // of joining a list that has already been taken.
    _isDone = true;
    _progress = 1.0f;
    // Both lists are moved to locals, so code that runs here can't disturb the loops. Callbacks
    // all run before the first waiting coroutine resumes.
    auto callbacks = std::move(_completed);
    _completed.clear();
    for (auto& callback : callbacks) Guarded([&] { callback(*this); });
    auto continuations = std::move(_continuations);
    _continuations.clear();
    for (auto handle : continuations) handle.resume();
}

// ---- SceneManager ----

std::shared_ptr<AsyncOperation> SceneManager::QueueLoad(std::string_view nameOrPath, LoadSceneMode mode, bool sync) {
    std::optional<Resolved> target = Resolve(nameOrPath);
    if (!target) {
        Debug::LogError("Scene '" + std::string(nameOrPath) +
                        "' couldn't be loaded because it has not been added to the build settings "
                        "and has no scene builder.");
        return nullptr;
    }
    EngineState& s = State();
    // The scene exists from the moment of the request, with isLoaded false. The operation can
    // therefore name it, and sceneCount and GetSceneByName already see it.
    SceneData* scene = NewScene(target->name, target->path, target->buildIndex);
    auto op = std::make_shared<AsyncOperation>(AsyncOperation::Key{}, EngineAccess::MakeScene(scene->handle), false);
    op->_mode = mode;
    // The earliest frame whose end may complete the load. Asked during frame 7, LoadScene gets 7
    // and LoadSceneAsync gets 8; asked between frames 7 and 8, both get 8.
    op->_readyAfterFrame = sync && s.inFrame ? s.frameSerial : s.frameSerial + 1;
    s.sceneOperations.push_back(op);
    return op;
}


void SceneManager::SetBuildList(std::vector<std::string> scenes) {
    EngineState& s = State();
    s.buildList.clear();
    for (auto& path : scenes) {
        std::string name = path;
        // The folder is cut before the extension, so a dot in a folder name does no harm:
        // "Assets/Scenes/Main.unity" becomes "Main.unity", then "Main". A name that starts with
        // its only dot is kept whole.
        if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
        if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
        s.buildList.push_back({std::move(path), std::move(name)});
    }
}

// An empty function removes the builder, so those stored can be called. A load already queued
// under a removed name still completes, but without content.
void SceneManager::RegisterSceneBuilder(std::string name, std::function<void(Scene&)> builder) {
    if (builder)
        State().builders[std::move(name)] = std::move(builder);
    else
        State().builders.erase(name);
}

int SceneManager::sceneCount() {
    // Guarantees at least one scene, so the count is never 0.
    EnsureScene();
    return static_cast<int>(State().scenes.size());
}

int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(State().buildList.size()); }

Scene SceneManager::GetActiveScene() { return Scene(EnsureScene()->handle); }

bool SceneManager::SetActiveScene(Scene scene) {
    SceneData* d = EngineAccess::FindScene(scene._handle);
    // The kept scene is refused as well, since EnsureScene would not accept it as active. Choosing
    // the scene that is already active returns true and fires no event.
    if (!d || !d->isLoaded || d->keptAcrossLoads) return false;
    EngineState& s = State();
    int previous = s.activeScene;
    s.activeScene = d->handle;
    FireActiveChanged(previous, d->handle);
    return true;
}

Scene SceneManager::GetSceneAt(int index) {
    EnsureScene();
    EngineState& s = State();
    if (index < 0 || index >= static_cast<int>(s.scenes.size()))
        throw System::ArgumentOutOfRangeException("index", "The scene index is out of range.");
    return Scene(s.scenes[static_cast<std::size_t>(index)]->handle);
}

Scene SceneManager::GetSceneByName(std::string_view name) {
    for (auto& scene : State().scenes)
        if (scene->name == name) return Scene(scene->handle);
    return {};
}

Scene SceneManager::GetSceneByPath(std::string_view path) {
    // Scenes made by CreateScene or known just by a builder have no path, so an empty search must
    // not match them.
    for (auto& scene : State().scenes)
        if (!scene->path.empty() && scene->path == path) return Scene(scene->handle);
    return {};
}

Scene SceneManager::GetSceneByBuildIndex(int buildIndex) {
    // Scenes outside the build list all carry -1, so without this check a search for -1 would
    // return one of them.
    if (buildIndex < 0) return {};
    for (auto& scene : State().scenes)
        if (scene->buildIndex == buildIndex) return Scene(scene->handle);
    return {};
}

Scene SceneManager::CreateScene(std::string name) {
    // Scenes still waiting to load hold their names too. The new scene does not become the active
    // one here.
    for (auto& scene : State().scenes)
        if (scene->name == name) throw System::ArgumentException("A scene named '" + name + "' already exists.");
    SceneData* d = NewScene(std::move(name), "", -1);
    d->isLoaded = true;
    return Scene(d->handle);
}

void SceneManager::MoveGameObjectToScene(const Ref<GameObject>& gameObject, Scene scene) {
    GameObject* go = gameObject.operator->();
    SceneData* d = EngineAccess::FindScene(scene._handle);
    if (!d || !d->isLoaded) throw System::ArgumentException("The scene to move to is not loaded.");
    if (go->transformPtr()->parentPtr()) throw System::ArgumentException("Only a root GameObject can be moved to another scene.");
    // Leaves the object's place among the roots unchanged when it is already there.
    if (go->scene() == scene) return;
    // Unlinking comes first because it finds the old root list through the scene the object still
    // belongs to. RefreshActive comes last, when the new scene is set on the whole subtree.
    EngineAccess::Unlink(go);
    EngineAccess::AddRoot(go, d->handle);
    EngineAccess::SetSceneRecursive(go, d->handle);
    EngineAccess::RefreshActive(go);
}

void SceneManager::LoadScene(std::string_view nameOrPath, LoadSceneMode mode) { QueueLoad(nameOrPath, mode, true); }

void SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
    if (auto path = BuildListName(buildIndex))
        QueueLoad(*path, mode, true);
    else
        LogBadIndex(buildIndex);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view nameOrPath, LoadSceneMode mode) {
    return QueueLoad(nameOrPath, mode, false);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
    if (auto path = BuildListName(buildIndex)) return QueueLoad(*path, mode, false);
    LogBadIndex(buildIndex);
    return nullptr;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene scene) {
    EngineState& s = State();
    SceneData* d = EngineAccess::FindScene(scene._handle);
    if (!d || !d->isLoaded || d->keptAcrossLoads || d->unloading) {
        Debug::LogError("Scene to unload is invalid");
        return nullptr;
    }
    // Scenes already queued for unloading don't count, so requests in a row can't empty the
    // engine. With A and B loaded, unloading A is accepted; asking for B before A is gone counts 1
    // and is refused.
    int remaining = 0;
    for (auto& other : s.scenes)
        if (other->isLoaded && !other->unloading) ++remaining;
    if (remaining <= 1) {
        Debug::LogError("Unloading the last loaded scene '" + d->name + "' is not supported.");
        return nullptr;
    }
    // Turns away a second request for the same scene while this one waits.
    d->unloading = true;
    auto op = std::make_shared<AsyncOperation>(AsyncOperation::Key{}, scene, true);
    op->_readyAfterFrame = s.frameSerial + 1;
    s.sceneOperations.push_back(op);
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(std::string_view nameOrPath) {
    Scene scene = GetSceneByName(nameOrPath);
    if (!scene.IsValid()) scene = GetSceneByPath(nameOrPath);
    return UnloadSceneAsync(scene);
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(int buildIndex) {
    return UnloadSceneAsync(GetSceneByBuildIndex(buildIndex));
}

System::MulticastDelegate<void(Scene, LoadSceneMode)>& SceneManager::sceneLoaded() {
    // Allocated once and not freed, so the event still exists while static objects are destroyed
    // at exit. The two events below do the same.
    static auto* d = new System::MulticastDelegate<void(Scene, LoadSceneMode)>();
    return *d;
}

System::MulticastDelegate<void(Scene)>& SceneManager::sceneUnloaded() {
    static auto* d = new System::MulticastDelegate<void(Scene)>();
    return *d;
}

System::MulticastDelegate<void(Scene, Scene)>& SceneManager::activeSceneChanged() {
    static auto* d = new System::MulticastDelegate<void(Scene, Scene)>();
    return *d;
}

// Runs the due operations in the order they were queued. One that is not due, or a load waiting
// for activation, is stepped over and doesn't hold up those behind it.
void SceneManager::ProcessEndOfFrame() {
    EngineState& s = State();
    auto& ops = s.sceneOperations;
    for (std::size_t i = 0; i < ops.size();) {
        std::shared_ptr<AsyncOperation> op = ops[i];
        if (s.frameSerial < op->_readyAfterFrame) {
            ++i;
            continue;
        }
        if (!op->_isUnload) {
            // A load that is due shows 0.9 even when held back; Complete raises it to 1. Unloads
            // ignore allowSceneActivation.
            op->_progress = std::max(op->_progress, 0.9f);
            if (!op->_allowSceneActivation) {
                ++i;
                continue;
            }
        }
        // Removed before it runs, because the load or unload may queue more operations and
        // reallocate the vector; the local shared_ptr keeps this one alive. The index stays put
        // since the next operation has moved into its slot, and operations added meanwhile are
        // reached in this same pass.
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(i));
        if (op->_isUnload)
            UnloadNow(op->_scene._handle, true);
        else
            LoadNow(op->_scene._handle, op->_mode);
        // Runs even if the scene was already gone and LoadNow or UnloadNow returned early, so
        // waiting coroutines still resume.
        op->Complete();
    }
}

void SceneManager::ResetForTests() {
    EngineState& s = State();
    s.sceneOperations.clear();
    // Callbacks run by destruction may create new objects, so the sweep repeats until nothing is
    // owned. The limit of 8 ends it if scripts keep making more.
    for (int pass = 0; pass < 8; ++pass) {
        std::vector<GameObject*> roots;
        for (auto& scene : s.scenes) roots.insert(roots.end(), scene->roots.begin(), scene->roots.end());
        if (s.keptScene) roots.insert(roots.end(), s.keptScene->roots.begin(), s.keptScene->roots.end());
        for (GameObject* root : roots)
            if (root->IsAlive()) EngineAccess::DestroyGameObject(root);
        std::vector<Object*> rest;
        // Destruction may change s.owned, so the pointers are copied out first. This catches what
        // hangs under no root, such as assets.
        for (auto& [key, owned] : s.owned) rest.push_back(owned.get());
        for (Object* o : rest)
            if (o->IsAlive()) EngineAccess::DestroyNow(o);
        if (s.owned.empty()) break;
    }
    s.pendingDestroys.clear();
    // Cleared again because callbacks in the passes above may have queued new loads.
    s.sceneOperations.clear();
    // Scenes are dropped directly, without sceneUnloaded. nextSceneHandle is not reset here, so a
    // Scene held from before can't match a scene made later.
    s.scenes.clear();
    s.keptScene.reset();
    s.activeScene = 0;
    s.buildingScene = 0;
    s.buildList.clear();
    s.builders.clear();
    sceneLoaded().Clear();
    sceneUnloaded().Clear();
    activeSceneChanged().Clear();
    EngineAccess::CompactAndFree();
    EngineAccess::ClearCallbackLists();
    s.behaviours.clear();
    s.behavioursHaveHoles = false;
    s.startQueue.clear();
}

} // namespace Engine
