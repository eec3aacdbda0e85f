#pragma once

#include "engine/Component.h"

namespace ModuleRuntime::Modules {

// A plain engine component type of the module layer; it has no fields and no behaviour.
class ModuleComponent : public Engine::MonoBehaviour {
public:
    ModuleComponent() = default;
};

} // namespace ModuleRuntime::Modules
