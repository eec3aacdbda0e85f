#pragma once
// A listener set that may be changed while it is walked: during a walk, adds, removes and
// clears are recorded and applied when the walk ends, in the order they were made. For each
// item the first recorded change wins.
//
// Walks nest (a listener may dispatch its own signal again): the set counts them, and the
// recorded changes are applied when the outermost walk ends, so the members never change
// under a walk still under way. Main thread only.

#include <optional>
#include <string_view>
#include <utility>

#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/HashSet.h"

namespace ModuleRuntime::Signal {

namespace Detail {
void LogRepeatedCacheAdd();
void LogRepeatedCacheRemove();
} // namespace Detail

template <class T>
class SafeFirstList {
public:
    using DataSet = System::Collections::Generic::HashSet<T>;
    using Cache = System::Collections::Generic::Dictionary<T, bool>;

    // `capacity` only sizes the member set.
    explicit SafeFirstList(int capacity) : _data(capacity > 0 ? capacity : 0) {}
    SafeFirstList(const SafeFirstList&) = delete;
    SafeFirstList& operator=(const SafeFirstList&) = delete;

    // The members; no order among them is promised.
    const DataSet& Data() const noexcept { return _data; }
    // Members now: deferred additions are not counted yet, deferred removals still are.
    int Count() const noexcept { return _data.Count(); }
    bool IsLockForeach() const noexcept { return _walks > 0; }
    // Deferred changes (true: add, false: remove); null until the first change is deferred.
    const Cache* OperateCache() const noexcept { return _cache ? &*_cache : nullptr; }

    void LockForeach() noexcept { ++_walks; }
    // Ends one walk; when it was the outermost, applies the deferred changes in the order
    // they were recorded and empties the table (kept for the next walk).
    void UnlockForeach() {
        if (_walks > 0) --_walks;
        if (_walks > 0 || !_cache || _cache->Count() == 0) return;
        for (const auto& [item, add] : *_cache) {
            if (add) _data.Add(item);
            else _data.Remove(item);
        }
        _cache->Clear();
    }

    // Outside a walk: whether the item was new. During a walk: true when this is the item's
    // first deferred change. A null item changes nothing.
    bool Add(const T& item) { return Change(item, true); }
    // Outside a walk: whether the item was a member. During a walk: as Add.
    bool Remove(const T& item) { return Change(item, false); }

    // Outside a walk the members leave at once; during one, every member without a deferred
    // change is recorded for removal (an item recorded for adding survives).
    void Clear(bool ignoreForeach = false) {
        (void)ignoreForeach;
        if (_walks == 0) {
            _data.Clear();
            return;
        }
        Cache& cache = CacheTable();
        for (const T& item : _data) cache.TryAdd(item, false);
    }

    // A removal of the item is recorded for the end of the walk.
    bool IsRemovalPending(const T& item) const {
        if (!_cache || _cache->Count() == 0) return false;
        bool add = true;
        return _cache->TryGetValue(item, add) && !add;
    }

private:
    bool Change(const T& item, bool add) {
        if (!item) return false;
        if (_walks == 0) return add ? _data.Add(item) : _data.Remove(item);
        Cache& cache = CacheTable();
        bool recorded = false;
        if (cache.TryGetValue(item, recorded)) {
            if (recorded && add) Detail::LogRepeatedCacheAdd();
            else if (!recorded && !add) Detail::LogRepeatedCacheRemove();
            return false;
        }
        cache.Add(item, add);
        return true;
    }

    Cache& CacheTable() {
        if (!_cache) _cache.emplace();
        return *_cache;
    }

    DataSet _data;
    std::optional<Cache> _cache;
    int _walks = 0;
};

} // namespace ModuleRuntime::Signal
