#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "core/ReferencePool/IdleReferenceQueue.h"
#include "core/ReferencePool/ReferencePool.h"
#include "core/ReferencePool/SpinLock.h"
#include "core/ReferencePool/SynchronizedCounter.h"

namespace ModuleRuntime {

// The idle objects and the counters of one concrete type. One lock guards the queue and the
// counters. Objects are made and destroyed outside it, so a constructor or destructor may use
// the pool itself.
//
// A collection is made once per type and never freed, so a pointer to it stays valid on every
// thread without a reference count. ClearAll "forgets" a collection by emptying it, zeroing its
// counters, dropping its remembered factory and taking it off the pool's list; an operation
// that finds it off the list is refused without effect and retried once the pool has listed
// it again.
class ReferencePool::ReferenceCollection {
public:
    ReferenceCollection(const std::type_info& type, const System::Type* referenceType, Factory factory) noexcept;
    ReferenceCollection(const ReferenceCollection&) = delete;
    ReferenceCollection& operator=(const ReferenceCollection&) = delete;

    const System::Type* ReferenceType() const noexcept { return _referenceType; }
    const std::type_info& TypeInfo() const noexcept { return *_type; }

    int UnusedReferenceCount() const;
    const SynchronizedCounter& Counter() const noexcept { return counter; }
    // The idle count and the five counters from one moment.
    ReferencePoolInfo Info() const;

    // Counts an acquire and takes the oldest idle object; `taken` stays null when a new one
    // must be made (already counted as added). False when not listed.
    bool Acquire(std::shared_ptr<IReference>& taken) {
        std::lock_guard guard(_queueCountLock);
        if (!_listed) return false;
        counter.Add(CounterType::UsingReferenceCount, 1, CounterType::AcquireReferenceCount, 1);
        if (!_referencesQueue.Empty())
            taken = _referencesQueue.Pop();
        else
            counter.Increase(CounterType::AddReferenceCount);
        return true;
    }
    // `factory` null: the collection's own factory, else the type's parameterless one.
    std::shared_ptr<IReference> Create(Factory factory);

    enum class ReleaseResult { Queued, AlreadyIdle, NotListed };
    // Queued: the object was taken. Otherwise it stays with the caller.
    ReleaseResult Release(std::shared_ptr<IReference>& reference) {
        std::lock_guard guard(_queueCountLock);
        if (!_listed) return ReleaseResult::NotListed;
        if (!_referencesQueue.TryPush(reference)) return ReleaseResult::AlreadyIdle;
        counter.Add(CounterType::ReleaseReferenceCount, 1, CounterType::UsingReferenceCount, -1);
        return ReleaseResult::Queued;
    }
    // Counts `count` as added and queues `made`. False when not listed.
    bool Add(std::vector<std::shared_ptr<IReference>>& made, int count);
    // Move the dropped objects to `dropped`, for the caller to destroy outside its locks.
    bool Remove(int count, std::vector<std::shared_ptr<IReference>>& dropped);
    bool RemoveAll(std::vector<std::shared_ptr<IReference>>& dropped);

    // Called under the pool's map lock only.
    bool Listed() const;
    void SetListed();
    void Forget(std::vector<std::shared_ptr<IReference>>& dropped);

private:
    void DrainTo(std::vector<std::shared_ptr<IReference>>& dropped, int n);

    mutable Detail::SpinLock _queueCountLock;
    bool _listed = true;  // changed under both the map lock and this one
    Detail::IdleReferenceQueue _referencesQueue;
    SynchronizedCounter counter;
    const System::Type* _referenceType;
    const std::type_info* _type;
    std::atomic<Factory> _factory;
};

} // namespace ModuleRuntime
