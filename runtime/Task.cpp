#include "runtime/Task.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace System::Threading::Tasks {

// --- unobserved exceptions ----------------------------------------------------------------

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

TaskScheduler::UnobservedExceptionHandler& Handler() {
    static TaskScheduler::UnobservedExceptionHandler handler;
    return handler;
}

void WriteToStderr(std::exception_ptr exception) noexcept {
    try {
        std::rethrow_exception(exception);
    } catch (const System::Exception& e) {
        std::fprintf(stderr, "Unobserved task exception: %s\n", e.ToString().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unobserved task exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unobserved task exception of unknown type\n");
    }
}

} // namespace

void TaskScheduler::SetUnobservedExceptionHandler(UnobservedExceptionHandler handler) {
    std::lock_guard lock(HandlerMutex());
    Handler() = std::move(handler);
}

void TaskScheduler::PublishUnobservedException(std::exception_ptr exception) noexcept {
    if (!exception) return;
    UnobservedExceptionHandler handler;
    try {
        std::lock_guard lock(HandlerMutex());
        handler = Handler();
    } catch (...) {
    }
    if (!handler) {
        WriteToStderr(exception);
        return;
    }
    try {
        handler(exception);
    } catch (...) {
        // The handler is the last stop; its own failure must not end the process.
        WriteToStderr(std::current_exception());
    }
}

// --- promise ------------------------------------------------------------------------------

