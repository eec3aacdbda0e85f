#pragma once
// One plain object per class T, made by T's parameterless constructor on first use. The
// creation runs under a per-class lock with a second test inside, so concurrent first uses
// make one instance; reading an existing instance takes no lock.

#include <atomic>
#include <memory>
#include <mutex>

namespace ModuleRuntime {

template <class T>
class ClassSingleton {
public:
    static T& Instance() {
        State& s = state();
        if (T* existing = s._instance.load(std::memory_order_acquire)) return *existing;
        std::lock_guard lock(s._lockHelper);
        if (T* existing = s._instance.load(std::memory_order_relaxed)) return *existing;
        s._owner = std::make_unique<T>();
        s._instance.store(s._owner.get(), std::memory_order_release);
        return *s._owner;
    }

    // Destroys the instance; the next use makes a new one. No other thread may hold it.
    static void ResetForTests() {
        State& s = state();
        std::unique_ptr<T> old;
        {
            std::lock_guard lock(s._lockHelper);
            s._instance.store(nullptr, std::memory_order_release);
            old = std::move(s._owner);
        }
    }

protected:
    ClassSingleton() = default;

private:
    struct State {
        std::atomic<T*> _instance{nullptr};
        std::unique_ptr<T> _owner;
        std::mutex _lockHelper;
    };
    static State& state() {
        static State s;
        return s;
    }
};

} // namespace ModuleRuntime
