/*
 * Moves work from other threads onto the engine's main thread. Producers push into one of three
 * queues under that queue's spin lock and lower its empty flag; the component's frame methods swap
 * the list out and run it with the lock released. Persistent actions sit in a separate list that
 * is copied and run after the update queue is drained. Routine starts and stops travel as ordinary
 * update actions, so they keep their queuing order. An action that throws is logged and the next
 * one runs.
 */
#include "core/MultiThreads/EngineMainThread.h"

#include <memory>
#include <utility>

#include "core/ReferencePool/SpinLock.h"
#include "engine/Debug.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace ModuleRuntime::MultiThreads {

// The lock is held for a push or a swap only (and for copying the persistent list), so it
// spins: a release costs a plain store where a mutex pays a locked instruction.
struct EngineMainThread::Queue {
    // Guards actions and each write to the empty flag, which keeps the two in step.
    Detail::SpinLock lock;
    std::vector<Queued> actions;
    // True: nothing queued since the last drain. Read without the lock.
    std::atomic<bool> empty{true};
};

namespace {

// The update queue's lock also guards these.
struct UpdateExtras {
    std::vector<EngineMainThread::Action> persistent;
    // persistent.size(), read without the lock so that a frame without persistent actions
    // takes no lock for them.
    std::atomic<std::size_t> persistentCount{0};
    // Handles started through ExecuteCoroutine; main thread only.
    std::unordered_set<Engine::Coroutine, Engine::Coroutine::Hash> activeCoroutines;
};

// Created on first use and never deleted, so it stays usable during process exit.
UpdateExtras& Extras() {
    static auto* extras = new UpdateExtras;
    return *extras;
}

void RequireAction(bool present) {
    if (!present) throw System::ArgumentNullException("action");
}

template <class A>
void Run(const A& action, const char* format) {
    try {
        // A persistent action is a bare delegate, while a queued one is a variant whose held
        // alternative has to be visited.
        if constexpr (std::is_same_v<A, EngineMainThread::Action>)
            action();
        else
            std::visit([](const auto& f) { f(); }, action);
    } catch (...) {
        Engine::Debug::LogError(System::String::Format(format, System::ExceptionText(std::current_exception())));
    }
}

} // namespace

// Like the other two queues, made on first call and never deleted, so threads may post before the
// component exists and while the process exits.
EngineMainThread::Queue& EngineMainThread::UpdateQueue() {
    static auto* queue = new Queue;
    return *queue;
}
EngineMainThread::Queue& EngineMainThread::LateUpdateQueue() {
    static auto* queue = new Queue;
    return *queue;
}
EngineMainThread::Queue& EngineMainThread::FixedUpdateQueue() {
    static auto* queue = new Queue;
    return *queue;
}

void EngineMainThread::Enqueue(Queue& queue, Queued action) {
    std::lock_guard lock(queue.lock);
    queue.actions.push_back(std::move(action));
    // Lowered under the lock, after the push, so a drain that sees the flag down finds the action
    // once it holds the lock.
    queue.empty.store(false, std::memory_order_release);
}

void EngineMainThread::EnqueueCallable(Queue& queue, std::function<void()> action) {
    RequireAction(static_cast<bool>(action));
    Enqueue(queue, Queued(std::in_place_index<0>, std::move(action)));
}

void EngineMainThread::ExecuteInUpdate(Action action, bool persistent) {
    RequireAction(static_cast<bool>(action));
    Queue& queue = UpdateQueue();
    if (!persistent) {
        Enqueue(queue, Queued(std::in_place_index<1>, std::move(action)));
        return;
    }
    // The persistent list shares the update queue's lock. The count is stored under it too, so it
    // matches the list whenever the lock is free.
    std::lock_guard lock(queue.lock);
    auto& extras = Extras();
    extras.persistent.push_back(std::move(action));
    extras.persistentCount.store(extras.persistent.size(), std::memory_order_release);
}

// Removes one registration per call: an action registered twice runs twice a frame, and once a
// frame after one cancel. With no match nothing changes, and the remaining actions keep their
// order.
void EngineMainThread::CancelExecuteInUpdate(Action action) {
    RequireAction(static_cast<bool>(action));
    Queue& queue = UpdateQueue();
    std::lock_guard lock(queue.lock);
    auto& extras = Extras();
    auto& persistent = extras.persistent;
    for (auto it = persistent.begin(); it != persistent.end(); ++it)
        if (*it == action) {
            persistent.erase(it);
            extras.persistentCount.store(persistent.size(), std::memory_order_release);
            return;
        }
}

void EngineMainThread::ExecuteInLateUpdate(Action action) {
    RequireAction(static_cast<bool>(action));
    Enqueue(LateUpdateQueue(), Queued(std::in_place_index<1>, std::move(action)));
}

void EngineMainThread::ExecuteInFixedUpdate(Action action) {
    RequireAction(static_cast<bool>(action));
    Enqueue(FixedUpdateQueue(), Queued(std::in_place_index<1>, std::move(action)));
}

