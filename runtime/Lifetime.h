#pragma once
// A detached coroutine must not keep its owner alive, nor touch it once it is gone. It holds
// a weak_ptr and re-takes the owner after every suspension:
//
//     Task<> Entity::Loop(std::weak_ptr<Entity> weak) {
//         for (;;) {
//             co_await Delay(1.0);
//             auto self = co_await Lifetime::Lock(weak);  // ends here once the entity is gone
//             self->Tick();
//         }                                              // `self` dies before the next wait
//     }
//
// A gone owner ends the coroutine with OperationCanceledException: the task ends Canceled,
// which a forgotten task does silently.

#include <memory>
#include <type_traits>

#include "runtime/Cancellation.h"
#include "runtime/Task.h"

namespace System::Threading::Tasks::Lifetime {

template <class T>
class LockAwaiter {
public:
    explicit LockAwaiter(std::weak_ptr<T> owner) noexcept : _owner(std::move(owner)) {}
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    std::shared_ptr<T> await_resume() const {
        auto owner = _owner.lock();
        if (!owner) throw OperationCanceledException();
        return owner;
    }

private:
    std::weak_ptr<T> _owner;
};

// The owner, or the end of the coroutine (as Canceled) when it is gone. Hold the result only
// until the next co_await, or it keeps the owner alive across it.
template <class T>
LockAwaiter<T> Lock(std::weak_ptr<T> owner) noexcept {
    return LockAwaiter<T>(std::move(owner));
}

// Awaits `task`, then ends as Canceled instead of returning when the owner died meanwhile.
template <class O, class T>
Task<T> WithOwner(std::weak_ptr<O> owner, Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        co_await task;
        if (owner.expired()) throw OperationCanceledException();
    } else {
        T result = co_await task;
        if (owner.expired()) throw OperationCanceledException();
        co_return result;
    }
}

} // namespace System::Threading::Tasks::Lifetime
