#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "core/ReferencePool/IdleReferenceQueue.h"
#include "core/ReferencePool/SpinLock.h"
#include "core/ReferencePool/ReferencePool.h"
#include "core/ReferencePool/SynchronizedCounter.h"

namespace ModuleRuntime {

// The idle objects and the counters of one concrete type. Locks: the queue lock, then the
// counter's lock, never the other way. Objects are made and destroyed outside the queue
// lock, so a constructor or destructor may use the pool itself.
class ReferencePool::ReferenceCollection {
public:
    ReferenceCollection(const std::type_info& type, const System::Type* referenceType, Factory factory) noexcept;
    ReferenceCollection(const ReferenceCollection&) = delete;
    ReferenceCollection& operator=(const ReferenceCollection&) = delete;

    const System::Type* ReferenceType() const noexcept { return _referenceType; }
    const std::type_info& TypeInfo() const noexcept { return *_type; }

    int UnusedReferenceCount() const;
    const SynchronizedCounter& Counter() const noexcept { return counter; }

    // `factory` null: the collection's own factory, else the type's parameterless one.
    std::shared_ptr<IReference> Acquire(Factory factory);
    // Takes the object; false, leaving it with the caller, when it is already idle here.
    bool Release(std::shared_ptr<IReference>& reference);
    void Add(Factory factory, int count);
    // Both hand the dropped objects back, for the caller to destroy outside its own locks.
    [[nodiscard]] std::vector<std::shared_ptr<IReference>> Remove(int count);
    [[nodiscard]] std::vector<std::shared_ptr<IReference>> RemoveAll();

private:
    std::shared_ptr<IReference> Create(Factory factory);

    mutable Detail::SpinLock _queueCountLock;
    Detail::IdleReferenceQueue _referencesQueue;
    SynchronizedCounter counter;
    const System::Type* _referenceType;
    const std::type_info* _type;
    std::atomic<Factory> _factory;
};

} // namespace ModuleRuntime
