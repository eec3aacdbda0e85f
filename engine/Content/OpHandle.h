#pragma once
// The content system's operation handles. One operation is one shared state; handles are
// light copies of (state, generation). The state counts references: Acquire adds one,
// Release gives one back, and the last Release ends the operation's life: the generation
// moves on, the result is dropped, and every handle of the old generation answers
// IsValid() false and raises InvalidOperationException on Result(). A handle copy is not
// a reference: copying a handle does not keep the operation alive.
//
// The operation finishes once (Complete or Fail). Then, in this order: percent goes to 1,
// the Completed callbacks run in the order they were added, awaiting coroutines resume,
// and an auto-release operation gives back its first reference. A callback added after the
// operation finished runs at once. Main thread only.
//
//     auto handle = content.LoadAssetAsync<TextAsset>("intro");
//     Ref<TextAsset> text = co_await handle;   // raises the operation's error
//     handle.Release();

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/Exception.h"

namespace Engine {

enum class OpStatus { None = 0, Succeeded = 1, Failed = 2 };

struct DownloadStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t downloadedBytes = 0;
    bool isDone = false;
    // 1 when there is nothing to download.
    float Percent() const noexcept {
        return totalBytes == 0 ? (isDone ? 1.0f : 0.0f)
                               : static_cast<float>(static_cast<double>(downloadedBytes) / static_cast<double>(totalBytes));
    }
};

template <class T>
class OpHandle;

namespace Detail {

// What a handle needs of any operation, whatever its result type.
class OpStateBase {
public:
    virtual ~OpStateBase() = default;

    OpStatus status = OpStatus::None;
    std::exception_ptr error;
    std::string debugName;
    DownloadStatus download;
    bool autoRelease = false;

    std::uint32_t generation() const noexcept { return _generation; }
    int referenceCount() const noexcept { return _refs; }
    bool isDone() const noexcept { return status != OpStatus::None; }
    float percent() const noexcept { return isDone() ? 1.0f : _percent; }
    // Progress before completion, kept within [0, 1) and never moving back.
    void ReportPercent(float value) noexcept {
        if (isDone()) return;
        if (value > 0.999f) value = 0.999f;
        if (value > _percent) _percent = value;
    }

    void AddRef() noexcept { ++_refs; }
    // Gives back one reference; the last ends this generation.
    void ReleaseRef() {
        if (_refs <= 0) return;
        if (--_refs == 0) {
            ++_generation;
            OnReleased();
            if (auto released = std::move(onReleased)) {
                onReleased = nullptr;
                released();
            }
        }
    }

    // Runs once when the last reference goes: the operation gives back what it loaded.
    std::function<void()> onReleased;

protected:
    // The last reference went: drop what the operation holds.
    virtual void OnReleased() {}

    void Resume() {
        auto waiters = std::move(_waiters);
        _waiters.clear();
        for (auto h : waiters) h.resume();
    }

public:
    void AddWaiter(std::coroutine_handle<> h) { _waiters.push_back(h); }

private:
    int _refs = 1;
    std::uint32_t _generation = 1;
    float _percent = 0.0f;
    std::vector<std::coroutine_handle<>> _waiters;
};

template <class T>
class OpState final : public OpStateBase, public std::enable_shared_from_this<OpState<T>> {
public:
    using Callback = std::function<void(OpHandle<T>)>;

    std::optional<T> result;

    void Complete(T value) {
        if (isDone()) return;
        result = std::move(value);
        status = OpStatus::Succeeded;
        Finish();
    }
    // `beforeCallbacks` runs once the failure is readable and before any callback (the
    // content system's exception handler sees the failed operation there).
    void Fail(std::exception_ptr e, const std::function<void()>& beforeCallbacks = {}) {
        if (isDone()) return;
        error = std::move(e);
        status = OpStatus::Failed;
        if (beforeCallbacks) beforeCallbacks();
        Finish();
    }

    void AddCompleted(Callback callback);

protected:
    void OnReleased() override {
        result.reset();
        _callbacks.clear();
    }

private:
    void Finish();
    std::vector<Callback> _callbacks;
};

} // namespace Detail

template <class T>
class OpHandle {
public:
    using State = Detail::OpState<T>;

    OpHandle() = default;
    explicit OpHandle(std::shared_ptr<State> state)
        : _state(std::move(state)), _generation(_state ? _state->generation() : 0) {}

    // A new operation holding its first reference.
    static OpHandle Create(std::string debugName = {}) {
        auto state = std::make_shared<State>();
        state->debugName = std::move(debugName);
        return OpHandle(std::move(state));
    }
    static OpHandle FromResult(T value, std::string debugName = {}) {
        auto handle = Create(std::move(debugName));
        handle._state->Complete(std::move(value));
        return handle;
    }
    static OpHandle FromError(std::exception_ptr error, std::string debugName = {}) {
        auto handle = Create(std::move(debugName));
        handle._state->Fail(std::move(error));
        return handle;
    }