namespace Detail {

void PromiseBase::unhandled_exception() noexcept {
    _exception = std::current_exception();
    try {
        throw;
    } catch (const OperationCanceledException&) {
        _status = TaskStatus::Canceled;
    } catch (...) {
        _status = TaskStatus::Faulted;
    }
}

void PromiseBase::AddWaiter(std::coroutine_handle<> continuation, PromiseBase* waiter) {
    if (!_continuation.handle) {
        _continuation = {continuation, waiter};
    } else {
        if (!_moreContinuations) _moreContinuations = std::make_unique<std::vector<Waiter>>();
        _moreContinuations->push_back({continuation, waiter});
    }
    // Waiting on a task that can never finish: the waiter never resumes either. Last step,
    // as it may free the waiter and, with it, this frame.
    if (waiter && IsUnreachable()) waiter->MarkUnreachable();
}

void PromiseBase::ReportIfUnobserved() noexcept {
    if (_status == TaskStatus::Faulted && !_observed) TaskScheduler::PublishUnobservedException(_exception);
}

namespace {

// A frame holds its parameters, often the previous task of a chain, until it is destroyed;
// destroying a long chain would recurse once per link. Frames freed while another one is
// being destroyed wait in a list instead, so the depth stays flat.
void DestroyFrame(std::coroutine_handle<> frame) noexcept {
    thread_local bool destroying = false;
    thread_local std::vector<std::coroutine_handle<>> deferred;
    if (destroying) {
        try {
            deferred.push_back(frame);
            return;
        } catch (...) {
            // Out of memory: fall back to destroying it here.
        }
        frame.destroy();
        return;
    }
    destroying = true;
    frame.destroy();
    while (!deferred.empty()) {
        auto next = deferred.back();
        deferred.pop_back();
        next.destroy();
    }
    destroying = false;
}

} // namespace

void PromiseBase::MarkUnreachable() noexcept {
    // Walk the waiters first and free afterwards: freeing a frame drops its handles, which
    // may free frames still to be walked. Only pending frames wait, and a frame that is
    // already marked had its waiters marked with it.
    std::vector<std::coroutine_handle<>> freeable;
    try {
        std::vector<PromiseBase*> work{this};
        while (!work.empty()) {
            auto* promise = work.back();
            work.pop_back();
            if (promise->_status != TaskStatus::Pending || promise->_unreachable.exchange(true)) continue;
            if (promise->_continuation.promise) work.push_back(promise->_continuation.promise);
            if (promise->_moreContinuations)
                for (auto& waiter : *promise->_moreContinuations)
                    if (waiter.promise) work.push_back(waiter.promise);
            if (promise->UseCount() == 1) freeable.push_back(promise->_self);
        }
    } catch (...) {
        // Out of memory: the frames not reached stay, as they would have without this.
    }
    // Nobody holds these, so nothing freed before them can free them a second time.
    for (auto frame : freeable) DestroyFrame(frame);
}

void PromiseBase::Release() noexcept {
    auto previous = _refs.fetch_sub(1, std::memory_order_acq_rel);
    if (previous == 2 && _unreachable.load(std::memory_order_acquire)) {
        // Only the suspended body is left and nothing can wake it: nobody can observe it.
        DestroyFrame(_self);
        return;
    }
    if (previous != 1) return;
    // The body's own reference is gone, so the frame has finished.
    ReportIfUnobserved();
    DestroyFrame(_self);
}

std::coroutine_handle<> PromiseBase::Finish() noexcept {
    // Everything needed afterwards moves to the stack: an awaiter resumed below may drop the
    // last handle and destroy this frame.
    auto first = std::exchange(_continuation, {}).handle;
    auto more = std::move(_moreContinuations);
    auto self = _self;
    if (_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ReportIfUnobserved();
        DestroyFrame(self);
        return std::noop_coroutine();
    }
    if (!first) return std::noop_coroutine();
    if (!more || more->empty()) return first;
    // Several awaiters: all but the last resume here, in the order they came; the last one
    // gets the symmetric transfer.
    first.resume();
    for (std::size_t i = 0; i + 1 < more->size(); ++i) (*more)[i].handle.resume();
    return more->back().handle;
}

// --- combinators --------------------------------------------------------------------------

Task<void> WhenAllCore(std::vector<TaskBase> tasks) {
    for (auto& task : tasks) {
        CompletionAwaiter finished{task};
        co_await finished;
    }
    // Like .NET's aggregate, the combined task takes every fault, so none goes unobserved;
    // only the first one is thrown.
    const TaskBase* faulted = nullptr;
    const TaskBase* canceled = nullptr;
    for (auto& task : tasks) {
        if (task.IsFaulted()) {
            task.Promise()->Observe();
            if (!faulted) faulted = &task;
        }
        if (task.IsCanceled() && !canceled) canceled = &task;
    }
    if (faulted) faulted->Promise()->RethrowIfFailed();
    if (canceled) canceled->Promise()->RethrowIfFailed();
}

namespace {
Task<void> WatchFirst(TaskBase task, int index, TaskCompletionSource<int> winner) {
    CompletionAwaiter finished{task};
    co_await finished;
    winner.TrySetResult(index);
}
} // namespace

Task<int> WhenAnyCore(std::vector<TaskBase> tasks) {
    if (tasks.empty()) throw ArgumentException("The tasks argument contains no tasks.", "tasks");
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (tasks[i].IsCompleted()) co_return static_cast<int>(i);
    Task<int> first;
    {
        // Only the watchers keep the source: when none of them can ever fire, this frame
        // goes with them.
        TaskCompletionSource<int> winner;
        for (std::size_t i = 0; i < tasks.size(); ++i) WatchFirst(tasks[i], static_cast<int>(i), winner).Forget();
        first = winner.Task();
    }
    co_return co_await first;
}

// --- waiting on the loop ------------------------------------------------------------------

bool LoopAwaiter::MoveNext() {
    if (_token.IsCancellationRequested()) {
        _canceled = true;
    } else {
        try {
            if (!Step(PlayerLoop::Current().Clock())) return true;
        } catch (...) {
            _error = std::current_exception();
        }
    }
    // Resuming may finish the coroutine and free this awaiter with its frame: touch nothing
    // afterwards.
    auto handle = _handle;
    handle.resume();
    return false;
}

void LoopAwaiter::Abandon() noexcept {
    _canceled = true;
    auto handle = _handle;
    handle.resume();
}

namespace {

enum WaitKind { YieldKind, NextFrameKind, DelayFrameKind, DelayKind };

class FrameAwaiter final : public LoopAwaiter {
public:
    FrameAwaiter(WaitKind kind, int frames, PlayerLoopTiming timing, CancellationToken token)
        : LoopAwaiter(timing, std::move(token)), _kind(kind), _frames(frames),
          _lastFrame(PlayerLoop::Current().Clock().frameCount) {}

protected:
    bool Step(const FrameClock& clock) override {
        if (_kind == YieldKind) return true;
        if (clock.frameCount != _lastFrame) {
            _lastFrame = clock.frameCount;
            ++_seen;
        }
        if (_kind == NextFrameKind) return _seen >= 1;
        return _seen >= _frames;
    }

private:
    WaitKind _kind;
    int _frames;
    int _seen = 0;
    std::int64_t _lastFrame;
};

class DelayAwaiter final : public LoopAwaiter {
public:
    DelayAwaiter(double seconds, DelayType type, PlayerLoopTiming timing, CancellationToken token)
        : LoopAwaiter(timing, std::move(token)), _type(type), _seconds(seconds) {
        if (type == DelayType::Realtime) _deadline = PlayerLoop::Current().Clock().realtimeSinceStartup + seconds;
    }

protected:
    bool Step(const FrameClock& clock) override {
        if (_type == DelayType::Realtime) return clock.realtimeSinceStartup >= _deadline;
        _elapsed += Elapsed(clock);
        return _elapsed >= _seconds;
    }

private:
    double Elapsed(const FrameClock& clock) const {
        if (_timing == PlayerLoopTiming::FixedUpdate) {
            // A physics step: its scaled length, or that length in unscaled seconds.
            if (_type == DelayType::DeltaTime) return clock.fixedDeltaTime;
            return clock.timeScale > 0 ? clock.fixedDeltaTime / clock.timeScale : 0;
        }
        return _type == DelayType::DeltaTime ? clock.deltaTime : clock.unscaledDeltaTime;
    }

