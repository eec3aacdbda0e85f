#pragma once
// Loading an asset by content address, as the content system offers it: a handle that
// finishes later with success or failure, and a release that gives the load back. The
// loader behind it is set by the host (the content system, or a test's stand-in); without
// one every load fails. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "engine/Object.h"

namespace Engine::Content {

enum class AsyncOperationStatus { None = 0, Succeeded = 1, Failed = 2 };

struct LoadState {
    std::string address;
    bool done = false;
    bool released = false;
    AsyncOperationStatus status = AsyncOperationStatus::None;
    Ref<Object> result;
    // Finishes the load; a released load ignores it.
    void Complete(Ref<Object> asset);
    void Fail();
};

template <class T>
class AsyncOperationHandle {
public:
    AsyncOperationHandle() = default;
    explicit AsyncOperationHandle(std::shared_ptr<LoadState> state) : _state(std::move(state)) {}
    // True from the load until its release.
    bool IsValid() const { return _state && !_state->released; }
    bool IsDone() const { return IsValid() && _state->done; }
    AsyncOperationStatus Status() const { return IsValid() ? _state->status : AsyncOperationStatus::None; }
    Ref<T> Result() const { return IsValid() && _state->result ? _state->result.template As<T>() : Ref<T>(); }
    const std::shared_ptr<LoadState>& state() const noexcept { return _state; }

private:
    std::shared_ptr<LoadState> _state;
};

// The loader starts the load and calls Complete or Fail on the state, now or later.
using Loader = std::function<void(const std::shared_ptr<LoadState>&)>;
void SetLoader(Loader loader);

std::shared_ptr<LoadState> StartLoad(const std::string& address);
template <class T>
AsyncOperationHandle<T> LoadAssetAsync(const std::string& address) {
    return AsyncOperationHandle<T>(StartLoad(address));
}
// Gives the load back; releasing twice or an empty handle does nothing.
void Release(const std::shared_ptr<LoadState>& state);
template <class T>
void Release(const AsyncOperationHandle<T>& handle) {
    Release(handle.state());
}
// Loads started and not yet released.
int LiveLoads();
void ResetForTests();

} // namespace Engine::Content
