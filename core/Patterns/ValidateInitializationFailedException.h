#pragma once

#include <string>

#include "runtime/Exception.h"

namespace ModuleRuntime::Patterns {

// Offered to game code for a failed initialisation check; the framework never raises it.
class ValidateInitializationFailedException : public System::Exception {
public:
    ValidateInitializationFailedException()
        : System::Exception(
              "Exception of type 'ModuleRuntime.Patterns.ValidateInitializationFailedException' was thrown.") {}
};

} // namespace ModuleRuntime::Patterns
