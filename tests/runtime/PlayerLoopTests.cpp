/*
 * Drives the player loop by hand and checks when waits such as Yield, Delay and WaitUntil finish.
 * A wait registers with the current loop when it is made, and the coroutine awaiting it goes on
 * when the loop runs that wait's timing. Frame advances the fixture's clock, gives it to the loop
 * and then runs the four timings in order, so no real time passes. The loop and the handler for
 * unobserved exceptions are global, so the fixture resets both around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Task.h"

using namespace System;
using namespace System::Threading;
using namespace System::Threading::Tasks;

namespace {

class PlayerLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears waits that earlier code may have left in the shared loop, so that pending counts
        // start at 0.
        PlayerLoop::ResetForTests();
        TaskScheduler::SetUnobservedExceptionHandler([this](std::exception_ptr e) { unobserved.push_back(e); });
    }
    void TearDown() override {
        PlayerLoop::ResetForTests();
        // The handler captured this fixture, so it has to be removed before the fixture is
        // destroyed.
        TaskScheduler::SetUnobservedExceptionHandler(nullptr);
    }
    // One frame: every timing in engine order.
    void Frame(double dt = 0.1, double timeScale = 1) {
        clock.frameCount++;
        clock.timeScale = timeScale;
        // Only deltaTime feels the time scale; the unscaled delta and the realtime clock move by
        // dt even at scale 0.
        clock.deltaTime = dt * timeScale;
        clock.unscaledDeltaTime = dt;
        clock.realtimeSinceStartup += dt;
        auto& loop = PlayerLoop::Current();
        // The clock goes in before any timing runs, so all four see the same frame number and
        // times.
        loop.SetClock(clock);
        for (auto timing : {PlayerLoopTiming::FixedUpdate, PlayerLoopTiming::Update, PlayerLoopTiming::LateUpdate,
                            PlayerLoopTiming::PostLateUpdate})
            loop.Run(timing);
    }
    // Frames of 1/8 s, which add up exactly.
    int FramesUntilDone(const Task<>& task, int limit = 1000) {
        // Returns how many frames were needed, counting from 1, or -1 if the limit is reached
        // first.
        for (int i = 1; i <= limit; ++i) {
            Frame(0.125);
            if (task.IsCompleted()) return i;
        }
        return -1;
    }

    FrameClock clock;
    std::vector<std::exception_ptr> unobserved;
};

// The task and the name are taken by value because the coroutine outlives the call; log is only
// referred to, so it must outlive the coroutine.
Task<void> Record(Task<void> wait, std::vector<std::string>& log, std::string name) {
    co_await wait;
    log.push_back(name);
}

} // namespace

TEST_F(PlayerLoopTest, TimingsRunInTheOrderTheDriverCallsThem) {
    std::vector<std::string> log;
    auto a = Record(Yield(PlayerLoopTiming::PostLateUpdate), log, "post");
    auto b = Record(Yield(PlayerLoopTiming::Update), log, "update1");
    auto c = Record(Yield(PlayerLoopTiming::LateUpdate), log, "late");
    auto d = Record(Yield(PlayerLoopTiming::FixedUpdate), log, "fixed");
    auto e = Record(Yield(PlayerLoopTiming::Update), log, "update2");
    // All five are pending before any frame ran, so a coroutine starts at the call and not at the
    // first run.
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 5u);
    Frame();
    // The order of the timings decides first; within Update the waits finish in the order they
    // were added.
    EXPECT_EQ(log, (std::vector<std::string>{"fixed", "update1", "update2", "late", "post"}));
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);
}

TEST_F(PlayerLoopTest, FrameWaitsEndAfterTheirFrames) {
    struct Case {
        const char* name;
        // A factory, not a finished task, so that each wait starts when its own case begins and
        // not while the table is built.
        std::function<Task<>()> make;
        int frames;
    };
    const Case cases[] = {
        {"Yield", [] { return Yield(); }, 1},
        {"NextFrame", [] { return NextFrame(); }, 1},
        {"DelayFrame(0)", [] { return DelayFrame(0); }, 1},
        {"DelayFrame(3)", [] { return DelayFrame(3); }, 3},
        {"Delay(0.35)", [] { return Delay(0.35); }, 3},
        {"Delay(0.375)", [] { return Delay(0.375); }, 3},
        {"Delay(0)", [] { return Delay(0); }, 1},
        {"Delay(1s chrono)", [] { return Delay(std::chrono::milliseconds(1000)); }, 8},
    };
    for (const auto& c : cases) {
        auto task = c.make();
        // With frames of 0.125 s, three make 0.375 s: enough for 0.35 and exactly enough for
        // 0.375, so reaching the time ends the wait. Waits of zero length still take one frame.
        EXPECT_EQ(FramesUntilDone(task), c.frames) << c.name;
        EXPECT_TRUE(task.IsCompletedSuccessfully()) << c.name;
    }
}

TEST_F(PlayerLoopTest, NextFrameWaitsForTheFrameNumberToMove) {
    auto& loop = PlayerLoop::Current();
    auto next = NextFrame();
    auto yield = Yield();
    // Run without SetClock leaves the frame number as it was, which is enough for Yield but not
    // for NextFrame.
    loop.Run(PlayerLoopTiming::Update);  // same frame number
    EXPECT_TRUE(yield.IsCompleted());
    EXPECT_FALSE(next.IsCompleted());
    Frame();
    EXPECT_TRUE(next.IsCompleted());
}

Task<void> YieldAgain(int& runs, int times) {
    for (int i = 0; i < times; ++i) {
        co_await Yield();
        ++runs;
    }
}

TEST_F(PlayerLoopTest, WorkAddedDuringARunWaitsForTheNextRun) {
    int runs = 0;
    auto task = YieldAgain(runs, 1000);
    auto& loop = PlayerLoop::Current();
    loop.Run(PlayerLoopTiming::Update);
    // The coroutine yields again while the run is still going on. If that new wait were served in
    // the same run, all 1000 rounds would pass at once.
    EXPECT_EQ(runs, 1);
    loop.Run(PlayerLoopTiming::Update);
    EXPECT_EQ(runs, 2);

    int steps = 0;
    loop.AddAction(PlayerLoopTiming::Update, [&] {
        ++steps;
        // An action stays in the loop while it returns true; both return false here and so run
        // once each. The inner one is added during a run and has to wait for the next.
        loop.AddAction(PlayerLoopTiming::Update, [&] { return ++steps < 0; });
        return false;
    });
    loop.Run(PlayerLoopTiming::Update);
    EXPECT_EQ(steps, 1);
    loop.Run(PlayerLoopTiming::Update);
    EXPECT_EQ(steps, 2);
}

TEST_F(PlayerLoopTest, ScaledDelayHoldsAtTimeScaleZeroWhileUnscaledAndRealtimeEnd) {
    auto scaled = Delay(0.5, DelayType::DeltaTime);
    auto unscaled = Delay(0.5, DelayType::UnscaledDeltaTime);
    auto realtime = Delay(0.5, DelayType::Realtime);
    // Four frames give 0.4 s of unscaled time, short of 0.5; the fifth reaches it. Scaled time
    // does not move at all.
    for (int i = 0; i < 4; ++i) Frame(0.1, 0);
    EXPECT_FALSE(unscaled.IsCompleted());
    EXPECT_FALSE(realtime.IsCompleted());
    Frame(0.1, 0);
    EXPECT_TRUE(unscaled.IsCompleted());
    EXPECT_TRUE(realtime.IsCompleted());
    for (int i = 0; i < 1000; ++i) Frame(0.1, 0);
    EXPECT_FALSE(scaled.IsCompleted());
    for (int i = 0; i < 2; ++i) Frame(0.1, 2);  // 0.2 scaled seconds a frame
    EXPECT_FALSE(scaled.IsCompleted());
    // Two frames at scale 2 gave 0.4 scaled seconds; the third brings 0.6 and passes 0.5.
    Frame(0.1, 2);
    EXPECT_TRUE(scaled.IsCompleted());
}

TEST_F(PlayerLoopTest, RealtimeDelayFollowsTheClockNotTheFrames) {
    auto realtime = Delay(30, DelayType::Realtime);
    // The clock is set directly and Frame(0) adds nothing to it, so one frame can cover almost 30
    // seconds. At 29.9 the wait holds, and at exactly 30 it ends.
    clock.realtimeSinceStartup = 29.9;
    Frame(0);
    EXPECT_FALSE(realtime.IsCompleted());
    clock.realtimeSinceStartup = 30;
    Frame(0);
    EXPECT_TRUE(realtime.IsCompleted());
}

TEST_F(PlayerLoopTest, FixedUpdateDelayCountsPhysicsSteps) {
    clock.fixedDeltaTime = 0.25;  // one physics step a frame here, whatever the frame's length
    auto delay = Delay(1.0, DelayType::DeltaTime, PlayerLoopTiming::FixedUpdate);
    // Four steps of 0.25 make the full second; counted by the frame length of 0.125 it would take
    // eight.
    EXPECT_EQ(FramesUntilDone(delay), 4);
}

TEST_F(PlayerLoopTest, CancellationEndsAWaitAtTheNextRunWithTheToken) {
    CancellationTokenSource cts;
    std::vector<Task<>> waits{Delay(30, DelayType::DeltaTime, PlayerLoopTiming::Update, cts.Token()),
                              Delay(30, DelayType::Realtime, PlayerLoopTiming::LateUpdate, cts.Token()),
                              DelayFrame(1000, PlayerLoopTiming::Update, cts.Token()),
                              WaitUntil([] { return false; }, PlayerLoopTiming::Update, cts.Token())};
    // One frame first, so that the waits are cancelled midway. The Yield is added only afterwards,
    // since this frame would have finished it.
    Frame();
    waits.push_back(Yield(PlayerLoopTiming::PostLateUpdate, cts.Token()));
    cts.Cancel();
    // Cancel by itself finishes nothing; each wait notices the token when its timing runs next.
    for (auto& w : waits) EXPECT_FALSE(w.IsCompleted());
    Frame();
    for (auto& w : waits) {
        ASSERT_TRUE(w.IsCanceled());
        try {
            w.Result();
        } catch (const OperationCanceledException& e) {
            // The exception carries the token that caused it, so a caller can tell its own
            // cancellation from another.
            EXPECT_TRUE(e.CancellationToken() == cts.Token());
        }
    }
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);

    // An already cancelled token ends the wait at once, without waiting in the loop.
    EXPECT_TRUE(Delay(1, cts.Token()).IsCanceled());
    EXPECT_TRUE(NextFrame(cts.Token()).IsCanceled());
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);
}

TEST_F(PlayerLoopTest, WaitUntilAndWhileCheckAtOnceAndThenEachRun) {
    int value = 0;
    auto until = WaitUntil([&] { return value >= 3; });
    auto whileLow = WaitWhile([&] { return value < 2; });
    // The condition is already true at the call, so no frame is needed.
    EXPECT_TRUE(WaitUntil([] { return true; }).IsCompleted());
    for (int i = 0; i < 5 && !until.IsCompleted(); ++i) {
        // Changed before the frame, so the checks in that frame see the new value: whileLow ends
        // at 2 and until at 3.
        ++value;
        Frame();
        EXPECT_EQ(whileLow.IsCompleted(), value >= 2) << value;
    }
    EXPECT_TRUE(until.IsCompleted());
    EXPECT_EQ(value, 3);

    bool thrown = false;
    // The check made at the call sets the flag and returns false; the one in the next frame
    // throws, and the exception ends up in the task instead of leaving Frame.
    auto failing = WaitUntil([&]() -> bool {
        if (thrown) throw InvalidOperationException("predicate failed");
        thrown = true;
        return false;
    });
    Frame();
    EXPECT_TRUE(failing.IsFaulted());
    EXPECT_TRUE(WaitUntil(nullptr).IsFaulted());
}

TEST_F(PlayerLoopTest, BadArgumentsFaultTheTask) {
    // NaN is not less than zero, so a plain test for negative values would let it through.
    for (double seconds : {-1.0, std::nan("")}) {
        auto delay = Delay(seconds);
        EXPECT_TRUE(delay.IsFaulted()) << seconds;
        // Making the delay does not throw; the error waits in the task until Result asks for it.
        EXPECT_THROW(delay.Result(), ArgumentOutOfRangeException);
    }
    EXPECT_THROW(DelayFrame(-1).Result(), ArgumentOutOfRangeException);
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);
}

TEST_F(PlayerLoopTest, AFailingStepDoesNotStopTheOthers) {
    auto& loop = PlayerLoop::Current();
    std::vector<int> ran;
    loop.AddAction(PlayerLoopTiming::Update, [&]() -> bool { ran.push_back(1); throw TimeoutException(); });
    loop.AddAction(PlayerLoopTiming::Update, [&] { ran.push_back(2); return false; });
    loop.Post([&] { throw FormatException(); });
    loop.Post([&] { ran.push_back(0); });
    loop.Run(PlayerLoopTiming::Update);
    // Posted work runs before the timing's actions, so 0 comes first although it was added last.
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    // One failure from the action and one from the post, both handed to the fixture's handler. The
    // failing action is not kept either, as the count of 0 shows.
    EXPECT_EQ(unobserved.size(), 2u);
    EXPECT_EQ(loop.PendingCount(), 0u);
}

TEST_F(PlayerLoopTest, RunBelongsToTheMainThread) {
    auto& loop = PlayerLoop::Current();
    loop.Run(PlayerLoopTiming::Update);
    EXPECT_TRUE(loop.IsMainThread());
    bool otherIsMain = true;
    bool threw = false;
    std::thread other([&] {
        otherIsMain = loop.IsMainThread();
        // Caught inside the thread, because an exception that leaves a std::thread's function ends
        // the process.
        try {
            loop.Run(PlayerLoopTiming::Update);
        } catch (const InvalidOperationException&) {
            threw = true;
        }
    });
    // The flags are plain bools, so they may be read only after the join.
    other.join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_TRUE(threw);

    bool nested = false;
    // The same thread may not start a run inside a run either, or steps would be entered while the
    // outer run is still going through them.
    loop.AddAction(PlayerLoopTiming::Update, [&] {
        try {
            loop.Run(PlayerLoopTiming::Update);
        } catch (const InvalidOperationException&) {
            nested = true;
        }
        return false;
    });
    loop.Run(PlayerLoopTiming::Update);
    EXPECT_TRUE(nested);
}

TEST_F(PlayerLoopTest, ResetEndsWaitingCoroutinesAsCancelled) {
    auto delay = Delay(100);
    int runs = 0;
    // This coroutine waits through a Yield of its own, so it shows that cancellation also travels
    // up through co_await.
    auto yielding = YieldAgain(runs, 5);
    PlayerLoop::ResetForTests();
    EXPECT_TRUE(delay.IsCanceled());
    EXPECT_TRUE(yielding.IsCanceled());
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);
}
