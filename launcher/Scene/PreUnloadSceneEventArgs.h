#pragma once

#include <memory>

#include "core/Event/BaseEventArgs.h"
#include "engine/Scene.h"

namespace ModuleRuntime::Scene {

// Fired by the scene module before it unloads a scene; parts that keep per-scene state
// drop it here. Its subscriptions survive scene changes (Persistent).
class PreUnloadSceneEventArgs : public Event::BaseEventArgs<PreUnloadSceneEventArgs> {
public:
    // The scene about to be unloaded.
    Engine::Scene Scene() const noexcept { return _scene; }

    Event::AdditionalEventMode AdditionalEventMode() const override { return Event::AdditionalEventMode::Persistent; }
    // Back in the pool it names no scene, so a handler that kept it holds no stale scene.
    void Clear() override { _scene = Engine::Scene(); }

    // One from the reference pool, holding the scene.
    static std::shared_ptr<PreUnloadSceneEventArgs> Create(Engine::Scene scene);

private:
    Engine::Scene _scene;
};

} // namespace ModuleRuntime::Scene
