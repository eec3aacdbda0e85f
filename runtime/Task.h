#pragma once
// Tasks on the player loop: C++20 coroutines that start at once, keep their frame until they
// have finished and nobody holds them, and resume whoever awaits them synchronously when they
// complete. A task that can never finish (its completion source was dropped while it was
// pending) is freed with every task awaiting it once nothing outside holds them. An await
// that ends early (a race decided by another task, a frame freed while it waits) leaves the
// awaited task's list at once. Everything runs on the main thread; a TaskCompletionSource
// completed on another thread hands its continuation to the next Update of the player loop.
//
// An exception nobody observed (awaited, Result(), GetResult() or Exception()) goes to the
// unobserved-exception handler when the last handle goes. A cancelled task never does: a
// forgotten task that ends in cancellation ends silently.

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/Cancellation.h"
#include "runtime/Exception.h"
#include "runtime/PlayerLoop.h"

namespace System::Threading::Tasks {

enum class TaskStatus { Pending, Succeeded, Faulted, Canceled };

// How a delay counts: scaled game time, unscaled game time, or the real-time clock.
enum class DelayType { DeltaTime, UnscaledDeltaTime, Realtime };

class TaskScheduler {
public:
    using UnobservedExceptionHandler = std::function<void(std::exception_ptr)>;
    // An empty handler restores the default, which writes the exception to stderr.
    static void SetUnobservedExceptionHandler(UnobservedExceptionHandler handler);
    static void PublishUnobservedException(std::exception_ptr exception) noexcept;
};

template <class T = void>
class Task;
template <class T = void>
class TaskCompletionSource;

namespace Detail {

class PromiseBase;
class TaskBase;
struct StrandWork;
struct TaskAccess;

// A link in a task's list of awaiters; the waiter lives in the awaiting frame, so an await
// that is abandoned (its frame destroyed) leaves the list with it. An unlinked link points at
// itself, and a copy starts unlinked.
class WaiterLink {
public:
    WaiterLink() noexcept = default;
    WaiterLink(const WaiterLink&) noexcept {}
    WaiterLink& operator=(const WaiterLink&) noexcept { return *this; }
    ~WaiterLink() { Unlink(); }

    bool IsLinked() const noexcept { return _next != this; }
    void Unlink() noexcept {
        _prev->_next = _next;
        _next->_prev = _prev;
        _prev = _next = this;
    }

private:
    friend class PromiseBase;
    WaiterLink* _prev = this;
    WaiterLink* _next = this;
};

// What a task does with one awaiter when it finishes or can no longer finish.
class Waiter : public WaiterLink {
public:
    // The awaited task finished and has unlinked this: the coroutine to resume, or null.
    virtual std::coroutine_handle<> Wake() noexcept = 0;
    // The awaited task can never finish: hand on what can then never finish either.
    virtual void Strand(StrandWork& work) = 0;
    // The awaited task's frame goes away while this is still linked.
    virtual void Orphan() noexcept {}

protected:
    Waiter() noexcept = default;
    Waiter(const Waiter&) noexcept = default;
    Waiter& operator=(const Waiter&) noexcept = default;
    ~Waiter() = default;
};

// One coroutine awaiting one task; `promise` is the awaiting task's (null for other coroutines).
class TaskWaiter final : public Waiter {
public:
    std::coroutine_handle<> handle;
    PromiseBase* promise = nullptr;

    std::coroutine_handle<> Wake() noexcept override { return handle; }
    void Strand(StrandWork& work) override;
};

// The frame's shared part: status, error, awaiters and the handle count. The running body
// holds one reference until it finishes, so a pending frame never goes away under its awaiter.
class PromiseBase {
public:
    PromiseBase() = default;
    PromiseBase(const PromiseBase&) = delete;
    PromiseBase& operator=(const PromiseBase&) = delete;
    ~PromiseBase();

    std::suspend_never initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            return h.promise().Finish();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept;

