#pragma once
// Cooperative cancellation as in .NET: a source that cancels, tokens that observe it, and
// registrations that run a callback once on cancellation. Cancel and Register are safe from
// any thread; callbacks never run under the source's lock.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Exception.h"

namespace System::Threading {

namespace Detail {
struct CancellationState;
struct CancellationCallbackNode;
} // namespace Detail

class CancellationToken;

// Handle of one registered callback. Dispose (or Unregister) stops the callback from running
// if it has not started yet; it does not wait for a callback running on another thread.
class CancellationTokenRegistration {
public:
    CancellationTokenRegistration() = default;

    // True when this call kept the callback from running.
    bool Unregister() noexcept;
    void Dispose() noexcept { Unregister(); }

    // The token the callback was registered on (None for an empty registration).
    CancellationToken Token() const noexcept;

private:
    friend class CancellationToken;
    CancellationTokenRegistration(std::weak_ptr<Detail::CancellationState> state,
                                  std::shared_ptr<Detail::CancellationCallbackNode> node)
        : _state(std::move(state)), _node(std::move(node)) {}

    std::weak_ptr<Detail::CancellationState> _state;
    std::shared_ptr<Detail::CancellationCallbackNode> _node;
};

class CancellationToken {
public:
    // The token that is never cancelled (None).
    CancellationToken() noexcept = default;
    // A token that is cancelled from the start (true) or never (false), as in .NET.
    explicit CancellationToken(bool canceled);

    static CancellationToken None() noexcept { return CancellationToken(); }

    bool IsCancellationRequested() const noexcept;
    bool CanBeCanceled() const noexcept { return static_cast<bool>(_state); }

    // Runs `callback` once when cancellation is requested; at once, on this thread, when it
    // already is. An exception from a callback run at once propagates to the caller.
    CancellationTokenRegistration Register(std::function<void()> callback) const;

    // Throws OperationCanceledException carrying this token when cancellation is requested.
    void ThrowIfCancellationRequested() const;

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) noexcept {
        return a._state == b._state;
    }

private:
    friend class CancellationTokenSource;
    friend class CancellationTokenRegistration;
    explicit CancellationToken(std::shared_ptr<Detail::CancellationState> state) noexcept
        : _state(std::move(state)) {}

    std::shared_ptr<Detail::CancellationState> _state;
};

class CancellationTokenSource {
public:
    CancellationTokenSource();
    // Cancels itself after `secondsDelay` real seconds of the player loop's clock.
    explicit CancellationTokenSource(double secondsDelay);
    CancellationTokenSource(CancellationTokenSource&&) noexcept = default;
    CancellationTokenSource& operator=(CancellationTokenSource&&) noexcept = default;
    CancellationTokenSource(const CancellationTokenSource&) = delete;
    CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;
    ~CancellationTokenSource();

    // Requests cancellation and runs every registered callback, latest first. Every callback
    // runs even when one throws; the first exception is rethrown afterwards. Throws
    // ObjectDisposedException once disposed.
    void Cancel();
    bool IsCancellationRequested() const noexcept;
    // Valid after Dispose: it keeps its last state and Register on it is harmless.
    CancellationToken Token() const noexcept { return CancellationToken(_state); }

    // Cancels after `secondsDelay` seconds of FrameClock::realtimeSinceStartup, checked at
    // each Update of the player loop; a later call replaces the earlier delay. A negative
    // or NaN delay throws ArgumentOutOfRangeException.
    void CancelAfter(double secondsDelay);

    // Drops every callback that has not run, unlinks from parent tokens and stops a pending
    // CancelAfter. Idempotent.
    void Dispose() noexcept;

    // A source that is cancelled when any of `tokens` is.
    static CancellationTokenSource CreateLinkedTokenSource(const std::vector<CancellationToken>& tokens);
    static CancellationTokenSource CreateLinkedTokenSource(std::initializer_list<CancellationToken> tokens) {
        return CreateLinkedTokenSource(std::vector<CancellationToken>(tokens));
    }
    template <class... Tokens>
        requires(sizeof...(Tokens) >= 1 && (std::is_convertible_v<Tokens, CancellationToken> && ...))
    static CancellationTokenSource CreateLinkedTokenSource(const Tokens&... tokens) {
        return CreateLinkedTokenSource(std::vector<CancellationToken>{CancellationToken(tokens)...});
    }

private:
    std::shared_ptr<Detail::CancellationState> _state;
};

} // namespace System::Threading

namespace System {

class OperationCanceledException : public SystemException {
public:
    OperationCanceledException() : SystemException(std::string(DefaultMessage)) {}
    explicit OperationCanceledException(std::string message) : SystemException(std::move(message)) {}
    explicit OperationCanceledException(Threading::CancellationToken token)
        : SystemException(std::string(DefaultMessage)), _token(std::move(token)) {}
    OperationCanceledException(std::string message, Threading::CancellationToken token)
        : SystemException(std::move(message)), _token(std::move(token)) {}
    OperationCanceledException(std::string message, std::exception_ptr inner)
        : SystemException(std::move(message), inner) {}
    OperationCanceledException(std::string message, std::exception_ptr inner, Threading::CancellationToken token)
        : SystemException(std::move(message), inner), _token(std::move(token)) {}

    const Threading::CancellationToken& CancellationToken() const noexcept { return _token; }

    static constexpr const char* DefaultMessage = "The operation was canceled.";

private:
    Threading::CancellationToken _token;
};

} // namespace System
