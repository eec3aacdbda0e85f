/*
 * Registers the component type and, on Start, connects the scene module to the event module;
 * LoadScene and UnloadScene throw until that has happened.
 */
#include "launcher/Scene/SceneComponent.h"

#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleManager.h"
#include "launcher/Scene/ISceneModule.h"
#include "runtime/Type.h"

MR_REGISTER_TYPE(ModuleRuntime::Scene::SceneComponent, ModuleRuntime::ModuleComponent)

namespace ModuleRuntime::Scene {

void SceneComponent::Start() {
    _sceneModule = Modules::ModuleManager::GetModule<ISceneModule>();
    if (!_sceneModule) return;  // GetModule has logged the missing module
    _sceneModule->SetEnableLoadSceneUpdateEvent(enableLoadSceneUpdateEvent);
    // A null event module makes this call throw, with the flag above already set.
    _sceneModule->SetEventModule(Modules::ModuleManager::GetModule<Event::IEventModule>());
}

} // namespace ModuleRuntime::Scene
