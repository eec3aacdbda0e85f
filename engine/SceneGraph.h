#pragma once
// Internal to the engine library: the state of objects, scenes, the frame and the clock,
// and the steps of the object lifecycle shared by its source files.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Transform.h"

namespace Engine {

struct SceneData {
    int handle = 0;
    std::string name;
    std::string path;
    int buildIndex = -1;
    bool isLoaded = false;
    bool building = false;   // its builder runs: objects wait for Awake until it ends
    bool unloading = false;  // an unload is queued
    bool keptAcrossLoads = false;
    std::vector<GameObject*> roots;
};

struct BuildEntry {
    std::string path;
    std::string name;
};

struct PendingDestroy {
    std::shared_ptr<const Detail::Life> life;
    Object* object;
    double dueTime;  // scaled time; -infinity for the end of this frame
};

struct Time::State {
    double deltaTime = 0;
    double unscaledDeltaTime = 0;
    double time = 0;
    double unscaledTime = 0;
    double realtimeSinceStartup = 0;
    std::int64_t frameCount = 0;
    double timeScale = 1;
    double fixedDeltaTime = 0.02;
    double fixedTime = 0;
    double fixedUnscaledTime = 0;
    double fixedUnscaledDeltaTime = 0.02;
    double maximumDeltaTime = 1.0 / 3.0;
    bool inFixedTimeStep = false;
};

// The scripts one per-frame callback reaches (started, enabled and active, not being
// destroyed, and of a type that overrides it), in registration order, so a pass walks
// contiguous pointers and reads nothing else of a script before calling it.
struct CallbackList {
    struct Entry {
        MonoBehaviour* script;  // null: left during a pass, removed afterwards
        std::uint64_t serial;
    };
    std::vector<Entry> entries;  // by serial
    // Joined outside a pass; merged in before the next pass. An entry whose script has left
    // again (its bit cleared) is dropped then.
    std::vector<Entry> pending;
    std::size_t cursor = 0;  // the entry being called while running
    bool running = false;
    bool holes = false;
};

struct EngineState {
    // Objects: GameObjects and assets are owned here, components by their GameObject.
    std::unordered_map<const Object*, std::unique_ptr<Object>> owned;
    // Destroyed objects wait here until the end of the frame, so raw pointers held by a
    // running callback stay readable.
    std::vector<std::unique_ptr<Object>> graveyard;
    std::vector<PendingDestroy> pendingDestroys;

    // Script components in creation order; a destroyed one leaves a null until compaction.
    std::vector<MonoBehaviour*> behaviours;
    bool behavioursHaveHoles = false;
    std::vector<MonoBehaviour*> startQueue;
    std::uint64_t nextScriptSerial = 0;
    // FixedUpdate, Update, LateUpdate (the bits of Detail::ScriptCallbacks, in order).
    CallbackList callbackLists[3];

    // Scenes, in load order (loading ones included), and the kept-across-loads scene.
    std::vector<std::unique_ptr<SceneData>> scenes;
    std::unique_ptr<SceneData> keptScene;
    int activeScene = 0;
    int nextSceneHandle = 1;
    int buildingScene = 0;
    std::vector<BuildEntry> buildList;
    std::unordered_map<std::string, std::function<void(Scene&)>> builders;
    std::vector<std::shared_ptr<AsyncOperation>> sceneOperations;

    // Frames.
    bool inFrame = false;
    std::uint64_t frameSerial = 0;  // frames started
};

EngineState& State();

// The lifecycle steps; a friend of the object classes.
struct EngineAccess {
    // Callbacks, each guarded: an exception is logged.
    static void CallAwake(MonoBehaviour* b);
    static void CallOnEnable(MonoBehaviour* b);
    static void CallOnDisable(MonoBehaviour* b);
    static void CallOnDestroy(MonoBehaviour* b);
    static void CallStart(MonoBehaviour* b);
    static void CallUpdate(MonoBehaviour* b);
    static void CallLateUpdate(MonoBehaviour* b);
    static void CallFixedUpdate(MonoBehaviour* b);
    static void CallFocus(MonoBehaviour* b, bool value);
    static void CallPause(MonoBehaviour* b, bool value);
    static void CallQuit(MonoBehaviour* b);
    static void CallParentChanged(MonoBehaviour* b);
    static void CallChildrenChanged(MonoBehaviour* b);
    // The hierarchy notices of a SetParent: parent changed to the moved object and its
    // descendants, children changed to the old and the new parent's object. Only scripts of
    // objects active in the hierarchy hear them.
    static void NotifyParentChanged(Transform* moved, Transform* oldParent, Transform* newParent);

    // Would a callback of this frame reach it (alive, enabled and active, not being destroyed)?
    static bool Runnable(const MonoBehaviour* b) noexcept {
        return b && b->_enableCalled && !b->_destroyRequested && !b->_destroying;
    }
    static bool Started(const MonoBehaviour* b) noexcept { return b->_started; }
    static std::uint8_t ListedIn(const MonoBehaviour* b) noexcept { return b->_listed; }
    // The per-frame passes (Player.cpp).
    static void RunStarts();
    static void RunFixedUpdates();
    static void RunUpdates();
    static void RunLateUpdates();

    // Recomputes activeInHierarchy of `go` and its subtree after a change of its own flag, its
    // parent or its scene, with Awake/OnEnable or OnDisable for what changed.
    static void RefreshActive(GameObject* go);
    static void ActivateBehaviour(MonoBehaviour* b);
    static void DeactivateBehaviour(MonoBehaviour* b);
    static void QueueStart(MonoBehaviour* b);
    static void RegisterBehaviour(MonoBehaviour* b);
    static void UnregisterBehaviour(MonoBehaviour* b);
    // Puts the script into (or takes it out of) the callback lists after any change of what
    // Runnable and Started read, or of its registration. Player.cpp.
    static void SyncCallbacks(MonoBehaviour* b);
    // Merges the joins and drops the holes of every list; before scripts are freed.
    static void TidyCallbackLists();
    static void ClearCallbackLists();

    // Destruction.
    static void DestroyNow(Object* obj);
    static void RequestDestroy(Object* obj, float delay);
    static void ProcessDestroys(bool all);
    static void CompactAndFree();

    // Hierarchy and scenes.
    static void CollectSubtree(GameObject* go, std::vector<GameObject*>& out);
    static void SetSceneRecursive(GameObject* go, int handle);
    static void Unlink(GameObject* go);  // from its parent's children or its scene's roots
    static void AddRoot(GameObject* go, int handle);
    static bool SceneRunsObjects(int handle);
    static SceneData* FindScene(int handle);
    static int TargetSceneForNewObjects();
    static int KeptSceneHandle();
    static void DestroyGameObject(GameObject* go);
    static void DestroyComponent(Component* c);
    // Instantiate's steps.
    static std::unique_ptr<GameObject> MakeGameObject(std::string name) {
        return std::make_unique<GameObject>(GameObject::Key{}, std::move(name));
    }
    static void CopyGameObjectState(const GameObject& from, GameObject& to);
    static std::unique_ptr<Component> CloneComponent(const Component& c);
    static void AddClonedComponent(GameObject& go, std::unique_ptr<Component> c, bool isTransform);
    static void LinkChild(Transform& parent, Transform& child);  // appends, no scene or activity change
    static void CallRemap(Component* c, const CloneMap& map);
    static Scene MakeScene(int handle) { return Scene(handle); }
    static Transform* FindPath(const Transform* from, std::string_view path);
    static bool IsTemplateRoot(const GameObject* go) { return go->_sceneHandle == 0; }
};

} // namespace Engine
