#pragma once
// The component look-ups of GameObjectEx, starting from a component: each works on the
// component's GameObject. Main thread only.

#include <type_traits>

#include "engine/ComponentType.h"
#include "engine/GameObject.h"
#include "engine/HideFlags.h"
#include "extensions/GameObjectEx.h"

namespace ModuleRuntime::Extensions::GameCompontEx {

Engine::Ref<Engine::Component> GetOrAddComponent(const Engine::Ref<Engine::Component>& obj,
                                                 const Engine::ComponentType& type);

template <class T>
    requires std::is_base_of_v<Engine::Component, T>
Engine::Ref<T> GetOrAddComponent(const Engine::Ref<Engine::Component>& obj) {
    return GameObjectEx::GetOrAddComponent<T>(obj->gameObject());
}

// As GetOrAddComponent<T>; a component added here is marked DontSave (not saved with the
// scene nor in a build, kept when unused assets are unloaded). One found is left unchanged.
template <class T>
    requires std::is_base_of_v<Engine::Component, T>
Engine::Ref<T> GetOrAddComponentDontSave(const Engine::Ref<Engine::Component>& obj) {
    auto go = obj->gameObject();
    auto found = go->template GetComponent<T>();
    if (found != nullptr) return found;
    auto added = go->template AddComponent<T>();
    added->SetHideFlags(Engine::HideFlags::DontSave);
    return added;
}

bool HasComponent(const Engine::Ref<Engine::Component>& obj, const Engine::ComponentType& type);

// Asked with the engine's try-get.
template <class T>
    requires std::is_base_of_v<Engine::Component, T>
bool HasComponent(const Engine::Ref<Engine::Component>& obj) {
    Engine::Ref<T> found;
    return obj->TryGetComponent(found);
}

// Starts at the component's own transform.
template <class T>
    requires std::is_base_of_v<Engine::Component, T>
Engine::Ref<T> GetComponentInParentHard(const Engine::Ref<Engine::Component>& obj) {
    return GameObjectEx::GetComponentInParentHard<T>(obj->gameObject());
}

} // namespace ModuleRuntime::Extensions::GameCompontEx
