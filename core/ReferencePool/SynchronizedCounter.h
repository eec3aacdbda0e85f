#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/ReferencePool/ReferencePool.h"
#include "runtime/Exception.h"

namespace ModuleRuntime {

// The shared five counters of one type: what Add, Remove, the shared queue and ended threads
// count (each thread counts its own acquires and releases in its part, and a snapshot sums
// both). Every change happens under the owning collection's queue lock, which serves as the
// counter's lock. Reads need no lock (the values are atomics). Counts wrap around as 32-bit
// integers, as they would in C#.
class ReferencePool::SynchronizedCounter {
public:
    static constexpr int KindCount = 5;
    using Values = std::array<std::int32_t, KindCount>;

    SynchronizedCounter() noexcept { Reset(); }
    SynchronizedCounter(const SynchronizedCounter&) = delete;
    SynchronizedCounter& operator=(const SynchronizedCounter&) = delete;

    // The changes: the caller holds the collection's queue lock.
    void Increase(CounterType type) { Add(type, 1); }
    void Decrease(CounterType type) { Add(type, -1); }
    // Any value, zero and negative ones included.
    void Add(CounterType type, std::int32_t value) { Bump(_counters[Index(type)], value); }
    // Two counters in one step (an acquire counts as using and acquired).
    void Add(CounterType first, std::int32_t firstValue, CounterType second, std::int32_t secondValue) {
        Bump(_counters[Index(first)], firstValue);
        Bump(_counters[Index(second)], secondValue);
    }
    void Reset() noexcept {
        for (auto& c : _counters) c.store(0, std::memory_order_relaxed);
    }

    std::int32_t Get(CounterType type) const { return _counters[Index(type)].load(std::memory_order_relaxed); }
    // All five, indexed by CounterType; taken together when the caller holds the queue lock.
    Values Snapshot() const noexcept {
        Values values;
        for (int i = 0; i < KindCount; ++i) values[i] = _counters[i].load(std::memory_order_relaxed);
        return values;
    }

private:
    static std::size_t Index(CounterType type) {
        auto i = static_cast<std::uint32_t>(type);
        if (i >= KindCount) throw System::KeyNotFoundException();
        return i;
    }
    // A plain load and store: writers are serialised by the queue lock.
    static void Bump(std::atomic<std::int32_t>& counter, std::int32_t value) noexcept {
        auto now = static_cast<std::uint32_t>(counter.load(std::memory_order_relaxed));
        counter.store(static_cast<std::int32_t>(now + static_cast<std::uint32_t>(value)), std::memory_order_relaxed);
    }

    std::array<std::atomic<std::int32_t>, KindCount> _counters;
};

} // namespace ModuleRuntime
