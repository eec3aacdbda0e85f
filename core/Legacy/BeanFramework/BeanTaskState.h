#pragma once
// One timer slot of a bean, advanced by the bean's own update.

#include <string>

namespace ModuleRuntime::Legacy::BeanFramework {

class BeanTaskState {
public:
    bool isActive = false;
    float timer = 0;     // seconds counted since the slot was armed
    float duration = 0;  // seconds after which the slot finishes
    bool isLoop = false;
    bool useRealTime = false;  // counts unscaled time
    bool isProtected = false;
    std::string protectInfo;

    // Arms the slot from 0. A negative duration (or NaN) counts as 0; exactly 0 warns.
    void On(float duration, bool isLoop);
    void Off();
    // Idle, unprotected and empty; useRealTime and protectInfo stay.
    void Clear();
};

} // namespace ModuleRuntime::Legacy::BeanFramework
