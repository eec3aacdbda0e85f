#pragma once
// One timer slot of an entity, advanced by the entity's own update.

#include <cstdint>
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
    // The asynchronous loop that owns the slot for its whole life, its work included (0 for
    // none): such a slot is never offered as available.
    std::uint64_t heldBy = 0;

    // Arms the slot; a negative duration counts as 0. useRealTime, isProtected, action and
    // heldBy are kept.
    void On(float duration, bool isLoop);
    void Off();
    void Clear();
};

} // namespace ModuleRuntime
