#pragma once
// One engine component per class T, found in the loaded scenes or created on its own
// object that survives scene loads. Main thread only: creating engine objects is. With
// IsVolatile the creation runs under a per-class lock.

#include <mutex>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "runtime/Type.h"

namespace ModuleRuntime {

namespace SingletonDetail {
// The scenes a lookup searches: every loaded scene, then the kept-across-loads scene.
std::vector<Engine::Scene> SearchableScenes();
// Keeps the object across scene loads and remembers the scene it went to, so that a later
// lookup searches it as well.
void KeepAcrossLoads(const Engine::Ref<Engine::GameObject>& gameObject);
} // namespace SingletonDetail

template <class T>
class MonoSingleton : public Engine::MonoBehaviour {
public:
    // The live instance, found or created. Never null.
    static Engine::Ref<T> Instance() {
        State& s = state();
        if (IsLive(s._instance)) return s._instance;
        if (s.IsVolatile) {
            std::lock_guard lock(s._lockHelper);
            return CreateInstanceIfNeeded();
        }
        return CreateInstanceIfNeeded();
    }

    static bool IsInvisible() { return state().IsInvisible; }
    static void SetIsInvisible(bool value) { state().IsInvisible = value; }
    static bool IsVolatile() { return state().IsVolatile; }
    static void SetIsVolatile(bool value) { state().IsVolatile = value; }

    // Forgets the instance (without destroying it) and resets the flags.
    static void ResetForTests() {
        State& s = state();
        std::lock_guard lock(s._lockHelper);
        s._instance.Reset();
        s.IsInvisible = false;
        s.IsVolatile = false;
    }

protected:
    MonoSingleton() = default;
    MonoSingleton(const MonoSingleton& other) = default;

    // The creation hook: an instance placed in a scene survives scene changes too.
    void Awake() override { SingletonDetail::KeepAcrossLoads(this->gameObject()); }

    static Engine::Ref<T> CreateInstanceIfNeeded() {
        State& s = state();
        if (IsLive(s._instance)) return s._instance;
        if (Engine::Ref<T> found = FindInLoadedScenes()) {
            s._instance = found;
            return s._instance;
        }
        auto gameObject = Engine::GameObject::Create();
        // IsInvisible would hide the object from the editor (hide flags 61); this engine
        // has no editor and no hide flags, so the flag changes nothing here.
        s._instance = gameObject->AddComponent<T>();
        SingletonDetail::KeepAcrossLoads(gameObject);
        gameObject->SetName(System::TypeOf<T>().FullName() + " (_Singleton)");
        return s._instance;
    }

private:
    struct State {
        Engine::Ref<T> _instance;
        // Re-entrant: T's own Awake may ask for the instance while it is being made.
        std::recursive_mutex _lockHelper;
        bool IsInvisible = false;
        bool IsVolatile = false;
    };
    static State& state() {
        static State s;
        return s;
    }

    static bool IsLive(const Engine::Ref<T>& instance) {
        return instance && instance->gameObjectPtr() != nullptr && instance->gameObjectPtr()->IsAlive();
    }

    static Engine::Ref<T> FindInLoadedScenes() {
        for (const Engine::Scene& scene : SingletonDetail::SearchableScenes())
            for (const auto& root : scene.GetRootGameObjects())
                if (root)
                    if (Engine::Ref<T> found = root->template GetComponentInChildren<T>(false)) return found;
        return {};
    }
};

} // namespace ModuleRuntime
