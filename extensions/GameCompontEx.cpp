/*
 * Untyped look-ups that begin at a component: both step to its GameObject and hand the question
 * on, so `obj` must refer to a component.
 */
#include "extensions/GameCompontEx.h"

#include "extensions/EngineExtension.h"

namespace ModuleRuntime::Extensions::GameCompontEx {

Engine::Ref<Engine::Component> GetOrAddComponent(const Engine::Ref<Engine::Component>& obj,
                                                 const Engine::ComponentType& type) {
    // Calls the same helper as GameObjectEx's untyped form.
    return EngineExtension::GetOrAddComponent(obj->gameObject(), type);
}

bool HasComponent(const Engine::Ref<Engine::Component>& obj, const Engine::ComponentType& type) {
    return GameObjectEx::HasComponent(obj->gameObject(), type);
}

} // namespace ModuleRuntime::Extensions::GameCompontEx
