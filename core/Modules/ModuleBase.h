#pragma once

#include "core/Entity/Entity.h"
#include "core/Modules/IModule.h"

namespace ModuleRuntime::Modules {

// Base of every module implementation: an entity, so a module's children (entity trees,
// panels, entity singletons) are driven through it. Abstract, as nothing is a bare module.
class ModuleBase : public Entity, public virtual IModule {
public:
    ~ModuleBase() override = 0;

protected:
    ModuleBase() = default;
};

} // namespace ModuleRuntime::Modules
