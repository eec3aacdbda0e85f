/*
 * Passes the engine's callbacks on to the module manager once the start switch is set. The two
 * frame callbacks hand over scaled and unscaled time, the fixed step none.
 */
#include "core/Root/RootComponent.h"

#include "core/Modules/ModuleManager.h"
#include "engine/Time.h"

namespace ModuleRuntime::Root {

using Modules::ModuleManager;

void RootComponent::Update() {
    if (_canStartUpdate) ModuleManager::Update(Engine::Time::deltaTime(), Engine::Time::unscaledDeltaTime());
}

void RootComponent::LateUpdate() {
    if (_canStartUpdate) ModuleManager::LateUpdate(Engine::Time::deltaTime(), Engine::Time::unscaledDeltaTime());
}

void RootComponent::FixedUpdate() {
    if (_canStartUpdate) ModuleManager::FixedUpdate();
}

} // namespace ModuleRuntime::Root
