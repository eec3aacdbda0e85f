/*
 * An interface for objects that take an input and return nothing.
 */
#pragma once

namespace ModuleRuntime::Patterns {

template <class TInput>
class IRecycleStation {
public:
    virtual ~IRecycleStation() = default;

    virtual void Recycle(TInput input) = 0;
};

} // namespace ModuleRuntime::Patterns
