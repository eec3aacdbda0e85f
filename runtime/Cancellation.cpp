/*
 * Implements cooperative cancellation in the manner of .NET: a source, its tokens and their
 * registrations all refer to one CancellationState. Its mutex guards the callback map, links,
 * deadline and disposed flag, while the canceled flag is atomic, so tokens can poll it without
 * locking, and is never reset. Callbacks run outside the mutex, and each node's armed flag settles
 * whether cancelling or unregistering gets it. Timed cancellation is polled by the player loop,
 * and linked sources are ordinary callbacks registered on the parent tokens.
 */
#include "runtime/Cancellation.h"

#include <cmath>
#include <map>
#include <mutex>

#include "runtime/PlayerLoop.h"

namespace System::Threading {

namespace Detail {

struct CancellationCallbackNode {
    std::function<void()> callback;
    // Key in the state's map. Ids only grow, so map order is registration order.
    std::uint64_t id = 0;
    // Claimed by whoever gets there first: the cancelling thread or Unregister.
    std::atomic<bool> armed{true};
};

struct CancellationState : std::enable_shared_from_this<CancellationState> {
    std::atomic<bool> canceled{false};
    std::mutex mutex;
    bool disposed = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<CancellationCallbackNode>> callbacks;
    // Links to parent tokens of a linked source.
    std::vector<CancellationTokenRegistration> links;
    // CancelAfter: the deadline on the loop's real-time clock; a newer call bumps the
    // generation so that an older timer stops.
    double deadline = 0;
    std::uint64_t timerGeneration = 0;

    // Harmless when the id is gone, as it is once cancellation or disposal has swapped the map
    // out.
    void Unlink(std::uint64_t id) {
        std::lock_guard lock(mutex);
        callbacks.erase(id);
    }

    // Returns false when cancellation had already been requested.
    bool RequestCancel(std::exception_ptr* firstError) {
        std::map<std::uint64_t, std::shared_ptr<CancellationCallbackNode>> taken;
        {
            // Setting the flag and taking the map under one lock leaves Register no gap: its node
            // is either in the taken map, or it sees the flag and runs the callback itself.
            std::lock_guard lock(mutex);
            if (canceled.load(std::memory_order_relaxed)) return false;
            canceled.store(true, std::memory_order_release);
            taken.swap(callbacks);
            ++timerGeneration;
        }
        // Newest first: ids 1, 2, 3 run as 3, 2, 1. The mutex is free by now, so a callback may
        // register or unregister on this same state.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            auto& node = it->second;
            if (!node->armed.exchange(false)) continue;
            try {
                node->callback();
            } catch (...) {
                // A throwing callback does not stop the others; the first exception is kept for
                // the caller and later ones are dropped.
                if (firstError && !*firstError) *firstError = std::current_exception();
            }
            // Frees what the callback captured, even while a registration still holds the node.
            node->callback = nullptr;
        }
        return true;
    }
};

// One state serves every token constructed as already cancelled. Sharing works because such a
// state stays cancelled and Register never stores a callback in it.
std::shared_ptr<CancellationState> CanceledState() {
    static const auto state = [] {
        auto s = std::make_shared<CancellationState>();
        s->canceled = true;
        return s;
    }();
    return state;
}

} // namespace Detail

using Detail::CancellationState;

// --- registration -------------------------------------------------------------------------

bool CancellationTokenRegistration::Unregister() noexcept {
    // Emptying the handle first makes a second call return false.
    auto node = std::move(_node);
    _node.reset();
    if (!node) return false;
    bool prevented = node->armed.exchange(false);
    if (auto state = _state.lock()) state->Unlink(node->id);
    // Only the winner of the claim may clear the callback; otherwise the cancelling thread may be
    // running it. A false result does not mean that the callback has finished.
    if (prevented) node->callback = nullptr;
    return prevented;
}

CancellationToken CancellationTokenRegistration::Token() const noexcept {
    return CancellationToken(_state.lock());
}

// --- token --------------------------------------------------------------------------------

CancellationToken::CancellationToken(bool canceled) {
    // A false argument leaves the state null: such a token never reports cancellation, and
    // Register ignores its callbacks.
    if (canceled) _state = Detail::CanceledState();
}

bool CancellationToken::IsCancellationRequested() const noexcept {
    return _state && _state->canceled.load(std::memory_order_acquire);
}

CancellationTokenRegistration CancellationToken::Register(std::function<void()> callback) const {
    if (!_state || !callback) return {};
    {
        std::lock_guard lock(_state->mutex);
        if (!_state->canceled.load(std::memory_order_relaxed)) {
            // Disposed without being cancelled: the callback can never fire, so it is dropped and
            // an empty registration returned.
            if (_state->disposed) return {};
            auto node = std::make_shared<Detail::CancellationCallbackNode>();
            node->callback = std::move(callback);
            node->id = _state->nextId++;
            _state->callbacks.emplace(node->id, node);
            return CancellationTokenRegistration(_state, std::move(node));
        }
    }
    // Already cancelled: runs at once on the calling thread, after the lock is released, and an
    // exception goes straight to the caller of Register.
    callback();
    return {};
}

void CancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw OperationCanceledException(*this);
}

