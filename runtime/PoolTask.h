#pragma once
// Tasks on real threads, as .NET's Task without a synchronisation context: Run puts work on
// the pool, Delay waits on the timer thread, completion sources finish a task from any
// thread. A function returning PoolTask<T> may be a coroutine: it starts on the calling
// thread and, after each co_await, goes on on the thread that completed the awaited task.
//
// Where a task completes decides where its awaiters go on: Run's work and delays complete on
// pool threads; a completion source completes on the thread that sets it, and its awaiters
// run there before TrySet... returns, as in .NET. ContinueWith always runs on the pool.
//
// Blocking Wait or Result on a pool thread for a task that needs a pool thread can starve the
// fixed pool; await instead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/Cancellation.h"
#include "runtime/Exception.h"
#include "runtime/ThreadPool.h"

namespace System::Threading::Tasks {

enum class PoolTaskStatus { Pending, Succeeded, Faulted, Canceled };

template <class T = void>
class PoolTask;

template <class T = void>
class PoolTaskCompletionSource;

// Apart from Detail: Task.h defines its own Promise<void> and promise base there, and two
// classes under one name in one program merge at link time (a frame built by the wrong
// constructor).
namespace PoolDetail {

// An awaiting coroutine, resumed in place, or any other callback.
struct Continuation {
    std::coroutine_handle<> coroutine;
    std::function<void()> callback;
    void operator()() const {
        if (coroutine)
            coroutine.resume();
        else
            callback();
    }
};

class PoolTaskStateBase {
public:
    PoolTaskStateBase() = default;
    PoolTaskStateBase(const PoolTaskStateBase&) = delete;
    PoolTaskStateBase& operator=(const PoolTaskStateBase&) = delete;
    virtual ~PoolTaskStateBase() = default;

    PoolTaskStatus Status() const noexcept { return _status.load(std::memory_order_acquire); }
    bool IsCompleted() const noexcept { return Status() != PoolTaskStatus::Pending; }

    void Wait() const;
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

    // Rethrows the failure of a completed task: its exception, or the cancellation.
    void ThrowIfFailed() const;
    // The failure of a Faulted task; null otherwise.
    std::exception_ptr Exception() const noexcept;
    // What a Faulted or Canceled task rethrows; null while pending or after success.
    std::exception_ptr Failure() const noexcept;

    // Keeps `c` for completion; false when already complete (the caller goes on itself).
    bool AddContinuation(Continuation c);
    // Runs `fn` on completion, at once when already complete.
    void OnCompleted(std::function<void()> fn);

    bool TrySetException(std::exception_ptr error);
    bool TrySetCanceled(const CancellationToken& token);
    // Canceled with an OperationCanceledException already thrown.
    bool TryCancel(std::exception_ptr canceled);

