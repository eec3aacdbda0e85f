// The main-thread dispatcher: work from many threads arriving once each, in order, on the main
// thread; the drain rules (requeue, errors), persistent actions, routines, and work queued
// before the component exists.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/MultiThreads/EngineMainThread.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Time.h"
#include "runtime/Exception.h"

using ModuleRuntime::MultiThreads::EngineMainThread;
using Action = EngineMainThread::Action;

namespace {

class EngineMainThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both resets run before and after each test, because the player and the dispatcher keep
        // static state that would otherwise carry queued work or a component into the next test.
        Engine::Player::ResetForTests();
        EngineMainThread::ResetForTests();
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                // The threaded log event can arrive on whichever thread logs, so the list is
                // guarded here and in Errors().
                std::lock_guard lock(_mutex);
                if (type == Engine::LogType::Error) _errors.push_back(text);
            });
    }
    void TearDown() override {
        // The handler captures this fixture, so it must be gone before the fixture is destroyed.
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        EngineMainThread::ResetForTests();
        Engine::Player::ResetForTests();
    }

    // Returns a copy made under the lock, so a test can inspect it while logging goes on.
    std::vector<std::string> Errors() {
        std::lock_guard lock(_mutex);
        return _errors;
    }

    // The component exists and has started, so the next frame drains.
    static void MakeComponent() {
        EngineMainThread::Instance();
        Engine::Player::Step();
    }

private:
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<std::string> _errors;
};

// Each worker queues the numbers 0 to 999 and the main thread appends them to that worker's own
// list. Order is checked within a thread only, since the interleaving between threads is not
// fixed.
TEST_F(EngineMainThreadTest, ManyThreadsEachActionOnceOnTheMainThreadInItsThreadsOrder) {
    MakeComponent();
    constexpr int Threads = 8, PerThread = 1000;
    std::vector<std::vector<int>> seen(Threads);  // touched by the main thread only
    std::atomic<int> ran{0};
    std::atomic<int> offMain{0};
    // Counts the 8 workers plus the main thread, so queueing and draining begin together and
    // really overlap.
    std::latch start(Threads + 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < PerThread; ++i)
                EngineMainThread::ExecuteInUpdate(Action([&, t, i] {
                    if (!Engine::Application::IsMainThread()) ++offMain;
                    seen[t].push_back(i);
                    ++ran;
                }));
        });
    start.arrive_and_wait();
    // Frames run while the workers queue.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ran.load() < Threads * PerThread && std::chrono::steady_clock::now() < deadline) Engine::Player::Step();
    for (auto& w : workers) w.join();
    // By now every queued action should have run. The extra frames give an action delivered twice
    // the chance to show up as a list longer than 1000.
    Engine::Player::RunFrames(2);
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < Threads; ++t) {
        // Stops the test on a lost or repeated action before the loop below indexes the list.
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(PerThread)) << "thread " << t;
        for (int i = 0; i < PerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(EngineMainThreadTest, ActionThatQueuesItselfRunsOncePerFrame) {
    MakeComponent();
    std::vector<int> frames;
    std::function<void()> again;
    // Requeues itself while the queue is being drained. A drain that went on until the queue was
    // empty would never return, so the new entry has to wait for the next frame.
    again = [&] {
        frames.push_back(Engine::Time::frameCount());
        EngineMainThread::ExecuteInUpdate(Action(again));
    };
    EngineMainThread::ExecuteInUpdate(Action(again));
    // The frame count advances before the actions run: with the count at 10 now, the four frames
    // record 11, 12, 13 and 14.
    const int first = Engine::Time::frameCount() + 1;
    Engine::Player::RunFrames(4);
    EXPECT_EQ(frames, (std::vector<int>{first, first + 1, first + 2, first + 3}));
}

TEST_F(EngineMainThreadTest, FailingActionIsLoggedAndTheOthersRun) {
    MakeComponent();
    std::vector<int> ran;
    EngineMainThread::ExecuteInUpdate(Action([&] { ran.push_back(1); }));
    EngineMainThread::ExecuteInUpdate(Action([&]() -> void { throw System::InvalidOperationException("second broke"); }));
    EngineMainThread::ExecuteInUpdate(Action([&] { ran.push_back(3); }));
    Engine::Player::Step();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // Only the start of the message is compared, so further text after the exception's message is
    // allowed.
    EXPECT_EQ(errors[0].rfind("Error executing action: System.InvalidOperationException: second broke", 0), 0u)
        << errors[0];
}

TEST_F(EngineMainThreadTest, PersistentActionsRunEveryFrameUntilCancelled) {
    MakeComponent();
    int twice = 0, selfCancelling = 0, failing = 0;
    // One action registered twice makes two registrations, and each cancel removes one of them.
    // The counter goes 2, 4 with both in place, 5 after the first cancel, and stays at 5 after the
    // second.
    Action counted([&] { ++twice; });
    EngineMainThread::ExecuteInUpdate(counted, true);
    EngineMainThread::ExecuteInUpdate(counted, true);
    // The action needs a handle to itself to cancel itself, so it lives behind a pointer that its
    // own lambda can reach. The capture is weak because a shared one would make the action own
    // itself and never be freed. The lock succeeds as long as this local is alive.
    std::shared_ptr<Action> self = std::make_shared<Action>();
    *self = Action([&, self = std::weak_ptr<Action>(self)] {
        ++selfCancelling;
        EngineMainThread::CancelExecuteInUpdate(*self.lock());
    });
    EngineMainThread::ExecuteInUpdate(*self, true);
    // Throwing does not unregister a persistent action: it runs in all four frames below and logs
    // one error in each.
    EngineMainThread::ExecuteInUpdate(Action([&]() -> void {
                                          ++failing;
                                          throw std::runtime_error("each frame");
                                      }),
                                      true);

    Engine::Player::Step();
    EXPECT_EQ(twice, 2);
    EXPECT_EQ(selfCancelling, 1);
    Engine::Player::Step();
    EXPECT_EQ(twice, 4);
    EXPECT_EQ(selfCancelling, 1) << "cancelled itself in the previous frame";
    EngineMainThread::CancelExecuteInUpdate(counted);
    Engine::Player::Step();
    EXPECT_EQ(twice, 5);
    EngineMainThread::CancelExecuteInUpdate(counted);
    EngineMainThread::CancelExecuteInUpdate(counted);  // none left: nothing
    Engine::Player::Step();
    EXPECT_EQ(twice, 5);
    EXPECT_EQ(failing, 4);
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "Error executing persistent action: each frame");
}

