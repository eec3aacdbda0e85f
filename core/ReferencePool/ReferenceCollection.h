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
// and no fence instruction; the barrier's cost falls on the rare remover. The drain flag, the
// listed flag, the generation and whether the shared queue holds any share one state word,
// so the inline path in ReferencePool.h checks a part with one load against its key.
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
    // One thread's share of the collection; only that thread changes it (ReferencePool.h).
    using ThreadPart = ReferencePool::ThreadPart;
    static_assert(ThreadPart::CounterKinds == SynchronizedCounter::KindCount);

    ReferenceCollection(const std::type_info& type, const System::Type* referenceType, Factory factory,
                        std::uint32_t id) noexcept;
    ReferenceCollection(const ReferenceCollection&) = delete;
    ReferenceCollection& operator=(const ReferenceCollection&) = delete;

    const System::Type* ReferenceType() const noexcept { return _referenceType; }
    const std::type_info& TypeInfo() const noexcept { return *_type; }

    int UnusedReferenceCount() const;
    // The idle count and the five counters from one moment.
    ReferencePoolInfo Info() const;

    // Whether the part may use its ring: listed, and of the current generation.
    bool IsCurrent(const ThreadPart& part) const noexcept {
        const std::uint64_t state = _state.load(std::memory_order_relaxed);
        return (state & ThreadPart::NotListed) == 0 &&
               part.generation.load(std::memory_order_relaxed) == GenerationOf(state);
    }
    bool SharedQueueHoldsAny() const noexcept {
        return (_state.load(std::memory_order_relaxed) & ThreadPart::SharedHoldsAny) != 0;
    }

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
        if ((_state.load(std::memory_order_acquire) & ThreadPart::Draining) == 0) [[likely]]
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

    static std::uint64_t GenerationOf(std::uint64_t state) noexcept { return state >> ThreadPart::GenerationShift; }
    std::uint64_t Generation() const noexcept { return GenerationOf(_state.load(std::memory_order_relaxed)); }
    bool IsListed() const noexcept { return (_state.load(std::memory_order_relaxed) & ThreadPart::NotListed) == 0; }
    // Under the lock, the only place the word changes; release, so that an owner that reads
    // the end of a drain also sees what the remover did to its ring.
    void SetFlag(std::uint64_t flag, bool on) noexcept {
        const std::uint64_t state = _state.load(std::memory_order_relaxed);
        _state.store(on ? state | flag : state & ~flag, std::memory_order_release);
    }
    void SyncSharedFlag() noexcept { SetFlag(ThreadPart::SharedHoldsAny, !_referencesQueue.Empty()); }
    // What the word holds while a part of `generation` may use its ring alone.
    std::uint64_t KeyFor(std::uint64_t generation) const noexcept {
        return _fastPath ? generation << ThreadPart::GenerationShift : ThreadPart::NoFastPath;
    }

    mutable Detail::SpinLock _queueCountLock;
    // Generation and flags (ThreadPart's constants), changed under the lock; the listed flag
    // under the map lock too. One word, so the inline path checks a part with one load.
    std::atomic<std::uint64_t> _state{0};
    std::uint64_t _resetGeneration = 0;  // the generation the last ClearAll started
    // Inline ring operations need the process-wide barrier on the remover's side.
    const bool _fastPath;
    Detail::IdleReferenceQueue _referencesQueue;
    SynchronizedCounter counter;
    std::vector<ThreadPart*> _parts;
    const System::Type* _referenceType;
    const std::type_info* _type;
    std::atomic<Factory> _factory;
};

} // namespace ModuleRuntime
