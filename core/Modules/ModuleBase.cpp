/*
 * Supplies the body that a pure virtual destructor still needs, and registers the two module
 * types' bases.
 */
#include "core/Modules/ModuleBase.h"

#include "runtime/Type.h"

namespace ModuleRuntime::Modules {

ModuleBase::~ModuleBase() = default;

} // namespace ModuleRuntime::Modules

MR_REGISTER_INTERFACE(ModuleRuntime::Modules::IModule, ModuleRuntime::IEntity)
MR_REGISTER_TYPE(ModuleRuntime::Modules::ModuleBase, ModuleRuntime::Entity, ModuleRuntime::Modules::IModule)
