#pragma once
// Owner of one cancellation source whose token is handed to asynchronous work. Main thread.

#include <optional>

#include "runtime/Cancellation.h"

namespace ModuleRuntime::TaskCancellation {

class CancellationTokenBase {
public:
    CancellationTokenBase() = default;
    CancellationTokenBase(const CancellationTokenBase&) = delete;
    CancellationTokenBase& operator=(const CancellationTokenBase&) = delete;
    virtual ~CancellationTokenBase() = default;

    // A new source and its token; a source held before is dropped, not cancelled.
    void InitTaskCancelToken();
    // Cancels, disposes and forgets the held source; nothing without one. The token stays
    // (cancelled). The source is forgotten even when a callback throws; the first such
    // exception is passed on after every callback ran.
    void CancelTask();

    System::Threading::CancellationToken CancellationToken() const noexcept { return _cancellationToken; }
    void SetCancellationToken(System::Threading::CancellationToken token) noexcept {
        _cancellationToken = std::move(token);
    }

private:
    std::optional<System::Threading::CancellationTokenSource> _cancellationTokenSource;
    System::Threading::CancellationToken _cancellationToken;
};

} // namespace ModuleRuntime::TaskCancellation
