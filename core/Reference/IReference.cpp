/*
 * Registers the poolable object contract as an interface without bases.
 */
#include "core/Reference/IReference.h"

#include "runtime/Type.h"

MR_REGISTER_INTERFACE(ModuleRuntime::IReference)