    TaskStatus Status() const noexcept { return _status; }
    bool IsCompleted() const noexcept { return _status != TaskStatus::Pending; }
    void AddRef() noexcept { _refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
    int UseCount() const noexcept { return _refs.load(std::memory_order_acquire); }
    // Awaits registered on this task and not yet woken (diagnostics and tests).
    std::size_t WaiterCount() const noexcept;

    // Links `waiter` to be woken when this task finishes, after those already linked; it
    // stays linked until then or until it unlinks itself. On a task that can never finish it
    // is stranded at once, which may free the awaiting frame (and `waiter` with it): the
    // caller must touch neither afterwards.
    void AddWaiter(Waiter& waiter);
    // As AddWaiter, for a continuation that has no waiter of its own; it cannot be withdrawn.
    void AddContinuation(std::coroutine_handle<> continuation) { AddWaiter(continuation, nullptr); }
    // `waiter` is the promise of the task that awaits this one (null for other coroutines), so
    // that a task that can never finish takes its waiters with it.
    void AddWaiter(std::coroutine_handle<> continuation, PromiseBase* waiter);

    // The frame waits on something that can no longer happen (its completion source is
    // gone), and so does every task that awaits it, transitively. Each of them is freed once
    // only its body's own reference is left: at once, or when the last handle goes.
    // Main thread only, on a pending task.
    void MarkUnreachable() noexcept;
    bool IsUnreachable() const noexcept { return _unreachable.load(std::memory_order_acquire); }

    // Marks the outcome as seen: a fault handed to someone is no longer unobserved.
    void Observe() noexcept { _observed = true; }
    const std::exception_ptr& Error() const noexcept { return _exception; }
    void RethrowIfFailed() {
        if (_status == TaskStatus::Faulted || _status == TaskStatus::Canceled) {
            _observed = true;
            std::rethrow_exception(_exception);
        }
    }

protected:
    void SetSelf(std::coroutine_handle<> self) noexcept { _self = self; }
    void SetSucceeded() noexcept { _status = TaskStatus::Succeeded; }

private:
    std::coroutine_handle<> Finish() noexcept;
    void ReportIfUnobserved() noexcept;
    // Marks `root` (if any) and what `waiter` (if any) strands, then everything that waits on
    // them, as unreachable; frees what nobody holds.
    static void Strand(PromiseBase* root, Waiter* waiter) noexcept;
    static void Splice(WaiterLink& from, WaiterLink& to) noexcept;
    static Waiter* PopFront(WaiterLink& list) noexcept;

    TaskStatus _status = TaskStatus::Pending;
    bool _observed = false;
    std::atomic<int> _refs{1};
    std::atomic<bool> _unreachable{false};
    std::exception_ptr _exception;
    std::coroutine_handle<> _self;
    WaiterLink _waiters;  // in the order they awaited
};

// Suspends `h` on `awaited` through `waiter`, telling it the awaiting task's promise when `h`
// is a task. May free the suspended frame of `h` (it awaits a task that can never finish and
// nothing holds it): the caller must touch nothing of it afterwards.
template <class P>
void SuspendOn(PromiseBase& awaited, TaskWaiter& waiter, std::coroutine_handle<P> h) {
    waiter.handle = h;
    if constexpr (std::is_base_of_v<PromiseBase, P>) waiter.promise = &h.promise();
    awaited.AddWaiter(waiter);
}
// As above, for an awaiter that keeps no waiter: the await cannot be withdrawn.
template <class P>
void SuspendOn(PromiseBase& awaited, std::coroutine_handle<P> h) {
    if constexpr (std::is_base_of_v<PromiseBase, P>) awaited.AddWaiter(h, &h.promise());
    else awaited.AddContinuation(h);
}

template <class T>
class Promise final : public PromiseBase {
public:
    Task<T> get_return_object() noexcept;
    template <class U = T>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& value) noexcept(std::is_nothrow_constructible_v<T, U&&>) {
        _value.emplace(std::forward<U>(value));
        SetSucceeded();
    }
    T& Value() noexcept { return *_value; }

private:
    std::optional<T> _value;
};

template <>
class Promise<void> final : public PromiseBase {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept { SetSucceeded(); }
};

// A type-erased, counted handle to a task's frame; Task<T> adds the typed result.
class TaskBase {
public:
    TaskBase() noexcept = default;
    explicit TaskBase(PromiseBase* promise) noexcept : _promise(promise) {}  // adopts a reference
    TaskBase(const TaskBase& other) noexcept : _promise(other._promise) {
        if (_promise) _promise->AddRef();
    }
    TaskBase(TaskBase&& other) noexcept : _promise(std::exchange(other._promise, nullptr)) {}
    TaskBase& operator=(const TaskBase& other) noexcept {
        TaskBase copy(other);
        std::swap(_promise, copy._promise);
        return *this;
    }
    TaskBase& operator=(TaskBase&& other) noexcept {
        TaskBase moved(std::move(other));
        std::swap(_promise, moved._promise);
        return *this;
    }
    ~TaskBase() {
        if (_promise) _promise->Release();
    }

