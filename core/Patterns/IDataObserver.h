#pragma once

namespace ModuleRuntime::Patterns {

// Told of each changed entry.
template <class TKey, class TValue>
class IDataObserver {
public:
    virtual ~IDataObserver() = default;

    virtual void OnUpdateData(TKey key, TValue newState) = 0;
};

// Also told when the number of entries changed.
template <class TKey, class TValue>
class IAllDataObserver : public virtual IDataObserver<TKey, TValue> {
public:
    virtual void OnDataCountUpdated() = 0;
};

} // namespace ModuleRuntime::Patterns