    // Coroutine end: the outcome is stored first, published when the frame is gone.
    void StoreFailure(std::exception_ptr error, bool canceled) noexcept;
    void StoreSucceeded() noexcept { _stored = PoolTaskStatus::Succeeded; }
    // Publishes the stored outcome; gives back the last awaiting coroutine (or null) for the
    // caller to resume, having run the other continuations.
    std::coroutine_handle<> PublishStored() noexcept;

protected:
    // Sets the outcome through `set` under the lock, then wakes waiters and continuations.
    template <class Set>
    bool TryComplete(PoolTaskStatus status, Set&& set) {
        std::vector<Continuation> continuations;
        {
            std::lock_guard lock(_mutex);
            if (Status() != PoolTaskStatus::Pending) return false;
            set();
            _status.store(status, std::memory_order_release);
            continuations.swap(_continuations);
        }
        _done.notify_all();
        for (auto& c : continuations) c();
        return true;
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _done;
    std::atomic<PoolTaskStatus> _status{PoolTaskStatus::Pending};
    std::exception_ptr _error;
    std::vector<Continuation> _continuations;
    PoolTaskStatus _stored = PoolTaskStatus::Pending;
};

template <class T>
class PoolTaskState final : public PoolTaskStateBase {
public:
    template <class U>
    bool TrySetResult(U&& value) {
        return TryComplete(PoolTaskStatus::Succeeded, [&] { _value.emplace(std::forward<U>(value)); });
    }
    template <class U>
    void StoreValue(U&& value) {
        _value.emplace(std::forward<U>(value));
        StoreSucceeded();
    }
    // A copy, as every holder of the task may read it.
    T Get() const {
        Wait();
        ThrowIfFailed();
        return *_value;
    }

private:
    std::optional<T> _value;
};

template <>
class PoolTaskState<void> final : public PoolTaskStateBase {
public:
    bool TrySetResult() {
        return TryComplete(PoolTaskStatus::Succeeded, [] {});
    }
    void Get() const {
        Wait();
        ThrowIfFailed();
    }
};

// Gives `target` the outcome of `source`, which must be a PoolTaskState<T> unless T is void.
template <class T>
void CopyOutcome(const PoolTaskStateBase& source, PoolTaskState<T>& target) {
    switch (source.Status()) {
    case PoolTaskStatus::Succeeded:
        if constexpr (std::is_void_v<T>)
            target.TrySetResult();
        else
            target.TrySetResult(static_cast<const PoolTaskState<T>&>(source).Get());
        break;
    case PoolTaskStatus::Faulted: target.TrySetException(source.Failure()); break;
    case PoolTaskStatus::Canceled: target.TryCancel(source.Failure()); break;
    case PoolTaskStatus::Pending: break;
    }
}

// Call inside a catch block.
void FailCurrent(PoolTaskStateBase& state, const CancellationToken& token) noexcept;

template <class T, class F>
void Complete(PoolTaskState<T>& state, F& body, const CancellationToken& token) {
    try {
        if constexpr (std::is_void_v<T>) {
            body();
            state.TrySetResult();
        } else {
            state.TrySetResult(body());
        }
    } catch (...) {
        FailCurrent(state, token);
    }
}

// Queues `work` to the pool unless `token` cancels `state` before it starts.
void RunOnPool(std::shared_ptr<PoolTaskStateBase> state, const CancellationToken& token, std::function<void()> work);

// Reaches the handles' state for the helpers below.
struct TaskAccess {
    template <class U>
    static PoolTask<U> Make(std::shared_ptr<PoolTaskState<U>> state) noexcept;
    // A handle to `state`, which must be a PoolTaskState<U> unless U is void.
    template <class U>
    static PoolTask<U> FromBase(std::shared_ptr<PoolTaskStateBase> state) noexcept;
    template <class U>
        requires(!std::is_void_v<U>)
    static std::shared_ptr<PoolTaskState<U>> State(const PoolTask<U>& task);
    static const std::shared_ptr<PoolTaskStateBase>& Base(const PoolTask<>& task);
};

template <class U>
struct PoolTaskTraits {
    static constexpr bool IsTask = false;
};
template <class U>
struct PoolTaskTraits<PoolTask<U>> {
    static constexpr bool IsTask = true;
    using Value = U;
};

template <class T>
struct PromiseBase;

// A coroutine that ends resumes the coroutine awaiting it. Done by plain calls, a chain of
// coroutines ending one after another would grow the stack by one call per link; the
// compiler's symmetric transfer avoids it only where it makes a tail call (not in every
// build). So the thread runs a small loop instead: the coroutine that the loop resumed
// hands it the next one. ClaimResumeLoop tells whether `frame` is the one the loop of this
// thread is resuming; ResumeNext then passes `next` on, or starts a loop of its own.
bool ClaimResumeLoop(void* frame) noexcept;
std::coroutine_handle<> ResumeNext(bool claimed, std::coroutine_handle<> next) noexcept;

template <class T>
struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> frame) noexcept {
        const bool claimed = ClaimResumeLoop(frame.address());
        // The frame goes first, so that an awaiter resumed here may drop the last handle.
        auto state = std::move(frame.promise().state);
        frame.destroy();
        return ResumeNext(claimed, state->PublishStored());
    }
    void await_resume() const noexcept {}
};

template <class T>
struct PromiseBase {
    std::shared_ptr<PoolTaskState<T>> state = std::make_shared<PoolTaskState<T>>();