    // An empty handle counts as a task that has already succeeded.
    TaskStatus Status() const noexcept { return _promise ? _promise->Status() : TaskStatus::Succeeded; }
    bool IsCompleted() const noexcept { return Status() != TaskStatus::Pending; }
    bool IsCompletedSuccessfully() const noexcept { return Status() == TaskStatus::Succeeded; }
    bool IsFaulted() const noexcept { return Status() == TaskStatus::Faulted; }
    bool IsCanceled() const noexcept { return Status() == TaskStatus::Canceled; }

    // The error of a faulted task (null otherwise); reading it counts as observing it.
    std::exception_ptr Exception() const noexcept {
        if (!_promise || _promise->Status() != TaskStatus::Faulted) return nullptr;
        _promise->Observe();
        return _promise->Error();
    }

    // Lets go of this handle; the task runs on, and a fault nobody sees reaches the handler.
    void Forget() noexcept {
        if (auto* p = std::exchange(_promise, nullptr)) p->Release();
    }

    PromiseBase* Promise() const noexcept { return _promise; }
    // Releases this handle without touching the frame (its owner destroyed it).
    void Detach() noexcept { _promise = nullptr; }

    friend bool operator==(const TaskBase& a, const TaskBase& b) noexcept { return a._promise == b._promise; }

protected:
    PromiseBase* _promise = nullptr;
};

// Waits for a task to finish without taking its result or its error.
struct CompletionAwaiter {
    TaskBase task;
    TaskWaiter waiter = {};  // after `task`: it leaves the task's list before the handle goes
    bool await_ready() const noexcept { return task.IsCompleted(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        SuspendOn(*task.Promise(), waiter, h);
    }
    void await_resume() const noexcept {}
};

// Awaits the first of several tasks to finish and gives its index; the lowest index among
// those already finished. Once the race is decided it leaves the losers' lists at once, so a
// task that stays pending does not gather a waiter per race. A task that can never finish
// can never win: the race lets go of it, and ends as unreachable once all of them are.
class AnyAwaiter {
public:
    explicit AnyAwaiter(std::vector<TaskBase> tasks);
    AnyAwaiter(const AnyAwaiter&) = delete;
    AnyAwaiter& operator=(const AnyAwaiter&) = delete;

    bool await_ready() noexcept;
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        PromiseBase* promise = nullptr;
        if constexpr (std::is_base_of_v<PromiseBase, P>) promise = &h.promise();
        Suspend(h, promise);
    }
    int await_resume() const noexcept { return _winner; }

    // The handle of task `index`, taken out of the race.
    TaskBase Take(int index) noexcept { return std::move(_tasks[static_cast<std::size_t>(index)]); }

private:
    class Entry final : public Waiter {
    public:
        AnyAwaiter* race = nullptr;
        std::size_t index = 0;
        std::coroutine_handle<> Wake() noexcept override;
        void Strand(StrandWork& work) override;
    };

    // May free the awaiting frame, and this with it: the last step.
    void Suspend(std::coroutine_handle<> h, PromiseBase* promise);