    bool IsValid() const noexcept { return _state && _state->generation() == _generation && _state->referenceCount() > 0; }
    bool IsDone() const { return Checked().isDone(); }
    OpStatus Status() const { return Checked().status; }
    float PercentComplete() const { return Checked().percent(); }
    DownloadStatus GetDownloadStatus() const { return Checked().download; }
    const std::string& DebugName() const { return Checked().debugName; }
    std::exception_ptr OperationException() const { return Checked().error; }
    int ReferenceCount() const noexcept { return IsValid() ? _state->referenceCount() : 0; }

    // The result of a succeeded operation; a default value while running or after a
    // failure. InvalidOperationException on a released handle.
    T Result() const {
        const State& s = Checked();
        return s.result ? *s.result : T{};
    }

    // Runs `callback` with this handle when the operation finishes (at once when it has).
    void Completed(typename State::Callback callback) const {
        Checked();
        _state->AddCompleted(std::move(callback));
    }

    // One more reference: the operation lives until each is given back.
    OpHandle Acquire() const {
        Checked();
        _state->AddRef();
        return *this;
    }
    // Gives back one reference. Releasing an invalid handle does nothing.
    void Release() const {
        if (IsValid()) _state->ReleaseRef();
    }
    // The operation gives back its first reference after its completion callbacks.
    void SetAutoRelease(bool value = true) const { Checked().autoRelease = value; }

    // The state, for the content system's own operations and tests.
    const std::shared_ptr<State>& state() const noexcept { return _state; }

    // Awaiting gives the result or raises the operation's error. The awaiter keeps the
    // state alive, not the operation: a handle released while awaited raises on resume.
    class Awaiter {
    public:
        explicit Awaiter(OpHandle handle) : _handle(std::move(handle)) {}
        bool await_ready() const { return _handle.IsDone(); }
        void await_suspend(std::coroutine_handle<> h) { _handle._state->AddWaiter(h); }
        T await_resume() {
            if (!_handle._state || _handle._state->status == OpStatus::None)
                throw System::InvalidOperationException("Attempting to use an invalid operation handle");
            if (_handle._state->status == OpStatus::Failed) std::rethrow_exception(_handle._state->error);
            if (!_handle._state->result) {
                // Released by a completion callback before the await resumed.
                throw System::InvalidOperationException("Attempting to use an invalid operation handle");
            }
            return *_handle._state->result;
        }

    private:
        OpHandle _handle;
    };
    Awaiter operator co_await() const { return Awaiter(*this); }

    friend bool operator==(const OpHandle& a, const OpHandle& b) noexcept {
        return a._state == b._state && a._generation == b._generation;
    }

    std::uint32_t generation() const noexcept { return _generation; }

private:
    State& Checked() const {
        if (!IsValid()) throw System::InvalidOperationException("Attempting to use an invalid operation handle");
        return *_state;
    }

    std::shared_ptr<State> _state;
    std::uint32_t _generation = 0;
};

// A handle of any operation, whatever its result: what the exception handler is given.
class AsyncOperationHandle {
public:
    AsyncOperationHandle() = default;
    template <class T>
    AsyncOperationHandle(const OpHandle<T>& handle)  // NOLINT: a typed handle is an untyped one
        : _state(handle.state()), _generation(handle.generation()) {}
    AsyncOperationHandle(std::shared_ptr<Detail::OpStateBase> state, std::uint32_t generation)
        : _state(std::move(state)), _generation(generation) {}

    bool IsValid() const noexcept { return _state && _state->generation() == _generation && _state->referenceCount() > 0; }
    bool IsDone() const { return Checked().isDone(); }
    OpStatus Status() const { return Checked().status; }
    float PercentComplete() const { return Checked().percent(); }
    const std::string& DebugName() const { return Checked().debugName; }
    std::exception_ptr OperationException() const { return Checked().error; }
    void Release() const {
        if (IsValid()) _state->ReleaseRef();
    }

private:
    Detail::OpStateBase& Checked() const {
        if (!IsValid()) throw System::InvalidOperationException("Attempting to use an invalid operation handle");
        return *_state;
    }
    std::shared_ptr<Detail::OpStateBase> _state;
    std::uint32_t _generation = 0;
};

namespace Detail {

template <class T>
void OpState<T>::AddCompleted(Callback callback) {
    if (!callback) return;
    if (isDone()) {
        callback(OpHandle<T>(this->shared_from_this()));
        return;
    }
    _callbacks.push_back(std::move(callback));
}

template <class T>
void OpState<T>::Finish() {
    // Keeps the state alive through callbacks that drop the last handle.
    auto self = this->shared_from_this();
    OpHandle<T> handle(self);
    auto callbacks = std::move(_callbacks);
    _callbacks.clear();
    for (auto& callback : callbacks) {
        if (!handle.IsValid()) break;
        callback(handle);
    }
    Resume();
    if (autoRelease && handle.IsValid()) ReleaseRef();
}

} // namespace Detail

} // namespace Engine
