#pragma once
// The scene module's component in the first scene: when it starts it hands the module table's
// scene module its update-event flag and the module table's event module.

#include <memory>

#include "core/SingleTon/ModuleComponent.h"

namespace ModuleRuntime::Scene {

class ISceneModule;

class SceneComponent : public ModuleComponent {
public:
    SceneComponent() = default;

    // Set in the editor; copied to the module when the component starts.
    bool enableLoadSceneUpdateEvent = true;

    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<SceneComponent>(*this); }

protected:
    void Start() override;

private:
    std::shared_ptr<ISceneModule> _sceneModule;
};

} // namespace ModuleRuntime::Scene