    std::vector<TaskBase> _tasks;
    std::unique_ptr<Entry[]> _entries;  // after `_tasks`: unlinked before the handles go
    std::coroutine_handle<> _handle;
    PromiseBase* _promise = nullptr;
    std::size_t _stranded = 0;
    int _winner = -1;
};

// Typed handles from type-erased ones, for the combinators.
struct TaskAccess {
    template <class T>
    static Task<T> Adopt(TaskBase base) noexcept {
        auto* promise = base.Promise();
        base.Detach();
        return Task<T>(promise);
    }
};

template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

} // namespace Detail

template <class T>
class Task : public Detail::TaskBase {
public:
    using promise_type = Detail::Promise<T>;
    using ResultType = T;

    Task() noexcept = default;

    class Awaiter {
    public:
        explicit Awaiter(Task task) noexcept : _task(std::move(task)) {}
        bool await_ready() const noexcept { return _task.IsCompleted(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            Detail::SuspendOn(*_task.Promise(), _waiter, h);
        }
        T await_resume() { return _task.TakeResult(); }

        bool IsCompleted() const noexcept { return _task.IsCompleted(); }
        // Throws the task's error; InvalidOperationException while it is still pending.
        T GetResult() { return _task.TakeResult(); }

    private:
        Task _task;
        Detail::TaskWaiter _waiter;  // after `_task`: it leaves the task's list before the handle goes
    };

    Awaiter GetAwaiter() const& noexcept { return Awaiter(*this); }
    Awaiter operator co_await() const& noexcept { return Awaiter(*this); }
    Awaiter operator co_await() && noexcept { return Awaiter(std::move(*this)); }

    // The value (or nothing for Task<void>); throws the task's error, or
    // InvalidOperationException while the task is pending: the main thread cannot block.
    T Result() const
        requires(std::is_void_v<T> || std::is_copy_constructible_v<T>)
    {
        return TakeResult();
    }

    static Task CompletedTask()
        requires std::is_void_v<T>
    {
        co_return;
    }
    template <class U>
        requires(!std::is_void_v<T> && std::is_convertible_v<U &&, T>)
    static Task FromResult(U&& value) {
        co_return T(std::forward<U>(value));
    }
    // An OperationCanceledException gives a cancelled task, like a body that throws it.
    static Task FromException(std::exception_ptr exception) {
        co_await std::suspend_never{};
        if (!exception) throw ArgumentNullException("exception");
        std::rethrow_exception(exception);
    }
    static Task FromCanceled(CancellationToken token = CancellationToken::None()) {
        co_await std::suspend_never{};
        throw OperationCanceledException(token);
    }

private:
    friend class Detail::Promise<T>;
    friend struct Detail::TaskAccess;
    explicit Task(Detail::PromiseBase* promise) noexcept : TaskBase(promise) {}

    T TakeResult() const {
        if (!_promise) {
            if constexpr (std::is_void_v<T>) return;
            else if constexpr (std::is_default_constructible_v<T>) return T{};
            else throw InvalidOperationException("The task is empty.");
        }
        if (!_promise->IsCompleted()) throw InvalidOperationException("The task has not completed yet.");
        _promise->RethrowIfFailed();
        if constexpr (!std::is_void_v<T>) {
            auto& value = static_cast<Detail::Promise<T>*>(_promise)->Value();
            if constexpr (std::is_copy_constructible_v<T>) return value;
            else return std::move(value);
        }
    }
};

namespace Detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    SetSelf(std::coroutine_handle<Promise>::from_promise(*this));
    AddRef();
    return Task<T>(this);
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    SetSelf(std::coroutine_handle<Promise>::from_promise(*this));
    AddRef();
    return Task<void>(this);
}
} // namespace Detail

template <class V>
Task<std::decay_t<V>> FromResult(V&& value) {
    return Task<std::decay_t<V>>::FromResult(std::forward<V>(value));
}
inline Task<void> CompletedTask() { return Task<void>::CompletedTask(); }

// --- completion source --------------------------------------------------------------------

namespace Detail {

template <class T>
struct SourceState {
    std::mutex mutex;
    TaskStatus status = TaskStatus::Pending;
    std::optional<ValueOf<T>> value;
    std::exception_ptr exception;
    std::coroutine_handle<> waiter;

    // Runs the waiter here on the main thread, otherwise at the next Update.
    static void Wake(std::coroutine_handle<> waiter) {
        if (!waiter) return;
        auto& loop = PlayerLoop::Current();
        if (loop.IsMainThread()) waiter.resume();
        else loop.Post([waiter] { waiter.resume(); });
    }

