#pragma once
// Engine routines: a generator that a script component runs across frames.
//
//   Engine::IEnumerator Blink(Engine::Ref<Lamp> lamp) {
//       for (;;) {
//           lamp->Toggle();
//           co_yield Engine::WaitForSeconds(0.5f);
//       }
//   }
//   Engine::Coroutine handle = lamp->StartCoroutine(Blink(lamp));
//   ...
//   lamp->StopCoroutine(handle);
//
// StartCoroutine runs the routine up to its first yield at once; after that the player
// resumes it once per frame, after the Update callbacks. `co_yield nullptr` waits for the next
// frame, `co_yield WaitForSeconds(s)` until s more seconds of scaled time have passed. A
// routine ends when it returns, when it is stopped through its handle, or once its component
// is destroyed; an exception it throws is logged as an exception entry and ends it. Main
// thread only. Parameters are taken by value: the routine outlives the call that made it.

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace Engine {

class MonoBehaviour;

// Waits that much scaled time (Time::time); at least until the next frame.
struct WaitForSeconds {
    explicit WaitForSeconds(float seconds) noexcept : seconds(seconds) {}
    float seconds;
};

// The generator a routine body returns. Move-only; empty once moved from.
class IEnumerator {
public:
    struct promise_type {
        float waitSeconds = -1.0f;  // below 0: the next frame
        std::exception_ptr error;

        IEnumerator get_return_object() noexcept {
            return IEnumerator(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(std::nullptr_t) noexcept {
            waitSeconds = -1.0f;
            return {};
        }
        std::suspend_always yield_value(WaitForSeconds wait) noexcept {
            waitSeconds = wait.seconds;
            return {};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    IEnumerator() noexcept = default;
    IEnumerator(IEnumerator&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    IEnumerator& operator=(IEnumerator&& other) noexcept {
        if (this != &other) {
            Reset();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    IEnumerator(const IEnumerator&) = delete;
    IEnumerator& operator=(const IEnumerator&) = delete;
    ~IEnumerator() { Reset(); }

    explicit operator bool() const noexcept { return static_cast<bool>(_handle); }

    // Runs the body to its next yield. False once it has returned; an exception from the body
    // is thrown from here (and the routine counts as ended).
    bool MoveNext();
    // Seconds the last yield asked to wait; below 0 for the next frame.
    float WaitSeconds() const noexcept { return _handle ? _handle.promise().waitSeconds : -1.0f; }

private:
    explicit IEnumerator(std::coroutine_handle<promise_type> handle) noexcept : _handle(handle) {}
    void Reset() noexcept {
        if (_handle) std::exchange(_handle, {}).destroy();
    }
    std::coroutine_handle<promise_type> _handle;
};

namespace Detail {
struct RoutineState;
struct Routines {
    // The player's step after the Update callbacks: each routine due in this frame runs to
    // its next yield; routines started during the step wait for the next frame.
    static void Advance();
    // Ends every routine (tests, the player's reset).
    static void Clear();
};
} // namespace Detail

// The handle StartCoroutine returns; empty by default. Copies name the same routine.
class Coroutine {
public:
    Coroutine() noexcept = default;
    explicit operator bool() const noexcept { return static_cast<bool>(_state); }
    friend bool operator==(const Coroutine& a, const Coroutine& b) noexcept { return a._state == b._state; }
    // True until the routine has returned, failed, been stopped or lost its component.
    bool IsRunning() const noexcept;

    struct Hash {
        std::size_t operator()(const Coroutine& c) const noexcept {
            return std::hash<const void*>{}(c._state.get());
        }
    };

private:
    friend class MonoBehaviour;
    friend struct Detail::Routines;
    explicit Coroutine(std::shared_ptr<Detail::RoutineState> state) noexcept : _state(std::move(state)) {}
    std::shared_ptr<Detail::RoutineState> _state;
};

} // namespace Engine