    std::suspend_never initial_suspend() const noexcept { return {}; }
    FinalAwaiter<T> final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept {
        bool canceled = false;
        try {
            throw;
        } catch (const OperationCanceledException&) {
            canceled = true;
        } catch (...) {
        }
        state->StoreFailure(std::current_exception(), canceled);
    }
};

template <class T>
struct Promise : PromiseBase<T> {
    PoolTask<T> get_return_object();
    template <class U>
        requires std::is_constructible_v<T, U&&>
    void return_value(U&& value) {
        this->state->StoreValue(std::forward<U>(value));
    }
};

template <>
struct Promise<void> : PromiseBase<void> {
    PoolTask<void> get_return_object();
    void return_void() { this->state->StoreSucceeded(); }
};

template <class T>
struct Awaiter {
    std::shared_ptr<PoolTaskState<T>> state;
    bool await_ready() const noexcept { return state->IsCompleted(); }
    bool await_suspend(std::coroutine_handle<> awaiting) { return state->AddContinuation({awaiting, {}}); }
    T await_resume() const { return state->Get(); }
};

template <>
struct Awaiter<void> {
    std::shared_ptr<PoolTaskStateBase> state;
    bool await_ready() const noexcept { return state->IsCompleted(); }
    bool await_suspend(std::coroutine_handle<> awaiting) { return state->AddContinuation({awaiting, {}}); }
    void await_resume() const { state->ThrowIfFailed(); }
};

} // namespace PoolDetail

// The untyped task, and the static operations that make tasks. Every PoolTask<T> is one.
template <>
class PoolTask<void> {
public:
    using ValueType = void;
    using promise_type = PoolDetail::Promise<void>;

    // No task (C#'s null): operations on it throw NullReferenceException.
    PoolTask() noexcept = default;

    explicit operator bool() const noexcept { return _state != nullptr; }
    friend bool operator==(const PoolTask& a, const PoolTask& b) noexcept { return a._state == b._state; }

    PoolTaskStatus Status() const { return Base().Status(); }
    bool IsCompleted() const { return Base().IsCompleted(); }
    // The exception of a Faulted task, else null.
    std::exception_ptr Exception() const { return Base().Exception(); }

    // Waits for the end; a Faulted or Canceled task rethrows its exception.
    void Wait() const {
        Base().Wait();
        Base().ThrowIfFailed();
    }
    // False when the time ran out first.
    template <class Rep, class Period>
    bool Wait(std::chrono::duration<Rep, Period> timeout) const {
        // Beyond a few decades it is a wait for ever (and the sum below would overflow).
        if (std::chrono::duration<double>(timeout).count() > 1e9) {
            Wait();
            return true;
        }
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::ceil<std::chrono::steady_clock::duration>(timeout);
        if (!Base().WaitUntil(deadline)) return false;
        Base().ThrowIfFailed();
        return true;
    }
    void Result() const { Wait(); }

    // Runs `next(this task)` on the pool once this task has ended, whatever its outcome.
    template <class F>
        requires std::is_invocable_v<F&, PoolTask<>>
    auto ContinueWith(F next) const;

    PoolDetail::Awaiter<void> operator co_await() const { return {Shared()}; }

    // Runs `work` on the pool. A `work` that returns a PoolTask gives that task's outcome.
    // `token`, cancelled before `work` starts, cancels the task instead.
    template <class F>
        requires std::is_invocable_v<F&>
    static auto Run(F work, CancellationToken token = {});

    // Ends after `delay` of real time; -1 ms waits for ever. `token` ends it as Canceled at once.
    static PoolTask<> Delay(int millisecondsDelay, CancellationToken token = {});
    template <class Rep, class Period>
    static PoolTask<> Delay(std::chrono::duration<Rep, Period> delay, CancellationToken token = {}) {
        // Checked in floating point first: the conversion itself could overflow.
        const double ms = std::chrono::duration<double, std::milli>(delay).count();
        if (!(ms >= -1.0 && ms <= MaxDelayMilliseconds))
            return DelayFor(std::chrono::milliseconds::min(), std::move(token), "delay");
        return DelayFor(std::chrono::ceil<std::chrono::milliseconds>(delay), std::move(token), "delay");
    }

