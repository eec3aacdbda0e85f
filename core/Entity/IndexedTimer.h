#pragma once
// One timer slot of an entity, advanced by the entity's own update.

#include <functional>

namespace ModuleRuntime {

class IndexedTimer {
public:
    bool isActive = false;
    float timer = 0;      // seconds counted since the slot was armed
    float duration = 0;   // seconds after which the slot finishes
    bool isLoop = false;
    bool useRealTime = false;
    bool isProtected = false;
    std::function<void()> action;  // called each time the slot finishes

    // Arms the slot; a negative duration counts as 0. useRealTime, isProtected and action
    // are kept.
    void On(float duration, bool isLoop);
    void Off();
    void Clear();
};

} // namespace ModuleRuntime
