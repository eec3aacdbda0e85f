#pragma once
// An entity's timer slots: a list of shared slots that keeps an exact count of the armed
// ones, so that an update with none armed reads no slot. A slot counts for the list it was
// last put in; it stops counting once taken out, replaced or the list is gone. Main thread
// only, as the entity.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Entity/IndexedTimer.h"

namespace ModuleRuntime {

class TimerSlots {
public:
    using Slot = std::shared_ptr<IndexedTimer>;

    // One position of the list: reads as the slot, and putting a slot there counts it in.
    class Reference {
    public:
        Reference(TimerSlots& owner, std::size_t index) noexcept : _owner(owner), _index(index) {}
        Reference(const Reference&) noexcept = default;
        Reference& operator=(Slot slot) {
            _owner.Set(_index, std::move(slot));
            return *this;
        }
        // Puts the slot the other position holds here (both then hold it).
        Reference& operator=(const Reference& other) { return *this = static_cast<const Slot&>(other); }
        operator const Slot&() const noexcept { return _owner._slots[_index]; }
        IndexedTimer* operator->() const noexcept { return _owner._slots[_index].get(); }
        IndexedTimer& operator*() const noexcept { return *_owner._slots[_index]; }
        IndexedTimer* get() const noexcept { return _owner._slots[_index].get(); }
        explicit operator bool() const noexcept { return _owner._slots[_index] != nullptr; }

    private:
        TimerSlots& _owner;
        std::size_t _index;
    };

    TimerSlots() = default;
    TimerSlots(const TimerSlots&) = delete;
    TimerSlots& operator=(const TimerSlots&) = delete;
    ~TimerSlots() { Release(); }

    std::size_t size() const noexcept { return _slots.size(); }
    bool empty() const noexcept { return _slots.empty(); }
    const Slot* data() const noexcept { return _slots.data(); }
    auto begin() const noexcept { return _slots.cbegin(); }
    auto end() const noexcept { return _slots.cend(); }
    const Slot& operator[](std::size_t i) const noexcept { return _slots[i]; }
    Reference operator[](std::size_t i) noexcept { return Reference(*this, i); }

    // Slots armed now.
    int Armed() const noexcept { return _armed; }

    void Set(std::size_t i, Slot slot) {
        if (slot) slot->isActive.CountIn(&_armed);
        Slot old = std::exchange(_slots[i], std::move(slot));
        if (old && !Holds(old.get())) old->isActive.CountIn(nullptr);
    }
    void push_back(Slot slot) {
        if (slot) slot->isActive.CountIn(&_armed);
        _slots.push_back(std::move(slot));
    }
    void reserve(std::size_t n) { _slots.reserve(n); }
    // The slot operations of the objects that own timers (entities, UI views), with their log
    // lines; `owner` names the object in them.
    // Arms slot `index` (the list grows to hold it); a negative index is logged and ignored.
    void Arm(std::string_view owner, float duration, int index, bool isLoop, bool realTime);
    void Protect(int index);
    // The slot, or null with an error line for an index outside the list.
    Slot Get(int index) const;

    // The first idle slot nothing holds, or -1 with an error line.
    int FreeIndex() const;
    // Runs `method` once after `delay` seconds, or every `delay` seconds with `loop`, in a free
    // slot; an exception of `method` is logged. Nothing for a delay not above 0 or no method.
    void ScheduleCall(std::string_view owner, std::function<void()> method, float delay, bool loop);
    // An asynchronous loop holds its (existing) slot while its work runs, so no other call
    // takes it meanwhile: marks slot `index` held by a new loop and gives the loop's id.
    std::uint64_t HoldForLoop(int index);
    // Whether slot `index` is still held by `loop` (not reset, not replaced by a fresh list).
    bool HeldByLoop(int index, std::uint64_t loop) const noexcept {
        const auto at = static_cast<std::size_t>(index);
        return index >= 0 && at < _slots.size() && _slots[at] && _slots[at]->heldBy == loop;
    }

    // Puts the list in place of the present one.
    void Assign(std::vector<Slot> slots) {
        Release();
        _slots = std::move(slots);
        for (auto& slot : _slots)
            if (slot) slot->isActive.CountIn(&_armed);
    }

private:
    bool Holds(const IndexedTimer* slot) const noexcept {
        for (const auto& s : _slots)
            if (s.get() == slot) return true;
        return false;
    }
    void Release() noexcept {
        for (auto& slot : _slots)
            if (slot) slot->isActive.CountIn(nullptr);
        _slots.clear();
        _armed = 0;
    }

    int _armed = 0;  // first: an update reads it and nothing else when it is 0
    std::vector<Slot> _slots;
};

} // namespace ModuleRuntime
