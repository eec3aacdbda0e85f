#pragma once

#include "core/Entity/IEntity.h"

namespace ModuleRuntime::Modules {

// Every module interface, the system's and the game's, extends this one. A module is driven
// only through the entity operations.
class IModule : public virtual IEntity {
public:
    ~IModule() override = default;
};

} // namespace ModuleRuntime::Modules
