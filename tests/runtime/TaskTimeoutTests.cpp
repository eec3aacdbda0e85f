// Time-outs over tasks: counted in the frame time of their timing, never cancelling the task
// they wait on, and passing on the task's own outcome.

#include <gtest/gtest.h>

#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "runtime/Task.h"

using namespace System;
using namespace System::Threading;
using namespace System::Threading::Tasks;

namespace {

class TaskTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerLoop::ResetForTests();
        TaskScheduler::SetUnobservedExceptionHandler([this](std::exception_ptr e) { unobserved.push_back(e); });
    }
    void TearDown() override {
        PlayerLoop::ResetForTests();
        TaskScheduler::SetUnobservedExceptionHandler(nullptr);
    }
    // One frame of `dt` unscaled seconds at `scale`.
    void Frame(double dt = 0.1, double scale = 1.0) {
        clock.frameCount++;
        clock.timeScale = scale;
        // Only the scaled delta follows the time scale; real time moves on by the full dt. At
        // scale 0 a frame therefore adds 0 s of scaled time.
        clock.deltaTime = dt * scale;
        clock.unscaledDeltaTime = dt;
        clock.realtimeSinceStartup += dt;
        auto& loop = PlayerLoop::Current();
        loop.SetClock(clock);
        loop.Run(PlayerLoopTiming::Update);
    }

    FrameClock clock;
    std::vector<std::exception_ptr> unobserved;
};

Task<int> ValueAfter(Task<void> gate, int value) {
    co_await gate;
    co_return value;
}

Task<int> FailAfter(Task<void> gate) {
    co_await gate;
    throw InvalidOperationException("inner failure");
}

} // namespace

TEST_F(TaskTimeoutTest, TheTaskWinningPassesItsValueOn) {
    TaskCompletionSource<void> gate;
    auto inner = ValueAfter(gate.Task(), 7);
    auto timed = Timeout(inner, 1.0);
    Frame();
    // Opened after 0.1 s of the 1 s limit, so the task wins and its value is passed on without
    // another frame.
    gate.SetResult();
    ASSERT_TRUE(timed.IsCompletedSuccessfully());
    EXPECT_EQ(timed.Result(), 7);
    // The losing delay was cancelled and leaves the loop at its next run.
    Frame();
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);
}

TEST_F(TaskTimeoutTest, RunningOutRaisesTimeoutExceptionAndLeavesTheTaskRunning) {
    TaskCompletionSource<void> gate;
    auto inner = ValueAfter(gate.Task(), 7);
    // Two frames make 0.2 s and leave it pending; the third passes 0.25 s.
    auto timed = Timeout(inner, 0.25);
    Frame();
    Frame();
    EXPECT_FALSE(timed.IsCompleted());
    Frame();  // 0.3 s
    ASSERT_TRUE(timed.IsFaulted());
    EXPECT_THROW(timed.Result(), TimeoutException);
    EXPECT_FALSE(inner.IsCompleted());
    gate.SetResult();  // never cancelled: it finishes on its own
    EXPECT_EQ(inner.Result(), 7);
}

TEST_F(TaskTimeoutTest, CountsScaledTimeSoATimeScaleOfZeroHoldsIt) {
    TaskCompletionSource<void> gate;
    auto timed = TimeoutWithoutException(gate.Task(), 0.05);
    // Ten seconds of real time pass here but no scaled time, so even 0.05 s is not used up. The
    // single frame at scale 1 then adds 0.1 s and ends it.
    for (int i = 0; i < 100; ++i) Frame(0.1, 0.0);
    EXPECT_FALSE(timed.IsCompleted());
    Frame(0.1, 1.0);
    ASSERT_TRUE(timed.IsCompletedSuccessfully());
    // True means that the time ran out; false, as in the next test, that the task finished first.
    EXPECT_TRUE(timed.Result());
}

TEST_F(TaskTimeoutTest, WithoutExceptionTellsWhichSideWonAndPassesFailuresOn) {
    {
        TaskCompletionSource<void> gate;
        auto timed = TimeoutWithoutException(gate.Task(), 1.0);
        gate.SetResult();
        ASSERT_TRUE(timed.IsCompletedSuccessfully());
        EXPECT_FALSE(timed.Result());
    }
    {
        TaskCompletionSource<void> gate;
        auto failing = FailAfter(gate.Task());
        // The lambda turns the failing Task<int> into a Task<void> by awaiting it. The fault
        // crosses both layers and keeps its type. The task is a parameter because the closure dies
        // before the body resumes.
        auto timed = TimeoutWithoutException(Task<void>([](Task<int> t) -> Task<void> { co_await t; }(failing)), 1.0);
        gate.SetResult();
        ASSERT_TRUE(timed.IsFaulted());
        EXPECT_THROW(timed.Result(), InvalidOperationException);
    }
    {
        CancellationTokenSource cts;
        cts.Cancel();
        auto timed = TimeoutWithoutException(Task<void>::FromCanceled(cts.Token()), 1.0);
        EXPECT_TRUE(timed.IsCanceled());
    }
    // Gives the delays that lost a frame to leave the loop, then checks that ending them reported
    // no fault.
    Frame();
    EXPECT_TRUE(unobserved.empty());
}

TEST_F(TaskTimeoutTest, ATaskThatAlreadyFinishedWinsEvenAgainstAZeroTimeOut) {
    // The finished task is looked at before the clock, so a limit of zero cannot beat it.
    auto timed = Timeout(Task<int>::FromResult(3), 0.0);
    ASSERT_TRUE(timed.IsCompletedSuccessfully());
    EXPECT_EQ(timed.Result(), 3);

    TaskCompletionSource<void> gate;
    auto zero = Timeout(gate.Task(), 0.0);
    EXPECT_FALSE(zero.IsCompleted());  // the time-out is checked at the next Update
    Frame();
    EXPECT_TRUE(zero.IsFaulted());
    EXPECT_THROW(zero.Result(), TimeoutException);
}

TEST_F(TaskTimeoutTest, NegativeOrNaNTimeOutsAreRefused) {
    TaskCompletionSource<void> gate;
    // NaN compares false with everything, so a plain test for less than zero would let it through;
    // it needs a case of its own.
    for (double bad : {-0.001, std::numeric_limits<double>::quiet_NaN()}) {
        auto timed = TimeoutWithoutException(gate.Task(), bad);
        // The refusal arrives as a faulted task, not as a throw from the call, and it is there at
        // once, without a frame.
        ASSERT_TRUE(timed.IsFaulted());
        EXPECT_THROW(timed.Result(), ArgumentOutOfRangeException);
    }
}
