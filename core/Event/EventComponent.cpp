/*
 * Registers the event component's type, with ModuleComponent as its base.
 */
#include "core/Event/EventComponent.h"

#include "runtime/Type.h"

MR_REGISTER_TYPE(ModuleRuntime::Event::EventComponent, ModuleRuntime::ModuleComponent)