// --- source -------------------------------------------------------------------------------

CancellationTokenSource::CancellationTokenSource() : _state(std::make_shared<CancellationState>()) {}

CancellationTokenSource::CancellationTokenSource(double secondsDelay) : CancellationTokenSource() {
    CancelAfter(secondsDelay);
}

CancellationTokenSource::~CancellationTokenSource() {
    // Tokens may outlive the source; only the links and the timer must stop here.
    Dispose();
}

static void ThrowIfDisposed(CancellationState& state) {
    std::lock_guard lock(state.mutex);
    if (state.disposed)
        throw ObjectDisposedException(
            "Cannot access a disposed object.\nObject name: 'System.Threading.CancellationTokenSource'.");
}

// Callbacks run on the calling thread before this returns, and the first error among them is
// rethrown once all have had their turn. Cancelling again does nothing, but a disposed source
// throws.
void CancellationTokenSource::Cancel() {
    if (!_state) throw ObjectDisposedException(
        "Cannot access a disposed object.\nObject name: 'System.Threading.CancellationTokenSource'.");
    ThrowIfDisposed(*_state);
    std::exception_ptr error;
    _state->RequestCancel(&error);
    if (error) std::rethrow_exception(error);
}

bool CancellationTokenSource::IsCancellationRequested() const noexcept {
    return _state && _state->canceled.load(std::memory_order_acquire);
}

void CancellationTokenSource::CancelAfter(double secondsDelay) {
    // Written as a negated comparison so that NaN is rejected along with negative delays.
    if (!(secondsDelay >= 0))
        throw ArgumentOutOfRangeException("delay", "The value needs to be either -1 (signifying an infinite "
                                                   "timeout), 0 or a positive integer.");
    if (!_state) return;
    ThrowIfDisposed(*_state);
    auto& loop = Tasks::PlayerLoop::Current();
    std::uint64_t generation;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->canceled.load(std::memory_order_relaxed)) return;
        // A new call replaces the old timer. CancelAfter(5) at clock 10 sets deadline 15,
        // generation 1; CancelAfter(2) at 11 sets deadline 13, generation 2, and the first step
        // then stops on the mismatch.
        _state->deadline = loop.RealtimeSinceStartup() + secondsDelay;
        generation = ++_state->timerGeneration;
    }
    // Held weakly so that a pending timer does not keep the state alive. The loop is captured by
    // reference and must outlive the step.
    std::weak_ptr<CancellationState> weak = _state;
    auto step = [weak, generation, &loop]() -> bool {
        auto state = weak.lock();
        if (!state) return false;
        {
            std::lock_guard lock(state->mutex);
            if (state->timerGeneration != generation || state->disposed) return false;
            // True keeps the step polling. Even a zero delay cancels only when the step runs, not
            // inside CancelAfter.
            if (loop.RealtimeSinceStartup() < state->deadline) return true;
        }
        std::exception_ptr error;
        // Called after the lock scope ends, because RequestCancel takes the same non-recursive
        // mutex.
        state->RequestCancel(&error);
        if (error) std::rethrow_exception(error);
        return false;
    };
    // The action is added on the main thread; other callers post the adding there.
    if (loop.IsMainThread())
        loop.AddAction(Tasks::PlayerLoopTiming::Update, std::move(step));
    else
        loop.Post([step, &loop]() mutable { loop.AddAction(Tasks::PlayerLoopTiming::Update, std::move(step)); });
}

// Ends the timer, the parent links and pending callbacks without cancelling; tokens keep their
// last answer. Repeated calls return early.
void CancellationTokenSource::Dispose() noexcept {
    if (!_state) return;
    std::vector<CancellationTokenRegistration> links;
    std::map<std::uint64_t, std::shared_ptr<Detail::CancellationCallbackNode>> dropped;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->disposed) return;
        _state->disposed = true;
        ++_state->timerGeneration;
        // Swapped out so that the links are disposed and captured objects destroyed with this
        // mutex free.
        links.swap(_state->links);
        dropped.swap(_state->callbacks);
    }
    for (auto& link : links) link.Dispose();
    for (auto& [id, node] : dropped) {
        if (node->armed.exchange(false)) node->callback = nullptr;
    }
}

// The new source is cancelled when one of the given tokens is; tokens that cannot be cancelled are
// skipped.
CancellationTokenSource CancellationTokenSource::CreateLinkedTokenSource(
    const std::vector<CancellationToken>& tokens) {
    CancellationTokenSource source;
    std::weak_ptr<CancellationState> weak = source._state;
    for (const auto& token : tokens) {
        if (!token.CanBeCanceled()) continue;
        // The weak capture keeps a long-lived parent from holding the linked state alive.
        auto registration = token.Register([weak] {
            if (auto state = weak.lock()) {
                std::exception_ptr error;
                state->RequestCancel(&error);
                if (error) std::rethrow_exception(error);
            }
        });
        // A parent that was already cancelled has run the callback inside Register, so the
        // remaining parents need no link.
        if (source.IsCancellationRequested()) break;
        std::lock_guard lock(source._state->mutex);
        // Stored so that Dispose can detach the callback from the parent.
        source._state->links.push_back(std::move(registration));
    }
    return source;
}

} // namespace System::Threading
