#pragma once
// One timer slot of an entity, advanced by the entity's own update.

#include <cstdint>
#include <functional>

namespace ModuleRuntime {

class TimerSlots;

// A slot's armed flag. It reads and assigns as a bool; while the slot belongs to an entity's
// slots, each change also moves that entity's count of armed slots, so an entity with none
// armed skips its slots without reading them.
class ArmedFlag {
public:
    ArmedFlag() noexcept = default;
    ArmedFlag(bool value) noexcept : _bits(value ? 1u : 0u) {}
    // A copy belongs to no entity.
    ArmedFlag(const ArmedFlag& other) noexcept : _bits(other._bits & 1u) {}
    ArmedFlag& operator=(const ArmedFlag& other) noexcept { return *this = static_cast<bool>(other); }
    ArmedFlag& operator=(bool value) noexcept {
        if (value != static_cast<bool>(*this)) {
            if (int* count = Count()) *count += value ? 1 : -1;
            _bits ^= 1u;
        }
        return *this;
    }
    ~ArmedFlag() {
        if (int* count = Count(); count != nullptr && *this) --*count;
    }
    operator bool() const noexcept { return (_bits & 1u) != 0; }

private:
    friend class TimerSlots;
    int* Count() const noexcept { return reinterpret_cast<int*>(_bits & ~std::uintptr_t{1}); }
    void CountIn(int* count) noexcept {
        const bool value = *this;
        if (int* old = Count(); old != nullptr && value) --*old;
        _bits = reinterpret_cast<std::uintptr_t>(count) | (value ? 1u : 0u);
        if (count != nullptr && value) ++*count;
    }

    // The owning entity's count of armed slots (an int, so its low bit is free) and the value
    // in that bit: the slot stays as small as a plain bool and a pointer would make it.
    std::uintptr_t _bits = 0;
};

class IndexedTimer {
public:
    ArmedFlag isActive = false;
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
