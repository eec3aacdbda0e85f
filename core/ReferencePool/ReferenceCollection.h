#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "core/ReferencePool/AsymmetricFence.h"
#include "core/ReferencePool/IdleReferenceQueue.h"
#include "core/ReferencePool/ReferencePool.h"
#include "core/ReferencePool/SpinLock.h"
#include "core/ReferencePool/SynchronizedCounter.h"

namespace ModuleRuntime {

// The idle objects and the counters of one concrete type.
//
// Each thread that uses the type has a part of its own in front of the shared queue: a small
// first-in-first-out ring of idle objects and its own counters (its using count is its
// acquires less its releases), touched by that thread alone, so a steady acquire and release
// cycle takes no lock and no atomic read-modify-write.
// The shared queue (under the collection's lock) holds what Add made, what a full ring spills
// and what an exiting thread leaves behind; an acquire takes from it first while it holds
// anything, as its objects are the older ones. A snapshot sums the shared counters and every
// thread's part, so the counts are exact whenever no operation is under way.
//
// Remove, RemoveAll and ClearAll reach every thread's ring: under the collection's lock they
// raise the drain flag, pass a process-wide barrier and wait until each owner is out of its
// ring (the owner marks a ring operation with two plain stores and reads the flag between
// them), then take the objects themselves. The owner's side has no atomic read-modify-write
// and no fence instruction; the barrier's cost falls on the rare remover.
//
// A collection is made once per type and never freed, so a pointer to it stays valid on every
// thread without a reference count. ClearAll "forgets" a collection by emptying it and every
// ring, zeroing its counters, dropping its remembered factory and taking it off the pool's
// list; it also starts a new generation, and a thread's part from an older one counts nothing
// and starts again at that thread's next use of the type. An operation that finds the
// collection off the list is retried once the pool has listed it again. Objects are made and
// destroyed outside every lock, so a constructor or destructor may use the pool itself.
class ReferencePool::ReferenceCollection {
public:
    // One thread's share of the collection; only that thread changes it. The atomics let a
    // snapshot and a double-release check on another thread read it.
    struct ThreadPart {
        static constexpr std::uint32_t Capacity = 32;  // a power of two

        explicit ThreadPart(ReferenceCollection& owner) noexcept;

        ReferenceCollection* collection;
        std::atomic<std::uint64_t> generation;
        std::uint32_t head = 0;
        std::uint32_t count = 0;
        std::atomic<std::int32_t> idle{0};  // count, for other threads
        std::atomic<bool> busy{false};      // the owner is inside a ring operation
        std::atomic<std::int32_t> counters[SynchronizedCounter::KindCount] = {};
        std::shared_ptr<IReference> ring[Capacity];
        std::atomic<const IReference*> members[Capacity] = {};

