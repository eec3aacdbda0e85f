/*
 * Remembers one scene outside the scene manager's list and adds it to singleton lookups.
 * KeepAcrossLoads records it; SearchableScenes reads it under the same lock. Until an object has
 * been kept, lookups cover the manager's loaded scenes alone.
 */
#include "core/SingleTon/MonoSingleton.h"

#include <mutex>

#include "engine/Scene.h"

namespace ModuleRuntime::SingletonDetail {

namespace {
struct KeptScene {
    std::mutex lock;
    Engine::Scene scene;
};
KeptScene& keptScene() {
    static KeptScene k;
    return k;
}
} // namespace

std::vector<Engine::Scene> SearchableScenes() {
    std::vector<Engine::Scene> scenes;
    int count = Engine::SceneManager::sceneCount();
    for (int i = 0; i < count; ++i) {
        Engine::Scene scene = Engine::SceneManager::GetSceneAt(i);
        if (scene.isLoaded()) scenes.push_back(scene);
    }
    Engine::Scene kept;
    {
        auto& k = keptScene();
        std::lock_guard lock(k.lock);
        kept = k.scene;
    }
    // An invalid or unloaded kept scene is skipped, and the comparison below stops it appearing
    // twice.
    if (kept.IsValid() && kept.isLoaded()) {
        bool listed = false;
        for (const auto& s : scenes) listed = listed || s == kept;
        if (!listed) scenes.push_back(kept);
    }
    return scenes;
}

void KeepAcrossLoads(const Engine::Ref<Engine::GameObject>& gameObject) {
    if (!gameObject) return;
    Engine::Object::DontDestroyOnLoad(Engine::Ref<Engine::Object>(gameObject.Get()));
    // Read after DontDestroyOnLoad, because that call decides which scene the object ends up in.
    Engine::Scene scene = gameObject->scene();
    // Only the kept scene survives a single load; any other scene is listed by the manager.
    bool inManagerList = false;
    int count = Engine::SceneManager::sceneCount();
    for (int i = 0; i < count && !inManagerList; ++i) inManagerList = Engine::SceneManager::GetSceneAt(i) == scene;
    if (scene.IsValid() && !inManagerList) {
        auto& k = keptScene();
        std::lock_guard lock(k.lock);
        k.scene = scene;
    }
}

} // namespace ModuleRuntime::SingletonDetail