    template <class Fill>
    bool TryComplete(TaskStatus outcome, Fill&& fill) {
        std::coroutine_handle<> toWake;
        {
            std::lock_guard lock(mutex);
            if (status != TaskStatus::Pending) return false;
            fill(*this);
            status = outcome;
            toWake = std::exchange(waiter, nullptr);
        }
        Wake(toWake);
        return true;
    }
};

template <class T>
struct SourceAwaiter {
    std::shared_ptr<SourceState<T>> state;
    bool await_ready() noexcept {
        std::lock_guard lock(state->mutex);
        return state->status != TaskStatus::Pending;
    }
    bool await_suspend(std::coroutine_handle<> h) noexcept {
        std::lock_guard lock(state->mutex);
        if (state->status != TaskStatus::Pending) return false;
        state->waiter = h;
        return true;
    }
    T await_resume() {
        std::lock_guard lock(state->mutex);
        if (state->status != TaskStatus::Succeeded) std::rethrow_exception(state->exception);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
};

template <class T>
Task<T> AwaitSource(std::shared_ptr<SourceState<T>> state) {
    // Named awaiters throughout: g++ 12 mishandles temporaries with destructors in co_await.
    SourceAwaiter<T> completion{std::move(state)};
    if constexpr (std::is_void_v<T>) {
        co_await completion;
    } else {
        co_return co_await completion;
    }
}

template <class T>
struct SourceOwner {
    std::shared_ptr<SourceState<T>> state = std::make_shared<SourceState<T>>();
    Task<T> task = AwaitSource<T>(state);

    // A source dropped before completion can never complete its task, nor can anything that
    // awaits it: they are freed as soon as nothing else holds them. Frames belong to the main
    // thread, so a source dropped elsewhere hands that over to the next Update.
    ~SourceOwner() {
        {
            std::lock_guard lock(state->mutex);
            if (state->status != TaskStatus::Pending || !task.Promise()) return;
        }
        auto& loop = PlayerLoop::Current();
        if (loop.IsMainThread()) {
            task.Promise()->MarkUnreachable();
        } else {
            loop.Post([orphan = std::move(task)] { orphan.Promise()->MarkUnreachable(); });
        }
    }
};

} // namespace Detail

template <class T>
class TaskCompletionSource {
public:
    TaskCompletionSource() : _owner(std::make_shared<Detail::SourceOwner<T>>()) {}

    ::System::Threading::Tasks::Task<T> Task() const noexcept { return _owner->task; }

    template <class U = Detail::ValueOf<T>>
        requires(!std::is_void_v<T> && std::is_convertible_v<U &&, T>)
    bool TrySetResult(U&& value) {
        return _owner->state->TryComplete(TaskStatus::Succeeded,
                                          [&](auto& s) { s.value.emplace(std::forward<U>(value)); });
    }
    bool TrySetResult()
        requires std::is_void_v<T>
    {
        return _owner->state->TryComplete(TaskStatus::Succeeded, [](auto& s) { s.value.emplace(); });
    }
    // An OperationCanceledException cancels the task, as a body that throws it would.
    bool TrySetException(std::exception_ptr exception) {
        if (!exception) throw ArgumentNullException("exception");
        return _owner->state->TryComplete(TaskStatus::Faulted, [&](auto& s) { s.exception = exception; });
    }
    template <class E>
        requires std::is_base_of_v<std::exception, std::decay_t<E>>
    bool TrySetException(E&& exception) {
        return TrySetException(std::make_exception_ptr(std::forward<E>(exception)));
    }
    bool TrySetCanceled(CancellationToken token = CancellationToken::None()) {
        auto error = std::make_exception_ptr(OperationCanceledException(token));
        return _owner->state->TryComplete(TaskStatus::Canceled, [&](auto& s) { s.exception = error; });
    }

