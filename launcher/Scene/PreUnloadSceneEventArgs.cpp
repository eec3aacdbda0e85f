/*
 * Registers the pre-unload event's type and builds its instances from the reference pool,
 * overwriting the scene on each acquired object before it is handed out.
 */
#include "launcher/Scene/PreUnloadSceneEventArgs.h"

#include "runtime/Type.h"

MR_REGISTER_TYPE(ModuleRuntime::Scene::PreUnloadSceneEventArgs, ModuleRuntime::Event::BaseEventArgs<>)

namespace ModuleRuntime::Scene {

std::shared_ptr<PreUnloadSceneEventArgs> PreUnloadSceneEventArgs::Create(Engine::Scene scene) {
    std::shared_ptr<PreUnloadSceneEventArgs> e = ReferencePool::Acquire<PreUnloadSceneEventArgs>();
    e->_scene = scene;
    return e;
}

} // namespace ModuleRuntime::Scene
