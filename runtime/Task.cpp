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

// What a walk over tasks that can never finish gathers.
struct StrandWork {
    std::vector<PromiseBase*> promises;  // still to walk
    std::vector<TaskBase> released;      // handles to let go of once the walk is over
};

void TaskWaiter::Strand(StrandWork& work) {
    if (promise) work.promises.push_back(promise);
}

namespace {

// A continuation with no waiter of its own: the list it sits in owns it.
class OwnedContinuation final : public Waiter {
public:
    OwnedContinuation(std::coroutine_handle<> handle, PromiseBase* promise) : _handle(handle), _promise(promise) {}

    std::coroutine_handle<> Wake() noexcept override {
        auto handle = _handle;
        delete this;
        return handle;
    }
    void Strand(StrandWork& work) override {
        if (_promise) work.promises.push_back(_promise);
    }
    void Orphan() noexcept override { delete this; }

private:
    std::coroutine_handle<> _handle;
    PromiseBase* _promise;
};

} // namespace

PromiseBase::~PromiseBase() {
    while (auto* waiter = PopFront(_waiters)) waiter->Orphan();
}

void PromiseBase::Splice(WaiterLink& from, WaiterLink& to) noexcept {
    if (from._next == &from) return;
    to._next = from._next;
    to._prev = from._prev;
    to._next->_prev = &to;
    to._prev->_next = &to;
    from._next = from._prev = &from;
}

Waiter* PromiseBase::PopFront(WaiterLink& list) noexcept {
    if (list._next == &list) return nullptr;
    auto* link = list._next;
    link->Unlink();
    return static_cast<Waiter*>(link);
}

std::size_t PromiseBase::WaiterCount() const noexcept {
    std::size_t count = 0;
    for (auto* link = _waiters._next; link != &_waiters; link = link->_next) ++count;
    return count;
}

void PromiseBase::AddWaiter(Waiter& waiter) {
    waiter.Unlink();
    waiter._prev = _waiters._prev;
    waiter._next = &_waiters;
    _waiters._prev->_next = &waiter;
    _waiters._prev = &waiter;
    // Waiting on a task that can never finish: the waiter never resumes either. Last step,
    // as it may free the waiter and, with it, this frame.
    if (IsUnreachable()) Strand(nullptr, &waiter);
}

void PromiseBase::AddWaiter(std::coroutine_handle<> continuation, PromiseBase* waiter) {
    AddWaiter(*new OwnedContinuation(continuation, waiter));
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

void PromiseBase::MarkUnreachable() noexcept { Strand(this, nullptr); }

void PromiseBase::Strand(PromiseBase* root, Waiter* waiter) noexcept {
    // Walk the waiters first and free afterwards: freeing a frame drops its handles, which
    // may free frames still to be walked. Only pending frames wait, and a frame that is
    // already marked had its waiters marked with it.
    std::vector<std::coroutine_handle<>> freeable;
    StrandWork work;
    try {
        if (root) work.promises.push_back(root);
        if (waiter) waiter->Strand(work);
        while (!work.promises.empty()) {
            auto* promise = work.promises.back();
            work.promises.pop_back();
            if (promise->_status != TaskStatus::Pending || promise->_unreachable.exchange(true)) continue;
            // A waiter may unlink itself here.
            for (auto* link = promise->_waiters._next; link != &promise->_waiters;) {
                auto* next = link->_next;
                static_cast<Waiter*>(link)->Strand(work);
                link = next;
            }
            if (promise->UseCount() == 1) freeable.push_back(promise->_self);
        }
    } catch (...) {
        // Out of memory: the frames not reached stay, as they would have without this.
    }
    // Nobody holds these, so nothing freed before them can free them a second time.
    for (auto frame : freeable) DestroyFrame(frame);
    work.released.clear();
}

void PromiseBase::Release() noexcept {
    // Read before the decrement: once it is done, another thread's release may free the frame.
    const bool unreachable = _unreachable.load(std::memory_order_acquire);
    auto previous = _refs.fetch_sub(1, std::memory_order_acq_rel);
    if (previous == 2 && unreachable) {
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
    // The waiters move to the stack: an awaiter resumed below may drop the last handle and
    // destroy this frame.
    WaiterLink pending;
    Splice(_waiters, pending);
    auto self = _self;
    if (_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ReportIfUnobserved();
        DestroyFrame(self);
        while (auto* waiter = PopFront(pending)) waiter->Orphan();
        return std::noop_coroutine();
    }
    // All but the last resume here, in the order they came; the last one gets the symmetric
    // transfer. A waiter resumed here may end a race, whose other waiters then leave `pending`.
    while (auto* waiter = PopFront(pending)) {
        auto next = waiter->Wake();
        if (!next) continue;
        if (!pending.IsLinked()) return next;
        next.resume();
    }
    return std::noop_coroutine();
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

AnyAwaiter::AnyAwaiter(std::vector<TaskBase> tasks)
    : _tasks(std::move(tasks)), _entries(std::make_unique<Entry[]>(_tasks.size())) {
    for (std::size_t i = 0; i < _tasks.size(); ++i) {
        _entries[i].race = this;
        _entries[i].index = i;
    }
}

bool AnyAwaiter::await_ready() noexcept {
    for (std::size_t i = 0; i < _tasks.size(); ++i) {
        if (_tasks[i].IsCompleted()) {
            _winner = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

void AnyAwaiter::Suspend(std::coroutine_handle<> h, PromiseBase* promise) {
    _handle = h;
    _promise = promise;
    // Only the last link can free this (all tasks can never finish), so read nothing of it
    // after that.
    const auto count = _tasks.size();
    auto* tasks = _tasks.data();
    auto* entries = _entries.get();
    for (std::size_t i = 0; i < count; ++i) tasks[i].Promise()->AddWaiter(entries[i]);
}

std::coroutine_handle<> AnyAwaiter::Entry::Wake() noexcept {
    // Decided: the losers run on with nothing of this race left on them.
    race->_winner = static_cast<int>(index);
    for (std::size_t i = 0; i < race->_tasks.size(); ++i) race->_entries[i].Unlink();
    return race->_handle;
}

void AnyAwaiter::Entry::Strand(StrandWork& work) {
    // This task can never win: let go of it now, once the walk is over.
    work.released.emplace_back();
    work.released.back() = std::move(race->_tasks[index]);
    Unlink();
    if (++race->_stranded == race->_tasks.size() && race->_promise) work.promises.push_back(race->_promise);
}

Task<int> WhenAnyCore(std::vector<TaskBase> tasks) {
    if (tasks.empty()) throw ArgumentException("The tasks argument contains no tasks.", "tasks");
    AnyAwaiter first(std::move(tasks));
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