Engine::Coroutine EngineMainThread::ExecuteCoroutine(Engine::IEnumerator routine) {
    RequireAction(static_cast<bool>(routine));
    // The pending start owns the routine and, once it has run, the handle.
    struct PendingStart {
        Engine::IEnumerator routine;
        Engine::Coroutine handle;
    };
    // std::function needs a copyable callable, so the closure shares this state by pointer instead
    // of holding the routine itself.
    auto pending = std::make_shared<PendingStart>();
    pending->routine = std::move(routine);
    EnqueueCallable(UpdateQueue(), [pending] {
        pending->handle = Instance()->StartCoroutine(std::move(pending->routine));
        Extras().activeCoroutines.insert(pending->handle);
    });
    return pending->handle;
}

void EngineMainThread::StopExecutingCoroutine(Engine::Coroutine routine) {
    if (!routine) return;
    // Uses the same queue as the starts, so a stop runs after any start queued before it.
    EnqueueCallable(UpdateQueue(), [routine] {
        Instance()->StopCoroutine(routine);
        Extras().activeCoroutines.erase(routine);
    });
}

// The handle is not recorded in activeCoroutines, so StopAllCoroutines_U does not reach routines
// started this way.
Engine::Coroutine EngineMainThread::ExecuteCoroutineImmediate(Engine::IEnumerator routine) {
    return Instance()->StartCoroutine(std::move(routine));
}

void EngineMainThread::StopExecutingCoroutineImmediate(const Engine::Coroutine& routine) {
    if (!routine) return;
    Instance()->StopCoroutine(routine);
}

void EngineMainThread::StopAllCoroutines_U() {
    auto instance = Instance();
    std::unordered_set<Engine::Coroutine, Engine::Coroutine::Hash> active;
    {
        // A copy taken under the lock: stopping a routine may queue work.
        std::lock_guard lock(UpdateQueue().lock);
        // The swap also forgets the handles. Starts still waiting in the queue have no handle here
        // yet and are not withdrawn.
        active.swap(Extras().activeCoroutines);
    }
    for (const auto& handle : active)
        if (handle) instance->StopCoroutine(handle);
}

void EngineMainThread::Drain(Queue& queue, std::vector<Queued>& executing) {
    // The fast path for an idle frame takes no lock; an action pushed just after this read waits
    // for the next drain.
    if (queue.empty.load(std::memory_order_acquire)) return;
    // The swap below hands this list to the queue, so anything left in it would run again on a
    // later drain.
    executing.clear();
    {
        std::lock_guard lock(queue.lock);
        // The queue takes the emptied list's storage, so neither side allocates again.
        executing.swap(queue.actions);
        // Must be raised while the lock is held. After the unlock, it could overwrite the flag of
        // a fresh push, and that action would sit unseen until another push.
        queue.empty.store(true, std::memory_order_relaxed);
    }
    for (const Queued& action : executing) Run(action, "Error executing action: {0}");
    // Destroys the finished closures and what they captured now rather than at the next drain, and
    // keeps the capacity.
    executing.clear();
}

void EngineMainThread::WalkPersistent() {
    if (Extras().persistentCount.load(std::memory_order_acquire) == 0) return;
    Queue& queue = UpdateQueue();
    {
        std::lock_guard lock(queue.lock);
        auto& persistent = Extras().persistent;
        // The count was read without the lock, so a cancel may have emptied the list since.
        if (persistent.empty()) return;
        _persistentCopy.assign(persistent.begin(), persistent.end());
    }
    // Registrations and cancellations made by the actions apply from the next frame.
    for (const Action& action : _persistentCopy) Run(action, "Error executing persistent action: {0}");
    _persistentCopy.clear();
}

// One-shot actions go first, so a persistent action that one of them registers already runs in
// this frame, and one that it cancels does not.
void EngineMainThread::Update() {
    Drain(UpdateQueue(), _actionCopiedQueueUpdateFunc);
    WalkPersistent();
}

void EngineMainThread::LateUpdate() { Drain(LateUpdateQueue(), _actionCopiedQueueLateUpdateFunc); }

void EngineMainThread::FixedUpdate() { Drain(FixedUpdateQueue(), _actionCopiedQueueFixedUpdateFunc); }

void EngineMainThread::ResetForTests() {
    for (Queue* queue : {&UpdateQueue(), &LateUpdateQueue(), &FixedUpdateQueue()}) {
        // Declared outside the locked block, so the dropped actions are destroyed after the lock
        // is released; the two locals further down follow the same pattern.
        std::vector<Queued> dropped;
        {
            std::lock_guard lock(queue->lock);
            dropped.swap(queue->actions);
            queue->empty.store(true);
        }
    }
    std::vector<Action> persistent;
    std::unordered_set<Engine::Coroutine, Engine::Coroutine::Hash> active;
    {
        std::lock_guard lock(UpdateQueue().lock);
        persistent.swap(Extras().persistent);
        Extras().persistentCount.store(0);
        active.swap(Extras().activeCoroutines);
    }
    MonoSingleton::ResetForTests();
}

} // namespace ModuleRuntime::MultiThreads
