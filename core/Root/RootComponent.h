#pragma once

#include "engine/Component.h"

namespace ModuleRuntime::Root {

// The engine component through which the frame, late-frame and physics-step callbacks reach
// the module manager. It drives nothing until the game code calls StartModuleUpdate, once
// the module table stands. It lives in a scene of the content; the system never creates it.
class RootComponent : public Engine::MonoBehaviour {
public:
    RootComponent() = default;
    // A clone starts idle, as the switch is not part of the component's saved data.
    RootComponent(const RootComponent& other) : Engine::MonoBehaviour(other) {}

    void StartModuleUpdate() { _canStartUpdate = true; }

protected:
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

private:
    bool _canStartUpdate = false;
};

} // namespace ModuleRuntime::Root
