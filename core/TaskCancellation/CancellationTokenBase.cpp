#include "core/TaskCancellation/CancellationTokenBase.h"

#include <exception>
#include <utility>

namespace ModuleRuntime::TaskCancellation {

void CancellationTokenBase::InitTaskCancelToken() {
    _cancellationTokenSource.emplace();
    _cancellationToken = _cancellationTokenSource->Token();
}

void CancellationTokenBase::CancelTask() {
    if (!_cancellationTokenSource) return;
    // Taken out first, so that a callback that re-enters sees no source and a throwing one
    // cannot leave a cancelled source behind.
    System::Threading::CancellationTokenSource source = std::move(*_cancellationTokenSource);
    _cancellationTokenSource.reset();
    std::exception_ptr failure;
    try {
        source.Cancel();
    } catch (...) {
        failure = std::current_exception();
    }
    source.Dispose();
    if (failure) std::rethrow_exception(failure);
}

} // namespace ModuleRuntime::TaskCancellation
