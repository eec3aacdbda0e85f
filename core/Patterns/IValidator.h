/*
 * An interface for objects that can report whether their initialisation holds.
 */
#pragma once

namespace ModuleRuntime::Patterns {

class IValidator {
public:
    virtual ~IValidator() = default;

    virtual bool ValidateInitialization() = 0;
};

} // namespace ModuleRuntime::Patterns
