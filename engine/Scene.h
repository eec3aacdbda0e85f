#pragma once
// Scenes: a build list of scenes by name and index, their content made by builders
// registered under their names (there is no scene file format), loaded and unloaded at once
// or over frames, single or additive.
//
// Timing: LoadScene completes at the end of the current frame (the next frame's end when
// called between frames). LoadSceneAsync and UnloadSceneAsync complete at the end of the
// next frame: the frame after the one that asked, or the next one when asked between frames.
// An async load whose allowSceneActivation is false waits at progress 0.9 and activates at
// the end of the first frame after it is allowed.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"
#include "runtime/Delegate.h"

namespace Engine {

class GameObject;

enum class LoadSceneMode { Single = 0, Additive = 1 };

// A handle to a scene; stays comparable after the scene is gone, but is then invalid.
class Scene {
public:
    Scene() = default;

    int handle() const noexcept { return _handle; }
    bool IsValid() const;
    // Empty for an invalid scene.
    std::string name() const;
    std::string path() const;
    // The position in the build list, or -1.
    int buildIndex() const;
    bool isLoaded() const;
    int rootCount() const;
    std::vector<Ref<GameObject>> GetRootGameObjects() const;

    friend bool operator==(const Scene& a, const Scene& b) noexcept { return a._handle == b._handle; }

private:
    friend class SceneManager;
    friend struct EngineAccess;
    explicit Scene(int handle) : _handle(handle) {}
    int _handle = 0;
};

class AsyncOperation {
public:
    bool isDone() const noexcept { return _isDone; }
    // 0 to 0.9 while loading, 1 when done.
    float progress() const noexcept { return _progress; }
    bool allowSceneActivation() const noexcept { return _allowSceneActivation; }
    void SetAllowSceneActivation(bool value) noexcept { _allowSceneActivation = value; }
    int priority() const noexcept { return _priority; }
    void SetPriority(int value) noexcept { _priority = value; }
    // The scene loaded or unloaded.
    Scene scene() const noexcept { return _scene; }

    // Runs once the operation is done; at once when it already is.
    void AddCompleted(std::function<void(AsyncOperation&)> callback);

    // co_await *operation (or co_await operation on the shared pointer) resumes when done,
    // on the main thread at the end of the frame that completes it.
    bool await_ready() const noexcept { return _isDone; }
    void await_suspend(std::coroutine_handle<> continuation);
    void await_resume() const noexcept {}

    // Internal: the scene system makes operations.
    struct Key {
    private:
        friend class SceneManager;
        Key() = default;
    };
    AsyncOperation(Key, Scene scene, bool isUnload);

private:
    friend class SceneManager;
    void Complete();

    Scene _scene;
    bool _isUnload = false;
    bool _isDone = false;
    bool _allowSceneActivation = true;
    float _progress = 0.0f;
    int _priority = 0;
    LoadSceneMode _mode = LoadSceneMode::Single;
    std::uint64_t _readyAfterFrame = 0;
    std::vector<std::function<void(AsyncOperation&)>> _completed;
    std::vector<std::coroutine_handle<>> _continuations;
};

// Lets co_await take the shared pointer that LoadSceneAsync returns (and keeps it alive).
struct AsyncOperationAwaiter {
    std::shared_ptr<AsyncOperation> operation;
    bool await_ready() const noexcept { return !operation || operation->isDone(); }
    void await_suspend(std::coroutine_handle<> continuation) { operation->await_suspend(continuation); }
    void await_resume() const noexcept {}
};
inline AsyncOperationAwaiter operator co_await(std::shared_ptr<AsyncOperation> operation) noexcept {
    return {std::move(operation)};
}

class SceneManager {
public:
    // The scenes of the build, by path or name ("Assets/Scenes/Main.unity" or "Main"); a
    // scene's name is the file name without its extension, its build index its position.
    static void SetBuildList(std::vector<std::string> scenes);
    // Content for the scene of this name, run when it loads, with the scene as the place new
    // GameObjects go. A scene with a builder may be loaded even when not in the build list.
    static void RegisterSceneBuilder(std::string name, std::function<void(Scene&)> builder);

    static int sceneCount();  // loaded and loading scenes, not the kept-across-loads scene
    static int sceneCountInBuildSettings();
    static Scene GetActiveScene();
    // False (and nothing changes) for an invalid or unloaded scene.
    static bool SetActiveScene(Scene scene);
    static Scene GetSceneAt(int index);  // ArgumentException outside 0..sceneCount-1
    static Scene GetSceneByName(std::string_view name);
    static Scene GetSceneByPath(std::string_view path);
    static Scene GetSceneByBuildIndex(int buildIndex);
    // An empty loaded scene, made now; its name must not be taken.
    static Scene CreateScene(std::string name);
    // Moves a root GameObject (with its hierarchy) into a loaded scene.
    static void MoveGameObjectToScene(const Ref<GameObject>& gameObject, Scene scene);

    // An unknown scene logs an error and loads nothing (the async forms return null).
    static void LoadScene(std::string_view nameOrPath, LoadSceneMode mode = LoadSceneMode::Single);
    static void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view nameOrPath,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Null (with an error logged) for a scene that is not loaded, or the last loaded scene.
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene scene);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view nameOrPath);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(int buildIndex);

    // (scene, mode) after a scene is loaded and its objects are awake.
    static System::MulticastDelegate<void(Scene, LoadSceneMode)>& sceneLoaded();
    // (scene) after its objects are destroyed; the scene is still readable in the call.
    static System::MulticastDelegate<void(Scene)>& sceneUnloaded();
    // (previous, new)
    static System::MulticastDelegate<void(Scene, Scene)>& activeSceneChanged();

    // Internal: the player completes pending loads and unloads at the end of each frame.
    static void ProcessEndOfFrame();
    // Destroys every object of every scene, forgets scenes, build list, builders and events.
    static void ResetForTests();

private:
    static std::shared_ptr<AsyncOperation> QueueLoad(std::string_view nameOrPath, LoadSceneMode mode, bool sync);
};

} // namespace Engine
