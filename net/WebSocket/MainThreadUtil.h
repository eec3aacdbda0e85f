#pragma once
// Carries work back to the main thread: everything posted runs at the next Update of the
// player loop (PlayerLoop::Post), whichever thread posted it.

#include <coroutine>
#include <functional>
#include <memory>

#include "engine/Component.h"
#include "engine/Object.h"
#include "runtime/Task.h"

namespace WebSocket {

class MainThreadUtil : public Engine::MonoBehaviour {
public:
    // Main thread, once at start: a hidden "MainThreadUtil" object that survives scene loads.
    static void Setup();
    static Engine::Ref<MainThreadUtil> Instance();
    // Any thread: `routine` starts on the main thread at the next Update.
    static void Run(std::function<System::Threading::Tasks::Task<void>()> routine);
    // Any thread: `action` runs on the main thread at the next Update.
    static void Post(std::function<void()> action);
    static void ResetForTests();
};

// co_await MainThreadAwaiter{}: go on on the main thread at its next Update.
class MainThreadAwaiter {
public:
    bool IsCompleted() const noexcept { return _completed; }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> continuation);
    void await_resume() const noexcept {}

private:
    bool _completed = false;
};

struct WaitForUpdate {
    MainThreadAwaiter operator co_await() const noexcept { return {}; }
};

// co_await WaitForBackgroundThread{}: go on on a pool thread.
struct WaitForBackgroundThread {
    struct Awaiter {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> continuation);
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const noexcept { return {}; }
};

// A condition for routines that wait across frames.
class WaitForConnected {
public:
    bool IsFinish = false;
    std::shared_ptr<WaitForConnected> ParentAsync;

    void SetFinish() noexcept { IsFinish = true; }
    bool keepWaiting() const noexcept { return !IsFinish; }
    static const std::shared_ptr<WaitForConnected>& FinishedCustomAsync();
};

} // namespace WebSocket