    // The first task to end, whatever its outcome.
    template <class T>
    static PoolTask<PoolTask<T>> WhenAny(std::vector<PoolTask<T>> tasks);
    template <class... Ts>
        requires(sizeof...(Ts) >= 1)
    static PoolTask<PoolTask<>> WhenAny(PoolTask<Ts>... tasks);

    // Ends when all have: Faulted with the first faulted task's exception (in list order),
    // else Canceled if one was, else with every result in list order.
    template <class T>
    static auto WhenAll(std::vector<PoolTask<T>> tasks);
    template <class... Ts>
        requires(sizeof...(Ts) >= 1)
    static PoolTask<> WhenAll(PoolTask<Ts>... tasks) {
        return WhenAll(std::vector<PoolTask<>>{PoolTask<>(tasks)...});
    }

    template <class T>
    static PoolTask<std::decay_t<T>> FromResult(T&& value);
    static PoolTask<> CompletedTask();

protected:
    explicit PoolTask(std::shared_ptr<PoolDetail::PoolTaskStateBase> state) noexcept : _state(std::move(state)) {}

    PoolDetail::PoolTaskStateBase& Base() const {
        if (!_state) throw NullReferenceException();
        return *_state;
    }
    const std::shared_ptr<PoolDetail::PoolTaskStateBase>& Shared() const {
        Base();
        return _state;
    }

    friend struct PoolDetail::TaskAccess;

private:
    static constexpr double MaxDelayMilliseconds = 4294967294.0;
    static PoolTask<> DelayFor(std::chrono::milliseconds delay, CancellationToken token, const char* paramName);

    std::shared_ptr<PoolDetail::PoolTaskStateBase> _state;
};

template <class T>
class PoolTask : public PoolTask<void> {
public:
    using ValueType = T;
    using promise_type = PoolDetail::Promise<T>;

    PoolTask() noexcept = default;

    // Waits, then gives a copy of the result or rethrows the task's exception.
    T Result() const { return State()->Get(); }

    template <class F>
        requires std::is_invocable_v<F&, PoolTask<T>>
    auto ContinueWith(F next) const;

    PoolDetail::Awaiter<T> operator co_await() const { return {State()}; }

private:
    friend struct PoolDetail::TaskAccess;

    explicit PoolTask(std::shared_ptr<PoolDetail::PoolTaskState<T>> state) noexcept : PoolTask<void>(std::move(state)) {}

    std::shared_ptr<PoolDetail::PoolTaskState<T>> State() const {
        return std::static_pointer_cast<PoolDetail::PoolTaskState<T>>(Shared());
    }
};

// A task that the code holding the source completes, from any thread. The first TrySet...
// wins; its continuations run once, on the calling thread.
template <class T>
class PoolTaskCompletionSource {
public:
    PoolTaskCompletionSource() : _state(std::make_shared<PoolDetail::PoolTaskState<T>>()) {}

    PoolTask<T> Task() const { return PoolDetail::TaskAccess::Make<T>(_state); }

    bool TrySetResult()
        requires std::is_void_v<T>
    {
        return _state->TrySetResult();
    }
    template <class U = T>
        requires(!std::is_void_v<T> && std::is_constructible_v<T, U &&>)
    bool TrySetResult(U&& value) {
        return _state->TrySetResult(std::forward<U>(value));
    }
    bool TrySetException(std::exception_ptr error) {
        if (!error) throw ArgumentNullException("exception");
        return _state->TrySetException(std::move(error));
    }
    bool TrySetCanceled(CancellationToken token = {}) { return _state->TrySetCanceled(token); }

private:
    std::shared_ptr<PoolDetail::PoolTaskState<T>> _state;
};

// ---- definitions that need the whole family ----

