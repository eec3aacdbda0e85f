#pragma once
// Scene-object helpers over the engine's objects.

#include "engine/GameObject.h"
#include "engine/Object.h"

namespace ModuleRuntime::Extensions::EngineExtension {

// Deferred destroy: the object goes at the end of the frame. Null or destroyed: nothing.
template <class T>
void DestroySelf(const Engine::Ref<T>& obj) {
    if (obj == nullptr) return;
    Engine::Object::Destroy(Engine::Ref<Engine::Object>(obj));
}

// True when the object belongs to a loaded scene (whatever its name); false for a template
// asset, which lives in no scene, and for a null or destroyed object.
inline bool InScene(const Engine::Ref<Engine::GameObject>& gameObject) {
    if (gameObject == nullptr) return false;
    return gameObject->scene().IsValid();
}

} // namespace ModuleRuntime::Extensions::EngineExtension
