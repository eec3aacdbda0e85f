/*
 * Keeps a task's outcome behind a mutex and an atomic status, and hands control to blocked
 * threads, callbacks and awaiting coroutines once that status leaves Pending. The error is written
 * before the status is released, so code that has seen a final status reads it without the lock.
 * Coroutines store their outcome, publish it after their frame is gone, then resume an awaiter
 * through a per-thread loop. Pool work and delays use the same state: a worker or timer races the
 * token's callback, and the first to act decides.
 */
#include "runtime/PoolTask.h"

namespace System::Threading::Tasks {
namespace PoolDetail {

void PoolTaskStateBase::Wait() const {
    if (IsCompleted()) return;
    std::unique_lock lock(_mutex);
    // The status changes under this mutex, so completion cannot slip in between the predicate's
    // check and the sleep.
    _done.wait(lock, [this] { return IsCompleted(); });
}

bool PoolTaskStateBase::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    if (IsCompleted()) return true;
    std::unique_lock lock(_mutex);
    return _done.wait_until(lock, deadline, [this] { return IsCompleted(); });
}

void PoolTaskStateBase::ThrowIfFailed() const {
    const auto status = Status();
    if (status == PoolTaskStatus::Faulted || status == PoolTaskStatus::Canceled) std::rethrow_exception(_error);
}

std::exception_ptr PoolTaskStateBase::Exception() const noexcept {
    return Status() == PoolTaskStatus::Faulted ? _error : nullptr;
}

std::exception_ptr PoolTaskStateBase::Failure() const noexcept {
    const auto status = Status();
    return status == PoolTaskStatus::Faulted || status == PoolTaskStatus::Canceled ? _error : nullptr;
}

// The check and the push share the lock under which completion swaps the list out, so a
// continuation is either in that list or refused here, not lost. On false, await_suspend returns
// false too and the coroutine goes on without suspending.
bool PoolTaskStateBase::AddContinuation(Continuation c) {
    std::lock_guard lock(_mutex);
    if (IsCompleted()) return false;
    _continuations.push_back(std::move(c));
    return true;
}

void PoolTaskStateBase::OnCompleted(std::function<void()> fn) {
    {
        std::lock_guard lock(_mutex);
        if (!IsCompleted()) {
            _continuations.push_back({{}, std::move(fn)});
            return;
        }
    }
    // Called with the lock released, as fn may come back to this state and the mutex is not
    // recursive.
    fn();
}

bool PoolTaskStateBase::TrySetException(std::exception_ptr error) {
    return TryComplete(PoolTaskStatus::Faulted, [&] { _error = std::move(error); });
}

bool PoolTaskStateBase::TrySetCanceled(const CancellationToken& token) {
    return TryCancel(std::make_exception_ptr(OperationCanceledException(token)));
}

bool PoolTaskStateBase::TryCancel(std::exception_ptr canceled) {
    return TryComplete(PoolTaskStatus::Canceled, [&] { _error = std::move(canceled); });
}

void PoolTaskStateBase::StoreFailure(std::exception_ptr error, bool canceled) noexcept {
    _error = std::move(error);
    _stored = canceled ? PoolTaskStatus::Canceled : PoolTaskStatus::Faulted;
}

// Needs a stored outcome first, since it publishes _stored without checking it. With coroutine A,
// callback B and coroutine C waiting in that order, C is taken off and returned while A and B run
// here; with a callback last, the whole list runs here and the result is null.
std::coroutine_handle<> PoolTaskStateBase::PublishStored() noexcept {
    std::vector<Continuation> continuations;
    {
        std::lock_guard lock(_mutex);
        _status.store(_stored, std::memory_order_release);
        continuations.swap(_continuations);
    }
    _done.notify_all();
    std::coroutine_handle<> next;
    if (!continuations.empty() && continuations.back().coroutine) {
        next = continuations.back().coroutine;
        continuations.pop_back();
    }
    for (auto& c : continuations) c();
    return next;
}

namespace {

struct ResumeLoop {
    void* current = nullptr;
    std::coroutine_handle<> next;
};

thread_local ResumeLoop* t_resumeLoop = nullptr;

} // namespace

bool ClaimResumeLoop(void* frame) noexcept {
    ResumeLoop* loop = t_resumeLoop;
    if (loop == nullptr || loop->current != frame) return false;
    // Cleared at once: a frame made later at the same address is not the one resumed.
    loop->current = nullptr;
    return true;
}

// If A awaits B and B awaits C, and C ends outside a loop, one starts here with B. B's end claims
// it and leaves A in next; B's resume then returns and the loop resumes A, so the stack does not
// deepen with the chain.
std::coroutine_handle<> ResumeNext(bool claimed, std::coroutine_handle<> next) noexcept {
    if (!next) return std::noop_coroutine();
    if (claimed) {
        t_resumeLoop->next = next;
        return std::noop_coroutine();
    }
    ResumeLoop loop;
    ResumeLoop* outer = t_resumeLoop;
    t_resumeLoop = &loop;
    while (next) {
        loop.current = next.address();
        // Emptied so that a coroutine that suspends again, rather than ending, stops the loop.
        loop.next = {};
        next.resume();
        next = loop.next;
    }
    t_resumeLoop = outer;
    return std::noop_coroutine();
}

// A cancellation for another token ends as Faulted, unlike in a coroutine, where
// unhandled_exception takes any OperationCanceledException as Canceled.
void FailCurrent(PoolTaskStateBase& state, const CancellationToken& token) noexcept {
    try {
        throw;
    } catch (const OperationCanceledException& e) {
        // Canceled only for the token the work was started with, as Task.Run does.
        if (token.IsCancellationRequested() && e.CancellationToken() == token)
            state.TryCancel(std::current_exception());
        else
            state.TrySetException(std::current_exception());
    } catch (...) {
        state.TrySetException(std::current_exception());
    }
}

namespace {

// Shared by a queued work item and the token's callback: whichever comes first decides.
struct RunControl {
    std::atomic<bool> started{false};
    std::mutex mutex;
    CancellationTokenRegistration registration;

