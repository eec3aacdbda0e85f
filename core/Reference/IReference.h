#pragma once
// Contract of every poolable object: the reference pool calls Clear as it takes the object
// back, so that it can be handed out again as if new.

namespace ModuleRuntime {

class IReference {
public:
    virtual ~IReference() = default;

    // Back to the empty state.
    virtual void Clear() = 0;
};

} // namespace ModuleRuntime
