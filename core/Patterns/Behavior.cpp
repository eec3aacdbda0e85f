/*
 * Registers the interface and its implementing class with the runtime type system, naming their
 * bases.
 */
#include "core/Patterns/Behavior.h"

MR_REGISTER_INTERFACE(ModuleRuntime::Patterns::IBehavior, ModuleRuntime::Legacy::BeanFramework::IBean)
MR_REGISTER_TYPE(ModuleRuntime::Patterns::Behavior, ModuleRuntime::Legacy::BeanFramework::Bean,
                 ModuleRuntime::Patterns::IBehavior)