// The walk runs a copy: what an action registers or cancels applies from the next frame.
TEST_F(EngineMainThreadTest, PersistentChangesDuringTheWalkApplyNextFrame) {
    MakeComponent();
    std::vector<std::string> ran;
    Action late([&] { ran.push_back("late"); });
    Action victim([&] { ran.push_back("victim"); });
    // The first action stays registered and runs in both frames, so this flag limits the changes
    // to its first run.
    bool registered = false;
    EngineMainThread::ExecuteInUpdate(Action([&] {
                                          ran.push_back("first");
                                          if (registered) return;
                                          registered = true;
                                          EngineMainThread::ExecuteInUpdate(late, true);
                                          EngineMainThread::CancelExecuteInUpdate(victim);
                                      }),
                                      true);
    // Registered after the action that cancels it, so the cancel comes before its turn in the same
    // walk. That it still runs in that frame is what shows the walk uses a copy.
    EngineMainThread::ExecuteInUpdate(victim, true);
    Engine::Player::Step();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "victim"}));
    ran.clear();
    Engine::Player::Step();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "late"}));
}

TEST_F(EngineMainThreadTest, ActionsQueuedBeforeTheComponentExistsWaitForIt) {
    std::vector<std::string> ran;
    EngineMainThread::ExecuteInUpdate(Action([&] { ran.push_back("update 1"); }));
    EngineMainThread::ExecuteInLateUpdate(Action([&] { ran.push_back("late"); }));
    EngineMainThread::ExecuteInUpdate([&] { ran.push_back("update 2, a plain lambda"); });
    EngineMainThread::ExecuteInUpdate(Action([&] { ran.push_back("update 3"); }));
    Engine::Player::RunFrames(3);
    EXPECT_TRUE(ran.empty());
    EngineMainThread::Instance();
    Engine::Player::Step();
    // The late action was queued second but comes last, because it waits in a queue of its own
    // until the late frame. The plain lambda keeps its place among the update actions.
    EXPECT_EQ(ran, (std::vector<std::string>{"update 1", "update 2, a plain lambda", "update 3", "late"}));
}

