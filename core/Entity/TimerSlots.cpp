/*
 * Arms, protects and looks up timer slots by index, and runs delayed calls in them. ScheduleCall
 * takes an idle slot from FreeIndex, arms it through Arm and then stores the callback in it. Of
 * these methods only Arm grows the list, so a call can be scheduled only while the list already
 * holds an idle slot. Arm, Protect and Get log a bad index rather than throw.
 */
#include "core/Entity/TimerSlots.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "core/Log/CommonLog.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime {

using Log::CommonLog;
using System::String;

void TimerSlots::Arm(std::string_view owner, float duration, int index, bool isLoop, bool realTime) {
    if (index < 0) {
        CommonLog::Error(String::Format("timer index {0} is illegal", index));
        return;
    }
    const auto wanted = static_cast<std::size_t>(index);
    if (wanted >= _slots.size()) {
        // At least doubles the list, so that rising indexes do not reallocate each time: with 4
        // slots, index 5 gives 8 and index 9 gives 10.
        const std::size_t size = std::max(_slots.size() * 2, wanted + 1);
        _slots.reserve(size);
        while (_slots.size() < size) push_back(std::make_shared<IndexedTimer>());
    }
    // A list put in by Assign may have null entries; Set fills this one and counts it in.
    if (!_slots[wanted]) Set(wanted, std::make_shared<IndexedTimer>());
    IndexedTimer& slot = *_slots[wanted];
    if (slot.isProtected)
        CommonLog::Error(String::Format(
            "{0}'s timer index {1} is protected, set it again will cause unexpected behavior", std::string(owner), index));
    slot.useRealTime = realTime;
    slot.On(duration, isLoop);
}

void TimerSlots::Protect(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < _slots.size() && _slots[index]) {
        _slots[index]->isProtected = true;
        return;
    }
    CommonLog::Error(String::Format("timer index {0} is illegal to protect", index));
}

int TimerSlots::FreeIndex() const {
    for (std::size_t i = 0; i < _slots.size(); ++i)
        if (_slots[i] && !_slots[i]->isActive && _slots[i]->heldBy == 0) return static_cast<int>(i);
    CommonLog::Error("No available timer index found");
    return -1;
}

void TimerSlots::ScheduleCall(std::string_view owner, std::function<void()> method, float delay, bool loop) {
    // Written as a negation so that a NaN delay is refused too.
    if (!(delay > 0) || !method) return;
    const int index = FreeIndex();
    if (index == -1) return;
    Arm(owner, delay, index, loop, false);
    _slots[static_cast<std::size_t>(index)]->action = [method = std::move(method), loop] {
        try {
            method();
        } catch (...) {
            CommonLog::Error(String::Format(loop ? "ExecuteDelayLoop error: {0}" : "ExecuteDelay error: {0}",
                                            System::ExceptionText(std::current_exception())));
        }
    };
}

TimerSlots::Slot TimerSlots::Get(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < _slots.size()) return _slots[index];
    CommonLog::Error(String::Format("get timer index {0} is illegal", index));
    return nullptr;
}

// The index must be inside the list and its slot not null; neither is tested here.
std::uint64_t TimerSlots::HoldForLoop(int index) {
    static std::atomic<std::uint64_t> nextLoop{0};
    // Ids start at 1, because a heldBy of 0 marks a slot that nothing holds.
    const std::uint64_t loop = nextLoop.fetch_add(1, std::memory_order_relaxed) + 1;
    _slots[static_cast<std::size_t>(index)]->heldBy = loop;
    return loop;
}

} // namespace ModuleRuntime
