/*
 * An interface for objects that turn one input into one output.
 */
#pragma once

namespace ModuleRuntime::Patterns {

template <class TInput, class TOutput>
class IFactory {
public:
    virtual ~IFactory() = default;

    virtual TOutput Produce(TInput input) = 0;
};

} // namespace ModuleRuntime::Patterns