namespace PoolDetail {

template <class U>
PoolTask<U> TaskAccess::Make(std::shared_ptr<PoolTaskState<U>> state) noexcept {
    return PoolTask<U>(std::move(state));
}
template <class U>
PoolTask<U> TaskAccess::FromBase(std::shared_ptr<PoolTaskStateBase> state) noexcept {
    if constexpr (std::is_void_v<U>)
        return PoolTask<>(std::move(state));
    else
        return PoolTask<U>(std::static_pointer_cast<PoolTaskState<U>>(std::move(state)));
}
template <class U>
    requires(!std::is_void_v<U>)
std::shared_ptr<PoolTaskState<U>> TaskAccess::State(const PoolTask<U>& task) {
    return std::static_pointer_cast<PoolTaskState<U>>(task.Shared());
}
inline const std::shared_ptr<PoolTaskStateBase>& TaskAccess::Base(const PoolTask<>& task) { return task.Shared(); }

template <class T>
PoolTask<T> Promise<T>::get_return_object() {
    return TaskAccess::Make<T>(this->state);
}
inline PoolTask<void> Promise<void>::get_return_object() { return TaskAccess::Make<void>(this->state); }

template <class T, class F>
auto ContinueOnPool(PoolTask<T> antecedent, F next) {
    using U = std::invoke_result_t<F&, PoolTask<T>>;
    auto result = std::make_shared<PoolTaskState<U>>();
    auto source = TaskAccess::Base(antecedent);
    auto fn = std::make_shared<F>(std::move(next));
    source->OnCompleted([result, fn, antecedent = std::move(antecedent)] {
        ThreadPool::QueueUserWorkItem([result, fn, antecedent] {
            auto call = [&]() -> U { return (*fn)(antecedent); };
            Complete(*result, call, CancellationToken());
        });
    });
    return TaskAccess::Make<U>(std::move(result));
}

} // namespace PoolDetail

template <class F>
    requires std::is_invocable_v<F&, PoolTask<>>
auto PoolTask<void>::ContinueWith(F next) const {
    return PoolDetail::ContinueOnPool(*this, std::move(next));
}

template <class T>
template <class F>
    requires std::is_invocable_v<F&, PoolTask<T>>
auto PoolTask<T>::ContinueWith(F next) const {
    return PoolDetail::ContinueOnPool(*this, std::move(next));
}

template <class F>
    requires std::is_invocable_v<F&>
auto PoolTask<void>::Run(F work, CancellationToken token) {
    using U = std::invoke_result_t<F&>;
    auto fn = std::make_shared<F>(std::move(work));
    if constexpr (PoolDetail::PoolTaskTraits<U>::IsTask) {
        // The work makes a task; the outer task ends as that one does.
        using V = typename PoolDetail::PoolTaskTraits<U>::Value;
        auto result = std::make_shared<PoolDetail::PoolTaskState<V>>();
        PoolDetail::RunOnPool(result, token, [result, fn, token] {
            U inner;
            try {
                inner = (*fn)();
            } catch (...) {
                PoolDetail::FailCurrent(*result, token);
                return;
            }
            if (!inner) {
                result->TrySetException(std::make_exception_ptr(
                    InvalidOperationException("The work given to Run returned no task.")));
                return;
            }
            auto innerState = PoolDetail::TaskAccess::Base(inner);
            innerState->OnCompleted([result, innerState] { PoolDetail::CopyOutcome<V>(*innerState, *result); });
        });
        return PoolDetail::TaskAccess::Make<V>(std::move(result));
    } else {
        auto result = std::make_shared<PoolDetail::PoolTaskState<U>>();
        PoolDetail::RunOnPool(result, token, [result, fn, token] { PoolDetail::Complete(*result, *fn, token); });
        return PoolDetail::TaskAccess::Make<U>(std::move(result));
    }
}

