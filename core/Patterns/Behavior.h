#pragma once
// A bean that a bean or an entity keeps under its type.

#include "core/Legacy/BeanFramework/Bean.h"
#include "core/Patterns/IBehavior.h"

namespace ModuleRuntime::Patterns {

class Behavior : public Legacy::BeanFramework::Bean, public virtual IBehavior {
public:
    Behavior() = default;

    // True from construction on.
    bool HasBehavior() const override { return _hasBehavior; }
    void SetHasBehavior(bool value) noexcept { _hasBehavior = value; }

private:
    bool _hasBehavior = true;
};

} // namespace ModuleRuntime::Patterns
