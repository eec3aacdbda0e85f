#pragma once
// Hands work from any thread to the engine's main thread: one-shot actions for the next frame
// update, late update or physics step, actions run on every frame update until cancelled,
// and routine starts and stops.
//
// The queues are process-wide and exist before and without the component; the component (a
// MonoSingleton kept across scene loads, made on the main thread through Instance()) empties
// them in its Update, LateUpdate and FixedUpdate. An action queued during a drain waits for
// the next drain of its queue. A frame with nothing queued costs one flag read per queue.
//
// Errors raised by actions are written straight to the engine's log ("Error executing
// action: {0}", "Error executing persistent action: {0}") and the next action runs.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/SingleTon/MonoSingleton.h"
#include "engine/Coroutine.h"
#include "runtime/Delegate.h"

namespace ModuleRuntime::MultiThreads {

class EngineMainThread : public MonoSingleton<EngineMainThread> {
public:
    // Two actions are equal when they call the same function on the same object.
    using Action = System::Delegate<void()>;

    EngineMainThread() = default;
    EngineMainThread(const EngineMainThread& other) : MonoSingleton(other) {}

    // --- any thread ------------------------------------------------------------------------
    // A null action raises ArgumentNullException("action") and queues nothing.
    static void ExecuteInUpdate(Action action, bool persistent = false);
    // Removes the first persistent registration equal to the action.
    static void CancelExecuteInUpdate(Action action);
    static void ExecuteInLateUpdate(Action action);
    static void ExecuteInFixedUpdate(Action action);

    // The one-shot forms for any other callable (a lambda, a functor): it is kept as it is,
    // without the identity a Delegate gives, so a small closure costs no allocation. An empty
    // std::function raises ArgumentNullException("action").
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Action>) && (!std::is_pointer_v<std::decay_t<F>>) &&
                (!std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t>) && std::is_invocable_v<std::decay_t<F>&>
    static void ExecuteInUpdate(F&& action) {
        EnqueueCallable(UpdateQueue(), std::function<void()>(std::forward<F>(action)));
    }
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Action>) && (!std::is_pointer_v<std::decay_t<F>>) &&
                (!std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t>) && std::is_invocable_v<std::decay_t<F>&>
    static void ExecuteInLateUpdate(F&& action) {
        EnqueueCallable(LateUpdateQueue(), std::function<void()>(std::forward<F>(action)));
    }
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Action>) && (!std::is_pointer_v<std::decay_t<F>>) &&
                (!std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t>) && std::is_invocable_v<std::decay_t<F>&>
    static void ExecuteInFixedUpdate(F&& action) {
        EnqueueCallable(FixedUpdateQueue(), std::function<void()>(std::forward<F>(action)));
    }
    // Queues the routine's start for the next frame update and returns the handle as it is
    // now: empty, since the routine has not started yet.
    static Engine::Coroutine ExecuteCoroutine(Engine::IEnumerator routine);
    // Queues the stop for the next frame update; an empty handle queues nothing.
    static void StopExecutingCoroutine(Engine::Coroutine routine);

    // --- main thread -----------------------------------------------------------------------
    static Engine::Coroutine ExecuteCoroutineImmediate(Engine::IEnumerator routine);
    static void StopExecutingCoroutineImmediate(const Engine::Coroutine& routine);
    // Stops every routine started through ExecuteCoroutine and forgets their handles.
    static void StopAllCoroutines_U();

    // The engine's per-frame calls (public so that a host loop may drive them by hand).
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

    // Empties the queues and the persistent list, for tests.
    static void ResetForTests();

private:
    // A queued one-shot action: a delegate or a plain callable, in one queuing order.
    using Queued = std::variant<std::function<void()>, Action>;
    struct Queue;
    static Queue& UpdateQueue();
    static Queue& LateUpdateQueue();
    static Queue& FixedUpdateQueue();
    static void Enqueue(Queue& queue, Queued action);
    static void EnqueueCallable(Queue& queue, std::function<void()> action);
    static void Drain(Queue& queue, std::vector<Queued>& executing);
    void WalkPersistent();

    // One execution list per queue, cleared and reused on every drain.
    std::vector<Queued> _actionCopiedQueueUpdateFunc;
    std::vector<Queued> _actionCopiedQueueLateUpdateFunc;
    std::vector<Queued> _actionCopiedQueueFixedUpdateFunc;
    std::vector<Action> _persistentCopy;
};

} // namespace ModuleRuntime::MultiThreads