        // A part's using count is its acquires less its releases, so neither bumps it.
        std::int32_t Value(int kind) const noexcept {
            auto at = [this](CounterType type) {
                return static_cast<std::uint32_t>(counters[static_cast<std::size_t>(type)].load(std::memory_order_relaxed));
            };
            if (kind == static_cast<int>(CounterType::UsingReferenceCount))
                return static_cast<std::int32_t>(at(CounterType::AcquireReferenceCount) -
                                                 at(CounterType::ReleaseReferenceCount));
            return static_cast<std::int32_t>(at(static_cast<CounterType>(kind)));
        }
        void Bump(CounterType type, std::int32_t value) noexcept {
            auto& c = counters[static_cast<std::size_t>(type)];
            c.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.load(std::memory_order_relaxed)) +
                                              static_cast<std::uint32_t>(value)),
                    std::memory_order_relaxed);
        }
        void Push(std::shared_ptr<IReference>&& reference) noexcept {
            std::uint32_t at = (head + count) & (Capacity - 1);
            members[at].store(reference.get(), std::memory_order_relaxed);
            ring[at] = std::move(reference);
            idle.store(static_cast<std::int32_t>(++count), std::memory_order_relaxed);
        }
        std::shared_ptr<IReference> Pop() noexcept {
            members[head].store(nullptr, std::memory_order_relaxed);
            std::shared_ptr<IReference> reference = std::move(ring[head]);
            head = (head + 1) & (Capacity - 1);
            idle.store(static_cast<std::int32_t>(--count), std::memory_order_relaxed);
            return reference;
        }
        bool Holds(const IReference* reference) const noexcept {
            for (const auto& m : members)
                if (m.load(std::memory_order_relaxed) == reference) return true;
            return false;
        }
    };

    ReferenceCollection(const std::type_info& type, const System::Type* referenceType, Factory factory,
                        std::uint32_t id) noexcept;
    ReferenceCollection(const ReferenceCollection&) = delete;
    ReferenceCollection& operator=(const ReferenceCollection&) = delete;

    const System::Type* ReferenceType() const noexcept { return _referenceType; }
    const std::type_info& TypeInfo() const noexcept { return *_type; }

    int UnusedReferenceCount() const;
    // The idle count and the five counters from one moment.
    ReferencePoolInfo Info() const;

    // Whether the part may take the fast path: listed, and of the current generation.
    bool IsCurrent(const ThreadPart& part) const noexcept {
        return _listed.load(std::memory_order_relaxed) &&
               part.generation.load(std::memory_order_relaxed) == _generation.load(std::memory_order_relaxed);
    }
    bool SharedQueueHoldsAny() const noexcept { return _sharedCount.load(std::memory_order_relaxed) != 0; }

    ThreadPart* NewPart();
    // Brings an outdated part to the current generation; its dropped objects go to `dropped`.
    void Refresh(ThreadPart& part, std::vector<std::shared_ptr<IReference>>& dropped);
    // A thread is ending: its counts join the shared ones, its objects the shared queue.
    void Retire(ThreadPart* part, std::vector<std::shared_ptr<IReference>>& dropped);

    // The oldest object of the shared queue, or null.
    std::shared_ptr<IReference> TakeShared();

    // The owner's own ring: the oldest object in it, or null; and queueing one at its end.
    std::shared_ptr<IReference> TakeOwn(ThreadPart& part) {
        for (;;) {
            if (EnterRing(part)) [[likely]] {
                std::shared_ptr<IReference> reference;
                if (part.count > 0) reference = part.Pop();
                LeaveRing(part);
                return reference;
            }
            WaitForDrain();
        }
    }
    void PutOwn(ThreadPart& part, std::shared_ptr<IReference>&& reference) {
        for (;;) {
            if (!EnterRing(part)) [[unlikely]] {
                WaitForDrain();
                continue;
            }
            if (part.count == ThreadPart::Capacity) [[unlikely]] {
                LeaveRing(part);
                Spill(part);
                continue;
            }
            part.Push(std::move(reference));
            LeaveRing(part);
            return;
        }
    }
    // Whether the object is idle anywhere: the shared queue or another thread's part.
    bool HoldsElsewhere(const ThreadPart& own, const IReference* reference) const;

    // Without a part (a thread past its end): the shared queue and counters alone, as before.
    bool Acquire(std::shared_ptr<IReference>& taken);
    // `factory` null: the collection's own factory, else the type's parameterless one.
    std::shared_ptr<IReference> Create(Factory factory);

    enum class ReleaseResult { Queued, AlreadyIdle, NotListed };
    ReleaseResult Release(std::shared_ptr<IReference>& reference);

    // `own`: the calling thread's part, whose objects first join the shared queue so that the
    // oldest-first order holds. Each is false when not listed.
    bool Add(std::vector<std::shared_ptr<IReference>>& made, int count, ThreadPart* own);
    // Move the dropped objects to `dropped`, for the caller to destroy outside its locks.
    bool Remove(int count, std::vector<std::shared_ptr<IReference>>& dropped, ThreadPart* own);
    bool RemoveAll(std::vector<std::shared_ptr<IReference>>& dropped, ThreadPart* own);

    // Called under the pool's map lock only.
    bool Listed() const;
    void SetListed();
    void Forget(std::vector<std::shared_ptr<IReference>>& dropped);

    const std::uint32_t id;  // dense, for the threads' part tables

private:
    // False while a remover drains the rings; the owner then waits for it and tries again.
    bool EnterRing(ThreadPart& part) noexcept {
        part.busy.store(true, std::memory_order_relaxed);
        Detail::LightFence();  // the store before the load, paired with the remover's HeavyFence
        if (!_draining.load(std::memory_order_acquire)) [[likely]]
            return true;
        part.busy.store(false, std::memory_order_release);
        return false;
    }
    static void LeaveRing(ThreadPart& part) noexcept { part.busy.store(false, std::memory_order_release); }
    void WaitForDrain() const;
    // Moves the older half of a full ring to the shared queue.
    void Spill(ThreadPart& part);
    // Under the lock: takes up to `most` objects from the rings (every part when `anyGeneration`,
    // else the current ones), oldest first within each, skipping `skip`; returns how many.
    int DrainRings(std::vector<std::shared_ptr<IReference>>& dropped, int most, const ThreadPart* skip,
                   bool anyGeneration);
    void DrainTo(std::vector<std::shared_ptr<IReference>>& dropped, int n);
    void FlushLocked(ThreadPart& part);
    void PushShared(std::shared_ptr<IReference>&& reference);
    std::shared_ptr<IReference> PopShared();

    mutable Detail::SpinLock _queueCountLock;
    std::atomic<bool> _listed{true};  // changed under both the map lock and this one
    std::atomic<bool> _draining{false};  // set under the lock while rings are drained
    std::atomic<std::uint64_t> _generation{0};
    std::uint64_t _resetGeneration = 0;  // the generation the last ClearAll started
    std::atomic<std::size_t> _sharedCount{0};
    Detail::IdleReferenceQueue _referencesQueue;
    SynchronizedCounter counter;
    std::vector<ThreadPart*> _parts;
    const System::Type* _referenceType;
    const std::type_info* _type;
    std::atomic<Factory> _factory;
};

} // namespace ModuleRuntime
