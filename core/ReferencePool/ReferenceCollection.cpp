#include "core/ReferencePool/ReferenceCollection.h"

#include <algorithm>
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

std::shared_ptr<IReference> ReferencePool::ReferenceCollection::Acquire(Factory factory) {
    counter.Add(CounterType::UsingReferenceCount, 1, CounterType::AcquireReferenceCount, 1);
    {
        std::lock_guard guard(_queueCountLock);
        if (!_referencesQueue.Empty()) return _referencesQueue.Pop();
    }
    counter.Increase(CounterType::AddReferenceCount);
    return Create(factory);
}

bool ReferencePool::ReferenceCollection::Release(std::shared_ptr<IReference>& reference) {
    {
        std::lock_guard guard(_queueCountLock);
        if (_referencesQueue.Contains(reference.get())) return false;
        _referencesQueue.Push(std::move(reference));
    }
    counter.Add(CounterType::ReleaseReferenceCount, 1, CounterType::UsingReferenceCount, -1);
    return true;
}

void ReferencePool::ReferenceCollection::Add(Factory factory, int count) {
    // Made before the lock is taken: a constructor may itself use the pool.
    std::vector<std::shared_ptr<IReference>> made;
    if (count > 0) {
        made.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) made.push_back(Create(factory));
    }
    std::lock_guard guard(_queueCountLock);
    counter.Add(CounterType::AddReferenceCount, count);
    for (auto& reference : made)
        if (!_referencesQueue.Contains(reference.get())) _referencesQueue.Push(std::move(reference));
}

std::vector<std::shared_ptr<IReference>> ReferencePool::ReferenceCollection::Remove(int count) {
    std::vector<std::shared_ptr<IReference>> dropped;
    std::lock_guard guard(_queueCountLock);
    int n = std::min(count, static_cast<int>(_referencesQueue.Count()));
    counter.Add(CounterType::RemoveReferenceCount, n);
    if (n > 0) dropped.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) dropped.push_back(_referencesQueue.Pop());
    return dropped;
}

std::vector<std::shared_ptr<IReference>> ReferencePool::ReferenceCollection::RemoveAll() {
    std::vector<std::shared_ptr<IReference>> dropped;
    std::lock_guard guard(_queueCountLock);
    auto n = static_cast<int>(_referencesQueue.Count());
    counter.Add(CounterType::RemoveReferenceCount, n);
    dropped.reserve(static_cast<std::size_t>(n));
    while (!_referencesQueue.Empty()) dropped.push_back(_referencesQueue.Pop());
    return dropped;
}

} // namespace ModuleRuntime
