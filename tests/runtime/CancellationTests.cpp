/*
 * Checks cancellation tokens and sources: callbacks and their order, disposal, delayed
 * cancellation, linked sources and a race between threads. The fixture resets PlayerLoop around
 * each test and owns a clock that moves only through AdvanceRealtime, so the delay tests run
 * without sleeping. Only the last test starts real threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Cancellation.h"
#include "runtime/PlayerLoop.h"
#include "runtime/Task.h"

using namespace System;
using namespace System::Threading;
using namespace System::Threading::Tasks;

namespace {

class CancellationTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerLoop::ResetForTests(); }
    void TearDown() override { PlayerLoop::ResetForTests(); }
    // The new time is handed to the loop before the Update pass runs, so delays that end exactly
    // at that time fire in this call. Times add up over the calls of one test.
    void AdvanceRealtime(double seconds) {
        clock.frameCount++;
        clock.realtimeSinceStartup += seconds;
        PlayerLoop::Current().SetClock(clock);
        PlayerLoop::Current().Run(PlayerLoopTiming::Update);
    }
    FrameClock clock;
};

} // namespace

TEST_F(CancellationTest, TokensOfNoneAndOfASource) {
    CancellationToken none;
    EXPECT_FALSE(none.CanBeCanceled());
    EXPECT_FALSE(none.IsCancellationRequested());
    EXPECT_TRUE(none == CancellationToken::None());
    EXPECT_NO_THROW(none.ThrowIfCancellationRequested());
    // A token can be built already cancelled, with no source behind it.
    EXPECT_TRUE(CancellationToken(true).IsCancellationRequested());

    CancellationTokenSource a, b;
    EXPECT_TRUE(a.Token() == a.Token());
    EXPECT_FALSE(a.Token() == b.Token());
    EXPECT_FALSE(a.Token() == none);
    a.Cancel();
    EXPECT_TRUE(a.IsCancellationRequested());
    try {
        a.Token().ThrowIfCancellationRequested();
        FAIL() << "no exception";
    } catch (const OperationCanceledException& e) {
        EXPECT_EQ(e.Message(), "The operation was canceled.");
        // The exception carries the token, so a catcher can tell which source was cancelled.
        EXPECT_TRUE(e.CancellationToken() == a.Token());
        // rfind with position 0 tests for a prefix, so more text may follow the message.
        EXPECT_EQ(e.ToString().rfind("System.OperationCanceledException: The operation was canceled.", 0), 0u);
    }
    EXPECT_EQ(OperationCanceledException("stopped").Message(), "stopped");
}

TEST_F(CancellationTest, CallbacksRunOnceLatestFirstAndDisposedOnesNever) {
    CancellationTokenSource cts;
    std::vector<int> ran;
    cts.Token().Register([&] { ran.push_back(1); });
    auto second = cts.Token().Register([&] { ran.push_back(2); });
    cts.Token().Register([&] { ran.push_back(3); });
    // Unregister tells whether it removed the callback, so the second call gives false.
    EXPECT_TRUE(second.Unregister());
    EXPECT_FALSE(second.Unregister());
    cts.Cancel();
    // The second Cancel runs nothing again: 3 and 1 each appear once below, and the unregistered 2
    // not at all.
    cts.Cancel();
    EXPECT_EQ(ran, (std::vector<int>{3, 1}));

    // Registering once cancelled runs the callback at once.
    cts.Token().Register([&] { ran.push_back(4); });
    EXPECT_EQ(ran.back(), 4);
    // A token that can never be cancelled drops the callback and returns a registration that
    // belongs to no source.
    EXPECT_TRUE(CancellationToken::None().Register([&] { ran.push_back(5); }).Token() == CancellationToken::None());
    EXPECT_EQ(ran.back(), 4);
}

TEST_F(CancellationTest, AFailingCallbackDoesNotStopTheOthers) {
    CancellationTokenSource cts;
    int ran = 0;
    cts.Token().Register([&] { ++ran; });
    cts.Token().Register([&] { throw InvalidOperationException("first to fail"); });
    // The last registered callback runs first, so the order is this one, the
    // InvalidOperationException, then the plain counter. A count of 2 proves that the first
    // registration still ran after both failures.
    cts.Token().Register([&] { ++ran; throw TimeoutException(); });
    try {
        cts.Cancel();
        FAIL() << "no exception";
    } catch (const TimeoutException&) {
        // The latest registration ran first, so its failure comes first.
    }
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(cts.IsCancellationRequested());
}

TEST_F(CancellationTest, DisposedSourceKeepsItsTokensUsable) {
    // Held by pointer so that the source can be destroyed below while its token lives on.
    auto cts = std::make_unique<CancellationTokenSource>();
    auto token = cts->Token();
    bool ran = false;
    token.Register([&] { ran = true; });
    cts->Dispose();
    cts->Dispose();
    EXPECT_FALSE(token.IsCancellationRequested());
    EXPECT_TRUE(token.CanBeCanceled());
    // Registering after the disposal is still accepted, although Cancel now throws and the
    // callback can never run.
    token.Register([&] { ran = true; }).Dispose();
    EXPECT_THROW(cts->Cancel(), ObjectDisposedException);
    cts.reset();
    EXPECT_FALSE(ran);

    CancellationTokenSource canceled;
    auto canceledToken = canceled.Token();
    canceled.Cancel();
    canceled.Dispose();
    // A cancellation made before the disposal stays visible through the token.
    EXPECT_TRUE(canceledToken.IsCancellationRequested());
}

TEST_F(CancellationTest, CancelAfterFollowsTheLoopsRealtimeClock) {
    CancellationTokenSource cts;
    cts.CancelAfter(30);
    AdvanceRealtime(29.5);
    EXPECT_FALSE(cts.IsCancellationRequested());
    // 29.5 + 0.5 reaches exactly 30, so the delay ends at its limit and not one pass later.
    AdvanceRealtime(0.5);
    EXPECT_TRUE(cts.IsCancellationRequested());
    // A finished delay must leave no work behind in the loop.
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);

    // A later call replaces the earlier delay, in both directions.
    CancellationTokenSource longer;
    longer.CancelAfter(1);
    longer.CancelAfter(5);
    // Two seconds would have been enough for the first delay of 1, so this shows that it was
    // replaced.
    AdvanceRealtime(2);
    EXPECT_FALSE(longer.IsCancellationRequested());
    // Counted from now, so it fires 2.5 seconds after the start instead of at 5.
    longer.CancelAfter(0.5);
    AdvanceRealtime(0.5);
    EXPECT_TRUE(longer.IsCancellationRequested());

    CancellationTokenSource constructed(1.0);
    AdvanceRealtime(1);
    EXPECT_TRUE(constructed.IsCancellationRequested());

    CancellationTokenSource disposed;
    auto token = disposed.Token();
    disposed.CancelAfter(1);
    // Disposing also takes the pending delay out of the loop, which the count below confirms.
    disposed.Dispose();
    AdvanceRealtime(2);
    EXPECT_FALSE(token.IsCancellationRequested());
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);

    EXPECT_THROW(CancellationTokenSource().CancelAfter(-1), ArgumentOutOfRangeException);
}

TEST_F(CancellationTest, LinkedSourceFollowsAnyParentButNotTheOtherWay) {
    CancellationTokenSource a, b;
    auto linked = CancellationTokenSource::CreateLinkedTokenSource(a.Token(), b.Token());
    // Cancelling a linked source does not reach back to its parents.
    linked.Cancel();
    EXPECT_FALSE(a.IsCancellationRequested());

    // A None token among the parents is accepted and simply never cancels anything.
    auto second = CancellationTokenSource::CreateLinkedTokenSource({a.Token(), CancellationToken::None(), b.Token()});
    bool ran = false;
    second.Token().Register([&] { ran = true; });
    b.Cancel();
    EXPECT_TRUE(second.IsCancellationRequested());
    EXPECT_TRUE(ran);

    // Linking to a parent that is already cancelled gives a source that starts out cancelled.
    auto ofCanceled = CancellationTokenSource::CreateLinkedTokenSource(std::vector<CancellationToken>{b.Token()});
    EXPECT_TRUE(ofCanceled.IsCancellationRequested());

    // A disposed linked source no longer listens to its parent.
    auto unlinked = CancellationTokenSource::CreateLinkedTokenSource(a.Token());
    auto token = unlinked.Token();
    unlinked.Dispose();
    a.Cancel();
    EXPECT_FALSE(token.IsCancellationRequested());
}

TEST_F(CancellationTest, CancelAndRegisterRaceFromManyThreads) {
    for (int round = 0; round < 20; ++round) {
        CancellationTokenSource cts;
        std::atomic<int> calls{0};
        std::atomic<int> registered{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    // A callback registered before the Cancel runs inside it, and one registered
                    // after it runs at once, so neither side of the race loses one. The lower
                    // bound below relies on r leaving scope without unregistering the callback.
                    auto r = cts.Token().Register([&] { calls++; });
                    registered++;
                    // i is 0, 7, 14 and so on to 49, which is 8 disposals per thread and 32 in
                    // all. Of 200 registrations at least 168 must therefore have run.
                    if (i % 7 == 0) r.Dispose();  // may or may not have run; counted below
                }
            });
        threads.emplace_back([&] { cts.Cancel(); });
        // All threads are joined before the counts are read, as the cancelling thread may still be
        // running callbacks.
        for (auto& t : threads) t.join();
        EXPECT_TRUE(cts.IsCancellationRequested());
        EXPECT_LE(calls.load(), registered.load());
        // Every callback that was not disposed ran exactly once.
        EXPECT_GE(calls.load(), registered.load() - 4 * 8);
    }
}
