/*
 * Hands work to the player loop or the thread pool, so that actions, routines and suspended
 * coroutines go on under the thread that serves that queue. Setup belongs on the main thread,
 * because it also marks its caller as the main thread for later IsMainThread tests.
 */
#include "net/WebSocket/MainThreadUtil.h"

#include "engine/GameObject.h"
#include "runtime/PlayerLoop.h"
#include "runtime/ThreadPool.h"

namespace WebSocket {

using System::Threading::Tasks::PlayerLoop;

namespace {
Engine::Ref<MainThreadUtil>& InstanceSlot() {
    static Engine::Ref<MainThreadUtil> instance;
    return instance;
}
} // namespace

void MainThreadUtil::Setup() {
    auto go = Engine::GameObject::Create("MainThreadUtil");
    Engine::Object::DontDestroyOnLoad(go);
    InstanceSlot() = go->AddComponent<MainThreadUtil>();
    PlayerLoop::Current().SetMainThread();
}

Engine::Ref<MainThreadUtil> MainThreadUtil::Instance() { return InstanceSlot(); }

void MainThreadUtil::ResetForTests() { InstanceSlot() = {}; }

void MainThreadUtil::Post(std::function<void()> action) { PlayerLoop::Current().Post(std::move(action)); }

void MainThreadUtil::Run(std::function<System::Threading::Tasks::Task<void>()> routine) {
    // The routine is called inside the posted action, not here, so its first step already runs on
    // the main thread.
    Post([routine = std::move(routine)] { routine().Forget(); });
}

void MainThreadAwaiter::await_suspend(std::coroutine_handle<> continuation) {

    // The awaiter lives in the suspended coroutine's frame, which keeps this valid until resume.
    // The flag is set first because resuming may destroy the awaiter.
    PlayerLoop::Current().Post([this, continuation] {
        _completed = true;
        continuation.resume();
    });
}

void WaitForBackgroundThread::Awaiter::await_suspend(std::coroutine_handle<> continuation) {
    System::Threading::ThreadPool::QueueUserWorkItem([continuation] { continuation.resume(); });
}

const std::shared_ptr<WaitForConnected>& WaitForConnected::FinishedCustomAsync() {
    static const std::shared_ptr<WaitForConnected> finished = [] {
        auto w = std::make_shared<WaitForConnected>();
        w->IsFinish = true;
        return w;
    }();
    return finished;
}

} // namespace WebSocket
