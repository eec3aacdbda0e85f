/*
 * Loads the debug template from Resources, instantiates it and marks the copy to survive scene
 * changes; a missing template is logged and nothing is created.
 */
#include "diagnostics/DebugTool/DebugInitializer.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Resources.h"

namespace ModuleRuntime::DebugTool {

void DebugInitializer::InitializeDebugPrefab() {
    auto prefab = Engine::Resources::Load<Engine::GameObject>("Debug/Debug");
    if (!prefab) {
        Engine::Debug::LogError("Debug prefab not found in Resources folder!");
        return;
    }
    auto instance = Engine::Object::Instantiate(prefab);
    // Gives the copy the template's exact name, whatever instantiation called it.
    instance->SetName(prefab->name());
    Engine::Object::DontDestroyOnLoad(instance);
}

} // namespace ModuleRuntime::DebugTool
