#pragma once
// A dictionary whose values come from an object pool on first request and go back to it
// when their key is released: one pooled object per key without handling the pool by hand.
// Main thread only.
//     DictionaryWithObjPool<int, std::shared_ptr<Bullet>> bullets([] { return std::make_shared<Bullet>(); });
//     auto& b = bullets.Get(7);   // taken from the pool
//     bullets.Release(7);         // back to the pool

#include <utility>
#include <vector>

#include "engine/ObjectPool.h"
#include "runtime/Collections/Dictionary.h"

namespace ModuleRuntime::DicWithObjPool {

template <class TKey, class TValue>
class DictionaryWithObjPool {
public:
    using Pool = Engine::Pool::ObjectPool<TValue>;
    using CreateFunc = typename Pool::CreateFunc;
    using Action = typename Pool::Action;

    // The pool's settings, in its order.
    explicit DictionaryWithObjPool(CreateFunc createFunc, Action actionOnGet = nullptr, Action actionOnRelease = nullptr,
                                   Action actionOnDestroy = nullptr, bool collectionCheck = true,
                                   int defaultCapacity = 10, int maxSize = 10000)
        : _pool(std::move(createFunc), std::move(actionOnGet), std::move(actionOnRelease), std::move(actionOnDestroy),
                collectionCheck, defaultCapacity, maxSize) {}
    DictionaryWithObjPool(const DictionaryWithObjPool&) = delete;
    DictionaryWithObjPool& operator=(const DictionaryWithObjPool&) = delete;
    virtual ~DictionaryWithObjPool() = default;

    // The held value only; never takes from the pool.
    bool TryGetValue(const TKey& key, TValue& value) const { return _dic.TryGetValue(key, value); }

    // The value held for the key, or one taken from the pool and held from now on.
    TValue Get(const TKey& key) {
        TValue value;
        if (_dic.TryGetValue(key, value)) return value;
        value = _pool.Get();
        _dic.Add(key, value);
        return value;
    }

    // The key's value back to the pool; a key not held: nothing.
    void Release(const TKey& key) {
        TValue value;
        if (!_dic.TryGetValue(key, value)) return;
        _pool.Release(value);
        _dic.Remove(key);
    }

    // Every held value back to the pool, in the map's order; then no key is held.
    void ReleaseAll() {
        // Walked over a copy: the pool's callbacks may use the dictionary.
        std::vector<TValue> values;
        values.reserve(static_cast<std::size_t>(_dic.Count()));
        for (const auto& pair : _dic) values.push_back(pair.Value());
        for (const auto& value : values) _pool.Release(value);
        _dic.Clear();
    }

    // Destroys the parked values and forgets the held ones, which stay as they are.
    void Clear() {
        _pool.Clear();
        _dic.Clear();
    }

    bool ContainsKey(const TKey& key) const { return _dic.ContainsKey(key); }

private:
    System::Collections::Generic::Dictionary<TKey, TValue> _dic;
    Pool _pool;
};

} // namespace ModuleRuntime::DicWithObjPool