    template <class U = Detail::ValueOf<T>>
        requires(!std::is_void_v<T> && std::is_convertible_v<U &&, T>)
    void SetResult(U&& value) {
        if (!TrySetResult(std::forward<U>(value))) ThrowCompleted();
    }
    void SetResult()
        requires std::is_void_v<T>
    {
        if (!TrySetResult()) ThrowCompleted();
    }
    template <class E>
    void SetException(E&& exception) {
        if (!TrySetException(std::forward<E>(exception))) ThrowCompleted();
    }
    void SetCanceled(CancellationToken token = CancellationToken::None()) {
        if (!TrySetCanceled(std::move(token))) ThrowCompleted();
    }

private:
    [[noreturn]] static void ThrowCompleted() {
        throw InvalidOperationException(
            "An attempt was made to transition a task to a final state when it had already completed.");
    }

    std::shared_ptr<Detail::SourceOwner<T>> _owner;
};

// --- combinators --------------------------------------------------------------------------

namespace Detail {

// Waits for every task; then throws the first fault in argument order, else the first
// cancellation.
Task<void> WhenAllCore(std::vector<TaskBase> tasks);
// The index of the first task to finish; the lowest index among those already finished.
Task<int> WhenAnyCore(std::vector<TaskBase> tasks);

template <class T>
ValueOf<T> ResultOf(const Task<T>& task) {
    if constexpr (std::is_void_v<T>) return {};
    else return typename Task<T>::Awaiter(task).GetResult();
}

template <class T>
Task<std::vector<T>> WhenAllValues(std::vector<Task<T>> tasks) {
    auto done = WhenAllCore(std::vector<TaskBase>(tasks.begin(), tasks.end()));
    co_await done;
    std::vector<T> results;
    results.reserve(tasks.size());
    for (auto& task : tasks) results.push_back(typename Task<T>::Awaiter(task).GetResult());
    co_return results;
}

template <class... Ts>
Task<std::tuple<ValueOf<Ts>...>> WhenAllTuple(Task<Ts>... tasks) {
    std::vector<TaskBase> all{tasks...};
    auto done = WhenAllCore(std::move(all));
    co_await done;
    co_return std::tuple<ValueOf<Ts>...>(ResultOf(tasks)...);
}

} // namespace Detail

template <class T>
struct WhenAnyResult {
    int Index = -1;
    Task<T> Winner;
};

template <class T>
Task<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> WhenAll(std::vector<Task<T>> tasks) {
    if constexpr (std::is_void_v<T>) return Detail::WhenAllCore(std::vector<Detail::TaskBase>(tasks.begin(), tasks.end()));
    else return Detail::WhenAllValues<T>(std::move(tasks));
}

// Every argument a Task<void>: a Task<void>; otherwise a tuple with std::monostate for the
// void ones.
template <class... Ts>
    requires(sizeof...(Ts) >= 1)
auto WhenAll(Task<Ts>... tasks) {
    if constexpr ((std::is_void_v<Ts> && ...)) return Detail::WhenAllCore(std::vector<Detail::TaskBase>{tasks...});
    else return Detail::WhenAllTuple<Ts...>(std::move(tasks)...);
}

// Completes with the index of the first task to finish, whatever its outcome; the others
// run on. An empty list throws ArgumentException.
template <class... Ts>
    requires(sizeof...(Ts) >= 1)
Task<int> WhenAny(Task<Ts>... tasks) {
    return Detail::WhenAnyCore(std::vector<Detail::TaskBase>{tasks...});
}

namespace Detail {
template <class T>
Task<WhenAnyResult<T>> WhenAnyWinner(std::vector<Task<T>> tasks) {
    auto first = WhenAnyCore(std::vector<TaskBase>(tasks.begin(), tasks.end()));
    int index = co_await first;
    co_return WhenAnyResult<T>{index, tasks[static_cast<std::size_t>(index)]};
}
} // namespace Detail

template <class T>
Task<WhenAnyResult<T>> WhenAny(std::vector<Task<T>> tasks) {
    if (tasks.empty()) throw ArgumentException("The tasks argument contains no tasks.", "tasks");
    return Detail::WhenAnyWinner<T>(std::move(tasks));
}

namespace Detail {

// Races the task against the token. The frame holds the task only through the race, so a
// task that can never finish is let go of; one that loses runs on, and a fault it ends with
// later reaches the unobserved-exception handler.
template <class T>
Task<T> AttachImpl(Task<T> task, CancellationToken token) {
    CancellationTokenRegistration registration;
    std::vector<TaskBase> racers;
    {
        // Only the callback keeps the source: once the token can never fire, its side of the
        // race can never finish either.
        TaskCompletionSource<void> canceled;
        registration = token.Register([canceled, token]() mutable { canceled.TrySetCanceled(token); });
        racers.reserve(2);
        racers.push_back(std::move(task));
        racers.push_back(canceled.Task());
    }
    struct Unregister {
        CancellationTokenRegistration& r;
        ~Unregister() { r.Dispose(); }
    } unregister{registration};
    AnyAwaiter race(std::move(racers));
    int index = co_await race;
    auto winner = race.Take(index);
    if (index == 1) {
        winner.Promise()->RethrowIfFailed();
        throw OperationCanceledException(token);
    }
    auto finished = TaskAccess::Adopt<T>(std::move(winner));
    if constexpr (std::is_void_v<T>) typename Task<T>::Awaiter(finished).GetResult();
    else co_return typename Task<T>::Awaiter(finished).GetResult();
}

} // namespace Detail

// Ends the await with OperationCanceledException when `token` fires; `task` runs on.
template <class T>
Task<T> AttachExternalCancellation(Task<T> task, CancellationToken token) {
    if (!token.CanBeCanceled() || task.IsCompleted()) return task;
    if (token.IsCancellationRequested()) return Task<T>::FromCanceled(token);
    return Detail::AttachImpl<T>(std::move(task), std::move(token));
}

// --- waiting on the player loop -----------------------------------------------------------

namespace Detail {

// An awaiter that waits in the loop's queue for its timing. A cancelled token ends the wait
// at the next Run with OperationCanceledException carrying the token.
class LoopAwaiter : public IPlayerLoopItem {
public:
    LoopAwaiter(PlayerLoopTiming timing, CancellationToken token) : _timing(timing), _token(std::move(token)) {}
    LoopAwaiter(const LoopAwaiter&) = delete;
    LoopAwaiter& operator=(const LoopAwaiter&) = delete;

