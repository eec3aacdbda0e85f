#pragma once
// The engine's generic object pool: objects made by a creation callback, parked last in
// first out for reuse, with callbacks on take, on give-back and on destroy, and a limit on
// how many it keeps parked. IObjectPool is what every pool offers (the engine-object pools
// of the system implement it too); PooledObject is the scoped handle that gives its object
// back when it goes out of scope. Main thread only; no locks.

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "runtime/Exception.h"

namespace Engine::Pool {

template <class T>
class IObjectPool;

// Gives its object back to its pool once, at Dispose or at the end of its scope. It must not
// outlive its pool.
template <class T>
class PooledObject {
public:
    PooledObject(T value, IObjectPool<T>* pool) : _value(std::move(value)), _pool(pool) {}
    PooledObject(const PooledObject&) = delete;
    PooledObject& operator=(const PooledObject&) = delete;
    PooledObject(PooledObject&& other) noexcept : _value(std::move(other._value)), _pool(std::exchange(other._pool, nullptr)) {}
    PooledObject& operator=(PooledObject&& other) noexcept {
        if (this != &other) {
            DisposeQuietly();
            _value = std::move(other._value);
            _pool = std::exchange(other._pool, nullptr);
        }
        return *this;
    }
    // A give-back that fails in a destructor is dropped: nothing may leave a destructor.
    ~PooledObject() { DisposeQuietly(); }

    void Dispose() {
        if (auto* pool = std::exchange(_pool, nullptr)) pool->Release(_value);
    }

private:
    void DisposeQuietly() noexcept {
        try {
            Dispose();
        } catch (...) {
        }
    }

    T _value;
    IObjectPool<T>* _pool;
};

template <class T>
class IObjectPool {
public:
    virtual ~IObjectPool() = default;

    // Parked objects.
    virtual int CountInactive() const = 0;
    virtual T Get() = 0;
    // Takes one into `v`; the handle gives it back when disposed.
    virtual PooledObject<T> Get(T& v) = 0;
    virtual void Release(const T& element) = 0;
    virtual void Clear() = 0;
};

template <class T>
class ObjectPool : public IObjectPool<T> {
public:
    using CreateFunc = std::function<T()>;
    using Action = std::function<void(const T&)>;

    // `collectionCheck` refuses giving back an object that is parked already; `maxSize` is
    // the most objects kept parked (above 0), the rest are destroyed as they come back.
    explicit ObjectPool(CreateFunc createFunc, Action actionOnGet = nullptr, Action actionOnRelease = nullptr,
                        Action actionOnDestroy = nullptr, bool collectionCheck = true, int defaultCapacity = 10,
                        int maxSize = 10000)
        : _createFunc(std::move(createFunc)),
          _actionOnGet(std::move(actionOnGet)),
          _actionOnRelease(std::move(actionOnRelease)),
          _actionOnDestroy(std::move(actionOnDestroy)),
          _collectionCheck(collectionCheck),
          _maxSize(maxSize) {
        if (!_createFunc) throw System::ArgumentNullException("createFunc");
        if (maxSize <= 0) throw System::ArgumentException("Max Size must be greater than 0", "maxSize");
        if (defaultCapacity < 0)
            throw System::ArgumentOutOfRangeException("defaultCapacity", "Non-negative number required.");
        _parked.reserve(static_cast<std::size_t>(std::min(defaultCapacity, maxSize)));
    }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    int CountInactive() const override { return static_cast<int>(_parked.size()); }

    // The most recently parked object, or a new one; then the on-take callback.
    T Get() override {
        T element = [this] {
            if (_parked.empty()) return _createFunc();
            T last = std::move(_parked.back());
            _parked.pop_back();
            return last;
        }();
        if (_actionOnGet) _actionOnGet(element);
        return element;
    }

    PooledObject<T> Get(T& v) override {
        v = Get();
        return PooledObject<T>(v, this);
    }

    // The on-give-back callback, then parked, or destroyed when the pool is full.
    void Release(const T& element) override {
        if (_collectionCheck && std::find(_parked.begin(), _parked.end(), element) != _parked.end())
            throw System::InvalidOperationException(
                "Trying to release an object that has already been released to the pool.");
        if (_actionOnRelease) _actionOnRelease(element);
        if (CountInactive() < _maxSize)
            _parked.push_back(element);
        else if (_actionOnDestroy)
            _actionOnDestroy(element);
    }

    // Destroys every parked object, oldest first. The pool is empty before the callbacks
    // run, so a callback that uses the pool sees it empty.
    void Clear() override {
        std::vector<T> parked;
        parked.swap(_parked);
        if (!_actionOnDestroy) return;
        for (std::size_t i = 0; i < parked.size(); ++i) {
            try {
                _actionOnDestroy(parked[i]);
            } catch (...) {
                // The rest are still destroyed before the error goes on.
                for (++i; i < parked.size(); ++i) {
                    try {
                        _actionOnDestroy(parked[i]);
                    } catch (...) {
                    }
                }
                throw;
            }
        }
    }

private:
    CreateFunc _createFunc;
    Action _actionOnGet;
    Action _actionOnRelease;
    Action _actionOnDestroy;
    bool _collectionCheck;
    int _maxSize;
    std::vector<T> _parked;  // most recently parked last
};

} // namespace Engine::Pool
