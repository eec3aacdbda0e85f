#pragma once
// Scene-object helpers over GameObjects and transforms: re-parenting and resetting, stretching
// a rectangle transform, component look-ups, visibility by scale, the object's path and a
// guarded activation. Main thread only.

#include <string>
#include <type_traits>

#include "engine/ComponentType.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"

namespace ModuleRuntime::Extensions::GameObjectEx {

// Moves every child of `trans` under `targetTrans` in child order, keeping world places; each
// becomes the last child there, so their order holds.
void TransformChildrenTo(const Engine::Ref<Engine::Transform>& trans, const Engine::Ref<Engine::Transform>& targetTrans);

// Pivot (0.5, 0.5), anchors (0, 0) to (1, 1), offsets zero: it fills its parent.
void FullyStretchRect(const Engine::Ref<Engine::RectTransform>& rectTrans);

// Re-parents without keeping the world place (`parent` may be null), then scale one, rotation
// identity and position zero, locally.
void ResetTransform(const Engine::Ref<Engine::Transform>& trans, const Engine::Ref<Engine::Transform>& parent);

Engine::Ref<Engine::Component> GetOrAddComponent(const Engine::Ref<Engine::GameObject>& obj,
                                                 const Engine::ComponentType& type);
template <class T>
    requires std::is_base_of_v<Engine::Component, T>
Engine::Ref<T> GetOrAddComponent(const Engine::Ref<Engine::GameObject>& obj) {
    Engine::GameObject& go = *obj;
    auto found = go.GetComponent<T>();
    if (found == nullptr) return go.AddComponent<T>();
    return found;
}

bool HasComponent(const Engine::Ref<Engine::GameObject>& obj, const Engine::ComponentType& type);
template <class T>
    requires std::is_base_of_v<Engine::Component, T>
bool HasComponent(const Engine::Ref<Engine::GameObject>& obj) {
    return obj->GetComponent<T>() != nullptr;
}

// The first T on the object or its ancestors, nearest first, active or not; null when none.
template <class T>
    requires std::is_base_of_v<Engine::Component, T>
Engine::Ref<T> GetComponentInParentHard(const Engine::Ref<Engine::GameObject>& obj) {
    for (const Engine::Transform* t = obj->transformPtr(); t != nullptr; t = t->parentPtr()) {
        if (auto found = t->GetComponent<T>(); found != nullptr) return found;
    }
    return {};
}

// Local scale (1, 1, 1) when true, (0, 0, 0) when false, whatever it was before.
void SetVisitable(const Engine::Ref<Engine::GameObject>& obj, bool isVisitable);

// The names from the root down, joined with one backslash; the empty text for a null or
// destroyed object.
std::string GetFullPathName(const Engine::Ref<Engine::GameObject>& go);

// Sets the own active flag only when it differs from `v`.
void TrySetActive(const Engine::Ref<Engine::GameObject>& obj, bool v);

} // namespace ModuleRuntime::Extensions::GameObjectEx