TEST_F(EngineMainThreadTest, LateAndPhysicsQueuesDrainAtTheirOwnCalls) {
    MakeComponent();
    Engine::Player::SetDeterministic(0.02);  // one physics step per frame at the default step
    // The three are queued as late, update, fixed, the reverse of the expected result, so the
    // order can only come from the engine's calls and not from the order of queueing.
    std::vector<std::string> order;
    EngineMainThread::ExecuteInLateUpdate(Action([&] { order.push_back("late"); }));
    EngineMainThread::ExecuteInUpdate(Action([&] { order.push_back("update"); }));
    EngineMainThread::ExecuteInFixedUpdate(Action([&] {
        order.push_back(Engine::Time::inFixedTimeStep() ? "fixed" : "fixed outside a physics step");
    }));
    Engine::Player::Step();
    EXPECT_EQ(order, (std::vector<std::string>{"fixed", "update", "late"}));
}

TEST_F(EngineMainThreadTest, NullActionsAreRefusedNamingAction) {
    // Covers both ways to pass nothing, an empty Action and an empty std::function, along with an
    // empty routine. Each call is wrapped so the loop can run them alike and name the failing one
    // by its index.
    const std::vector<std::function<void()>> calls = {
        [] { EngineMainThread::ExecuteInUpdate(Action()); },
        [] { EngineMainThread::ExecuteInUpdate(Action(), true); },
        [] { EngineMainThread::CancelExecuteInUpdate(Action()); },
        [] { EngineMainThread::ExecuteInLateUpdate(Action()); },
        [] { EngineMainThread::ExecuteInFixedUpdate(Action()); },
        [] { EngineMainThread::ExecuteCoroutine(Engine::IEnumerator()); },
        [] { EngineMainThread::ExecuteInUpdate(std::function<void()>()); },
        [] { EngineMainThread::ExecuteInLateUpdate(std::function<void()>()); },
        [] { EngineMainThread::ExecuteInFixedUpdate(std::function<void()>()); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            // Reached only when the call did not throw. An exception of another type is not caught
            // here and fails the test.
            ADD_FAILURE() << "call " << i << " was accepted";
        } catch (const System::ArgumentNullException& e) {
            EXPECT_EQ(e.ParamName(), "action") << "call " << i;
        }
    }
}

// Never finishes by itself: each resume records the frame number and then waits for the next
// frame, so the list's size is the number of resumes. The list is shared by value because the
// routine can outlive the call that created it.
Engine::IEnumerator Ticks(std::shared_ptr<std::vector<int>> frames) {
    for (;;) {
        frames->push_back(Engine::Time::frameCount());
        co_yield nullptr;
    }
}

TEST_F(EngineMainThreadTest, RoutinesStartAndStopAtTheNextFrameUpdate) {
    MakeComponent();
    auto frames = std::make_shared<std::vector<int>>();
    Engine::Coroutine pending;
    // Called from another thread to show that it only queues the routine. The handle comes back
    // empty because there is no running routine yet, and the join makes it ready to read on the
    // next line.
    std::thread([&] { pending = EngineMainThread::ExecuteCoroutine(Ticks(frames)); }).join();
    EXPECT_FALSE(pending) << "the routine has not started yet";
    EXPECT_TRUE(frames->empty());
    const int first = Engine::Time::frameCount() + 1;
    Engine::Player::RunFrames(2);
    EXPECT_EQ(*frames, (std::vector<int>{first, first + 1}));

    EngineMainThread::StopExecutingCoroutine(Engine::Coroutine());  // empty: nothing queued
    // The stop is carried out in the next frame's update, before the routine would resume, so not
    // even that frame adds a tick.
    EngineMainThread::StopAllCoroutines_U();
    frames->clear();
    Engine::Player::RunFrames(2);
    EXPECT_TRUE(frames->empty());

    auto immediate = EngineMainThread::ExecuteCoroutineImmediate(Ticks(frames));
    // The immediate form runs the routine up to its first yield inside the call, so one tick is
    // there before any frame passes.
    EXPECT_EQ(frames->size(), 1u);
    EngineMainThread::StopAllCoroutines_U();  // not one of ExecuteCoroutine's
    Engine::Player::Step();
    // The second tick shows that the routine outlived the stop above. Only the stop that takes its
    // own handle ends it, and the size then stays at 2.
    EXPECT_EQ(frames->size(), 2u);
    EngineMainThread::StopExecutingCoroutineImmediate(immediate);
    Engine::Player::Step();
    EXPECT_EQ(frames->size(), 2u);
}

} // namespace
