#pragma once

#include "core/ReferencePool/ReferenceStrictCheckType.h"
#include "core/SingleTon/ModuleComponent.h"

namespace ModuleRuntime {

// The reference pool's component in the scene: on its first frame it turns the pool's
// strict checks on or off as `enableStrictCheck` says.
class ReferencePoolComponent : public ModuleComponent {
public:
    ReferencePoolComponent() = default;

    // Set in the scene's data.
    ReferenceStrictCheckType enableStrictCheck = ReferenceStrictCheckType::AlwaysEnable;

    // The pool's flag. Turning it on writes a warning about the cost to the log.
    bool EnableStrictCheck() const;
    void SetEnableStrictCheck(bool value);

protected:
    ReferencePoolComponent(const ReferencePoolComponent& other) = default;
    void Start() override;
};

} // namespace ModuleRuntime