    bool await_ready() {
        if (_token.IsCancellationRequested()) {
            _canceled = true;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> h) {
        _handle = h;
        PlayerLoop::Current().AddItem(_timing, this);
    }
    void await_resume() {
        if (_canceled) throw OperationCanceledException(_token);
        if (_error) std::rethrow_exception(_error);
    }

    bool MoveNext() final;
    void Abandon() noexcept final;

protected:
    ~LoopAwaiter() = default;
    // True when the wait is over.
    virtual bool Step(const FrameClock& clock) = 0;

    PlayerLoopTiming _timing;

private:
    CancellationToken _token;
    std::coroutine_handle<> _handle;
    std::exception_ptr _error;
    bool _canceled = false;
};

Task<void> WaitOnLoop(int kind, double amount, DelayType delayType, PlayerLoopTiming timing,
                      CancellationToken token);
Task<void> WaitPredicate(std::function<bool()> predicate, bool until, PlayerLoopTiming timing,
                         CancellationToken token);

} // namespace Detail

// The next Run of `timing`.
Task<void> Yield(PlayerLoopTiming timing = PlayerLoopTiming::Update, CancellationToken token = {});
Task<void> Yield(CancellationToken token);
// The first Run of `timing` in a later frame (FrameClock::frameCount has moved on).
Task<void> NextFrame(PlayerLoopTiming timing = PlayerLoopTiming::Update, CancellationToken token = {});
Task<void> NextFrame(CancellationToken token);
// The Run of `timing` in the `frameCount`-th later frame; 0 is the next Run.
Task<void> DelayFrame(int frameCount, PlayerLoopTiming timing = PlayerLoopTiming::Update,
                      CancellationToken token = {});
// DeltaTime sums the scaled seconds of each Run (so time scale 0 holds it), UnscaledDeltaTime
// the unscaled ones, Realtime compares FrameClock::realtimeSinceStartup. Negative or NaN
// seconds fault the task with ArgumentOutOfRangeException.
Task<void> Delay(double seconds, DelayType delayType = DelayType::DeltaTime,
                 PlayerLoopTiming timing = PlayerLoopTiming::Update, CancellationToken token = {});
Task<void> Delay(double seconds, CancellationToken token);
template <class Rep, class Period>
Task<void> Delay(std::chrono::duration<Rep, Period> duration, DelayType delayType = DelayType::DeltaTime,
                 PlayerLoopTiming timing = PlayerLoopTiming::Update, CancellationToken token = {}) {
    return Delay(std::chrono::duration<double>(duration).count(), delayType, timing, std::move(token));
}
// Checked at once and then at each Run of `timing`; an exception from the predicate faults
// the task.
Task<void> WaitUntil(std::function<bool()> predicate, PlayerLoopTiming timing = PlayerLoopTiming::Update,
                     CancellationToken token = {});
Task<void> WaitWhile(std::function<bool()> predicate, PlayerLoopTiming timing = PlayerLoopTiming::Update,
                     CancellationToken token = {});

// --- time-outs ----------------------------------------------------------------------------

namespace Detail {

// Races `task` against a delay. Returns true when the delay won; the task's own outcome
// passes on when it finished first. The task is never cancelled: it runs on when it loses,
// and a fault it ends with later reaches the unobserved-exception handler. The delay is
// cancelled once the task has won, so it leaves the loop at its next Run.
template <class T>
Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<ValueOf<T>>>> RaceDelay(
    Task<T> task, double seconds, DelayType delayType, PlayerLoopTiming timing) {
    if (!(seconds >= 0))
        throw ArgumentOutOfRangeException("timeout", "The time-out must be a non-negative number of seconds.");
    CancellationTokenSource delayCancel;
    std::vector<TaskBase> racers;
    racers.reserve(2);
    racers.push_back(std::move(task));
    racers.push_back(Delay(seconds, delayType, timing, delayCancel.Token()));
    AnyAwaiter race(std::move(racers));
    int index = co_await race;
    if (index == 1) {
        if constexpr (std::is_void_v<T>) co_return true;
        else co_return std::nullopt;
    }
    delayCancel.Cancel();
    auto finished = TaskAccess::Adopt<T>(race.Take(0));
    if constexpr (std::is_void_v<T>) {
        typename Task<T>::Awaiter(finished).GetResult();
        co_return false;
    } else {
        co_return std::optional<ValueOf<T>>(typename Task<T>::Awaiter(finished).GetResult());
    }
}

template <class T>
Task<T> TimeoutImpl(Task<T> task, double seconds, DelayType delayType, PlayerLoopTiming timing) {
    auto raced = RaceDelay<T>(std::move(task), seconds, delayType, timing);
    auto outcome = co_await raced;
    if constexpr (std::is_void_v<T>) {
        if (outcome) throw TimeoutException("The operation has timed out.");
    } else {
        if (!outcome) throw TimeoutException("The operation has timed out.");
        co_return std::move(*outcome);
    }
}

} // namespace Detail

// Awaits `task` for at most `seconds` of `delayType` time, counted at each Run of `timing`
// (scaled frame time at Update by default, so a time scale of 0 holds it). The task's own
// outcome passes on; when the time runs out first the await ends with TimeoutException and
// `task` runs on, never cancelled. Negative or NaN seconds fault with
// ArgumentOutOfRangeException.
template <class T>
Task<T> Timeout(Task<T> task, double seconds, DelayType delayType = DelayType::DeltaTime,
                PlayerLoopTiming timing = PlayerLoopTiming::Update) {
    return Detail::TimeoutImpl<T>(std::move(task), seconds, delayType, timing);
}

// As Timeout, but the time running out completes with true instead of throwing; false when
// `task` finished first. A fault or cancellation of `task` itself passes on: swallowing it
// would report a failure as success.
inline Task<bool> TimeoutWithoutException(Task<void> task, double seconds,
                                          DelayType delayType = DelayType::DeltaTime,
                                          PlayerLoopTiming timing = PlayerLoopTiming::Update) {
    return Detail::RaceDelay<void>(std::move(task), seconds, delayType, timing);
}

} // namespace System::Threading::Tasks