    DelayType _type;
    double _seconds;
    double _elapsed = 0;
    double _deadline = 0;
};

class PredicateAwaiter final : public LoopAwaiter {
public:
    PredicateAwaiter(std::function<bool()>& predicate, bool until, PlayerLoopTiming timing,
                     CancellationToken token)
        : LoopAwaiter(timing, std::move(token)), _predicate(predicate), _until(until) {}

    bool await_ready() { return LoopAwaiter::await_ready() || Done(); }

protected:
    bool Step(const FrameClock&) override { return Done(); }

private:
    bool Done() { return _predicate() == _until; }

    std::function<bool()>& _predicate;
    bool _until;
};

} // namespace

Task<void> WaitOnLoop(int kind, double amount, DelayType delayType, PlayerLoopTiming timing,
                      CancellationToken token) {
    if (kind == DelayKind) {
        if (!(amount >= 0))
            throw ArgumentOutOfRangeException("seconds", "Delay does not allow a negative or NaN delay.");
        DelayAwaiter delay(amount, delayType, timing, token);
        co_await delay;
    } else {
        FrameAwaiter frames(static_cast<WaitKind>(kind), static_cast<int>(amount), timing, token);
        co_await frames;
    }
}

Task<void> WaitPredicate(std::function<bool()> predicate, bool until, PlayerLoopTiming timing,
                         CancellationToken token) {
    if (!predicate) throw ArgumentNullException("predicate");
    PredicateAwaiter wait(predicate, until, timing, token);
    co_await wait;
}

} // namespace Detail

Task<void> Yield(PlayerLoopTiming timing, CancellationToken token) {
    return Detail::WaitOnLoop(Detail::YieldKind, 0, DelayType::DeltaTime, timing, std::move(token));
}
Task<void> Yield(CancellationToken token) { return Yield(PlayerLoopTiming::Update, std::move(token)); }

Task<void> NextFrame(PlayerLoopTiming timing, CancellationToken token) {
    return Detail::WaitOnLoop(Detail::NextFrameKind, 0, DelayType::DeltaTime, timing, std::move(token));
}
Task<void> NextFrame(CancellationToken token) { return NextFrame(PlayerLoopTiming::Update, std::move(token)); }

Task<void> DelayFrame(int frameCount, PlayerLoopTiming timing, CancellationToken token) {
    if (frameCount < 0)
        return Task<void>::FromException(std::make_exception_ptr(
            ArgumentOutOfRangeException("frameCount", "Delay does not allow a negative frame count.")));
    return Detail::WaitOnLoop(Detail::DelayFrameKind, frameCount, DelayType::DeltaTime, timing, std::move(token));
}

Task<void> Delay(double seconds, DelayType delayType, PlayerLoopTiming timing, CancellationToken token) {
    return Detail::WaitOnLoop(Detail::DelayKind, seconds, delayType, timing, std::move(token));
}
Task<void> Delay(double seconds, CancellationToken token) {
    return Delay(seconds, DelayType::DeltaTime, PlayerLoopTiming::Update, std::move(token));
}

Task<void> WaitUntil(std::function<bool()> predicate, PlayerLoopTiming timing, CancellationToken token) {
    return Detail::WaitPredicate(std::move(predicate), true, timing, std::move(token));
}
Task<void> WaitWhile(std::function<bool()> predicate, PlayerLoopTiming timing, CancellationToken token) {
    return Detail::WaitPredicate(std::move(predicate), false, timing, std::move(token));
}

} // namespace System::Threading::Tasks
