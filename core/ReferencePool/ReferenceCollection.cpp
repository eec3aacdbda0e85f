#include "core/ReferencePool/ReferenceCollection.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace ModuleRuntime {

ReferencePool::ReferenceCollection::ReferenceCollection(const std::type_info& type, const System::Type* referenceType,
                                                        Factory factory) noexcept
    : _referenceType(referenceType), _type(&type), _factory(factory) {}

int ReferencePool::ReferenceCollection::UnusedReferenceCount() const {
    std::lock_guard guard(_queueCountLock);
    return static_cast<int>(_referencesQueue.Count());
}

ReferencePoolInfo ReferencePool::ReferenceCollection::Info() const {
    SynchronizedCounter::Values c;
    int unused;
    {
        std::lock_guard guard(_queueCountLock);
        unused = static_cast<int>(_referencesQueue.Count());
        c = counter.Snapshot();
    }
    auto at = [&c](CounterType type) { return c[static_cast<std::size_t>(type)]; };
    return ReferencePoolInfo(_referenceType, unused, at(CounterType::UsingReferenceCount),
                             at(CounterType::AcquireReferenceCount), at(CounterType::ReleaseReferenceCount),
                             at(CounterType::AddReferenceCount), at(CounterType::RemoveReferenceCount));
}

std::shared_ptr<IReference> ReferencePool::ReferenceCollection::Create(Factory factory) {
    if (factory != nullptr) {
        // Remembered, so that Acquire(Type) can make types that never registered a factory.
        Factory none = nullptr;
        _factory.compare_exchange_strong(none, factory, std::memory_order_relaxed);
        return factory();
    }
    if (Factory own = _factory.load(std::memory_order_relaxed)) return own();
    std::shared_ptr<System::Object> made = _referenceType->CreateInstance();
    std::shared_ptr<IReference> reference = std::dynamic_pointer_cast<IReference>(made);
    if (!reference) throw System::InvalidCastException();
    return reference;
}

bool ReferencePool::ReferenceCollection::Add(std::vector<std::shared_ptr<IReference>>& made, int count) {
    std::lock_guard guard(_queueCountLock);
    if (!_listed) return false;
    counter.Add(CounterType::AddReferenceCount, count);
    // A factory handing out one object twice would otherwise queue it twice.
    for (auto& reference : made) (void)_referencesQueue.TryPush(reference);
    return true;
}

void ReferencePool::ReferenceCollection::DrainTo(std::vector<std::shared_ptr<IReference>>& dropped, int n) {
    counter.Add(CounterType::RemoveReferenceCount, n);
    if (n > 0) dropped.reserve(dropped.size() + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) dropped.push_back(_referencesQueue.Pop());
}

bool ReferencePool::ReferenceCollection::Remove(int count, std::vector<std::shared_ptr<IReference>>& dropped) {
    std::lock_guard guard(_queueCountLock);
    if (!_listed) return false;
    DrainTo(dropped, std::min(count, static_cast<int>(_referencesQueue.Count())));
    return true;
}

bool ReferencePool::ReferenceCollection::RemoveAll(std::vector<std::shared_ptr<IReference>>& dropped) {
    std::lock_guard guard(_queueCountLock);
    if (!_listed) return false;
    DrainTo(dropped, static_cast<int>(_referencesQueue.Count()));
    return true;
}

bool ReferencePool::ReferenceCollection::Listed() const {
    std::lock_guard guard(_queueCountLock);
    return _listed;
}

void ReferencePool::ReferenceCollection::SetListed() {
    std::lock_guard guard(_queueCountLock);
    _listed = true;
}

void ReferencePool::ReferenceCollection::Forget(std::vector<std::shared_ptr<IReference>>& dropped) {
    std::lock_guard guard(_queueCountLock);
    DrainTo(dropped, static_cast<int>(_referencesQueue.Count()));
    counter.Reset();
    // A forgotten collection knows no more than a new one: the next Acquire<T> teaches it again.
    _factory.store(nullptr, std::memory_order_relaxed);
    _listed = false;
}

} // namespace ModuleRuntime