template <class T>
PoolTask<PoolTask<T>> PoolTask<void>::WhenAny(std::vector<PoolTask<T>> tasks) {
    if (tasks.empty()) throw ArgumentException("The tasks argument contains no tasks.", "tasks");
    for (const auto& task : tasks)
        if (!task) throw ArgumentException("The tasks argument included a null value.", "tasks");
    auto result = std::make_shared<PoolDetail::PoolTaskState<PoolTask<T>>>();
    // Weak both ways: a task that never ends keeps neither the result nor itself alive.
    std::weak_ptr<PoolDetail::PoolTaskState<PoolTask<T>>> weakResult = result;
    for (const auto& task : tasks) {
        const auto& state = PoolDetail::TaskAccess::Base(task);
        std::weak_ptr<PoolDetail::PoolTaskStateBase> weakTask = state;
        state->OnCompleted([weakResult, weakTask] {
            auto r = weakResult.lock();
            auto t = weakTask.lock();
            if (r && t) r->TrySetResult(PoolDetail::TaskAccess::FromBase<T>(std::move(t)));
        });
        if (result->IsCompleted()) break;
    }
    return PoolDetail::TaskAccess::Make<PoolTask<T>>(std::move(result));
}

template <class... Ts>
    requires(sizeof...(Ts) >= 1)
PoolTask<PoolTask<>> PoolTask<void>::WhenAny(PoolTask<Ts>... tasks) {
    return WhenAny(std::vector<PoolTask<>>{PoolTask<>(tasks)...});
}

template <class T>
auto PoolTask<void>::WhenAll(std::vector<PoolTask<T>> tasks) {
    using R = std::conditional_t<std::is_void_v<T>, void, std::vector<T>>;
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    for (const auto& task : tasks)
        if (!task) throw ArgumentException("The tasks argument included a null value.", "tasks");
    auto result = std::make_shared<PoolDetail::PoolTaskState<R>>();

    // Each task leaves its outcome in its own slot; the last one to end settles the result.
    struct Join {
        std::weak_ptr<PoolDetail::PoolTaskState<R>> result;
        std::vector<PoolTaskStatus> statuses;
        std::vector<std::exception_ptr> failures;
        std::vector<Slot> values;
        std::atomic<std::size_t> remaining;
    };
    const std::size_t n = tasks.size();
    auto join = std::make_shared<Join>();
    join->result = result;
    join->statuses.assign(n, PoolTaskStatus::Pending);
    join->failures.resize(n);
    join->values.resize(n);
    join->remaining.store(n);

    auto settle = [](Join& j) {
        auto r = j.result.lock();
        if (!r) return;
        for (std::size_t i = 0; i < j.statuses.size(); ++i)
            if (j.statuses[i] == PoolTaskStatus::Faulted) {
                r->TrySetException(j.failures[i]);
                return;
            }
        for (std::size_t i = 0; i < j.statuses.size(); ++i)
            if (j.statuses[i] == PoolTaskStatus::Canceled) {
                r->TryCancel(j.failures[i]);
                return;
            }
        if constexpr (std::is_void_v<T>) {
            r->TrySetResult();
        } else {
            std::vector<T> values;
            values.reserve(j.values.size());
            for (auto& v : j.values) values.push_back(std::move(*v));
            r->TrySetResult(std::move(values));
        }
    };

    if (n == 0) {
        settle(*join);
        return PoolDetail::TaskAccess::Make<R>(std::move(result));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto& state = PoolDetail::TaskAccess::Base(tasks[i]);
        // A state is alive while it runs its own continuations.
        PoolDetail::PoolTaskStateBase* task = state.get();
        state->OnCompleted([join, i, task, settle] {
            join->statuses[i] = task->Status();
            join->failures[i] = task->Failure();
            if constexpr (!std::is_void_v<T>) {
                if (task->Status() == PoolTaskStatus::Succeeded)
                    join->values[i].emplace(static_cast<PoolDetail::PoolTaskState<T>&>(*task).Get());
            }
            if (join->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) settle(*join);
        });
    }
    return PoolDetail::TaskAccess::Make<R>(std::move(result));
}

template <class T>
PoolTask<std::decay_t<T>> PoolTask<void>::FromResult(T&& value) {
    auto state = std::make_shared<PoolDetail::PoolTaskState<std::decay_t<T>>>();
    state->TrySetResult(std::forward<T>(value));
    return PoolDetail::TaskAccess::Make<std::decay_t<T>>(std::move(state));
}

} // namespace System::Threading::Tasks
