#pragma once
// Base of the framework's own engine components (the scene, event and reference-pool
// components). Derived classes override Awake, the creation hook, which does nothing here.

#include "engine/Component.h"

namespace ModuleRuntime {

class ModuleComponent : public Engine::MonoBehaviour {
public:
    ModuleComponent() = default;

protected:
    ModuleComponent(const ModuleComponent& other) = default;

    void Awake() override {}
};

} // namespace ModuleRuntime