    void Release() {
        CancellationTokenRegistration registration;
        {
            std::lock_guard lock(mutex);
            registration = std::move(this->registration);
        }
        registration.Dispose();
    }
};

struct DelayControl {
    std::mutex mutex;
    std::optional<Detail::TimerKey> key;
    CancellationTokenRegistration registration;

    void Release() {
        CancellationTokenRegistration registration;
        {
            std::lock_guard lock(mutex);
            registration = std::move(this->registration);
        }
        registration.Dispose();
    }
};

} // namespace

void RunOnPool(std::shared_ptr<PoolTaskStateBase> state, const CancellationToken& token, std::function<void()> work) {
    if (token.IsCancellationRequested()) {
        state->TrySetCanceled(token);
        return;
    }
    auto control = std::make_shared<RunControl>();
    if (token.CanBeCanceled()) {
        // Weak: the registration lives in the control, which must not keep itself alive.
        std::weak_ptr<RunControl> weakControl = control;
        std::weak_ptr<PoolTaskStateBase> weakState = state;
        auto registration = token.Register([weakControl, weakState, token] {
            auto c = weakControl.lock();
            // exchange gives the old value, so only the first of callback and worker sees false;
            // the other backs off.
            if (!c || c->started.exchange(true)) return;
            if (auto s = weakState.lock()) s->TrySetCanceled(token);
        });
        std::lock_guard lock(control->mutex);
        // Stored before the item is queued, so the worker's Release finds it.
        control->registration = std::move(registration);
    }
    ThreadPool::QueueUserWorkItem([control, work = std::move(work)] {
        if (control->started.exchange(true)) return; // cancelled while queued
        control->Release();
        work();
    });
}

} // namespace PoolDetail

