#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "core/ReferencePool/SpinLock.h"

#include "core/ReferencePool/ReferencePool.h"
#include "runtime/Exception.h"

namespace ModuleRuntime {

// The five counters of one type, each change under the counter's own lock. Counts wrap
// around as 32-bit integers, as they would in C#.
class ReferencePool::SynchronizedCounter {
public:
    static constexpr int KindCount = 5;
    using Values = std::array<std::int32_t, KindCount>;

    SynchronizedCounter() noexcept { _counters.fill(0); }
    SynchronizedCounter(const SynchronizedCounter&) = delete;
    SynchronizedCounter& operator=(const SynchronizedCounter&) = delete;

    void Increase(CounterType type) { Add(type, 1); }
    void Decrease(CounterType type) { Add(type, -1); }
    // Any value, zero and negative ones included.
    void Add(CounterType type, std::int32_t value) {
        std::lock_guard guard(_syncRoot);
        Bump(_counters[Index(type)], value);
    }
    // Two counters in one step (an acquire counts as using and acquired).
    void Add(CounterType first, std::int32_t firstValue, CounterType second, std::int32_t secondValue) {
        std::lock_guard guard(_syncRoot);
        Bump(_counters[Index(first)], firstValue);
        Bump(_counters[Index(second)], secondValue);
    }

    std::int32_t Get(CounterType type) const {
        std::lock_guard guard(_syncRoot);
        return _counters[Index(type)];
    }
    // All five, taken together, indexed by CounterType.
    Values Snapshot() const {
        std::lock_guard guard(_syncRoot);
        return _counters;
    }

private:
    static std::size_t Index(CounterType type) {
        auto i = static_cast<std::uint32_t>(type);
        if (i >= KindCount) throw System::KeyNotFoundException();
        return i;
    }
    static void Bump(std::int32_t& counter, std::int32_t value) noexcept {
        counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + static_cast<std::uint32_t>(value));
    }

    Values _counters;
    mutable Detail::SpinLock _syncRoot;
};

} // namespace ModuleRuntime