PoolTask<> PoolTask<void>::Delay(int millisecondsDelay, CancellationToken token) {
    if (millisecondsDelay < -1)
        throw ArgumentOutOfRangeException(
            "millisecondsDelay", "The value needs to be either -1 (signifying an infinite timeout), 0 or a positive integer.");
    return DelayFor(std::chrono::milliseconds(millisecondsDelay), std::move(token), "millisecondsDelay");
}

PoolTask<> PoolTask<void>::DelayFor(std::chrono::milliseconds delay, CancellationToken token, const char* paramName) {
    using namespace std::chrono;
    constexpr auto maxDelay = milliseconds(static_cast<std::int64_t>(MaxDelayMilliseconds));
    // Accepts -1 to 4294967294 ms. The duration overload of Delay sends milliseconds::min() for a
    // value outside that range, so that it is rejected here.
    if (delay < milliseconds(-1) || delay > maxDelay)
        throw ArgumentOutOfRangeException(
            paramName, "The value needs to translate in milliseconds to -1 (signifying an infinite timeout), 0, or a "
                       "positive integer less than or equal to the maximum allowed timer duration.");

    auto state = std::make_shared<PoolDetail::PoolTaskState<void>>();
    if (token.IsCancellationRequested()) {
        state->TrySetCanceled(token);
        return PoolDetail::TaskAccess::Make<void>(std::move(state));
    }
    if (delay == milliseconds(0)) return CompletedTask();

    auto control = std::make_shared<PoolDetail::DelayControl>();
    // A delay of -1 skips the timer, leaving the token as the one thing that can end the task.
    if (delay > milliseconds(0)) {
        auto key = Detail::ScheduleTimer(steady_clock::now() + delay, [state, control](bool fired) {
            if (fired)
                state->TrySetResult();
            else
                state->TrySetCanceled(CancellationToken()); // the pool is shutting down
            control->Release();
        });
        if (!key) {
            state->TrySetCanceled(CancellationToken());
            return PoolDetail::TaskAccess::Make<void>(std::move(state));
        }
        std::lock_guard lock(control->mutex);
        // Stored before the token's callback is registered, so that callback finds no key only
        // when the delay is infinite.
        control->key = key;
    }
    if (token.CanBeCanceled()) {
        std::weak_ptr<PoolDetail::PoolTaskState<void>> weakState = state;
        std::weak_ptr<PoolDetail::DelayControl> weakControl = control;
        auto registration = token.Register([weakState, weakControl, token] {
            auto s = weakState.lock();
            if (!s || !s->TrySetCanceled(token)) return;
            if (auto c = weakControl.lock()) {
                std::optional<Detail::TimerKey> key;
                {
                    std::lock_guard lock(c->mutex);
                    // Copied out so that CancelTimer runs without the mutex, which the timer's
                    // callback takes in Release.
                    key = c->key;
                }
                if (key) Detail::CancelTimer(*key);
            }
        });
        bool done;
        {
            std::lock_guard lock(control->mutex);
            control->registration = std::move(registration);
            // Read under the lock that stores the registration. The timer's callback completes the
            // state before it calls Release, so either that Release comes later and finds the
            // registration, or done is true here.
            done = state->IsCompleted();
        }
        // Ended before the registration was stored: nobody else will drop it.
        if (done) control->Release();
    }
    return PoolDetail::TaskAccess::Make<void>(std::move(state));
}

// One shared state, made on first use; tasks from here, and from a zero delay whose token is not
// cancelled, therefore compare equal.
PoolTask<> PoolTask<void>::CompletedTask() {
    static const std::shared_ptr<PoolDetail::PoolTaskStateBase> completed = [] {
        auto state = std::make_shared<PoolDetail::PoolTaskState<void>>();
        state->TrySetResult();
        return state;
    }();
    return PoolTask<>(completed);
}

} // namespace System::Threading::Tasks
