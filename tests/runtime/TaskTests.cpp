/*
 * Exercises the coroutine task types on a hand-driven player loop: awaiting, completion sources,
 * when-all and when-any, attached cancellation, owner lifetimes and the freeing of frames that
 * nothing can wake. Small coroutines wait on a TaskCompletionSource used as a gate, so a test
 * picks the exact moment at which they go on. Work tied to frames moves only when the fixture's
 * Frame() sets a new clock and runs the Update timing. The fixture also collects the faults that
 * reach the unobserved handler, and many tests count them. Leaks show up through use counts,
 * waiter counts and weak pointers to objects held in coroutine frames.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Lifetime.h"
#include "runtime/Task.h"

using namespace System;
using namespace System::Threading;
using namespace System::Threading::Tasks;

namespace {

// Drives the loop by hand and collects what reaches the unobserved-exception handler.
class TaskTest : public ::testing::Test {
protected:
    // Loop and handler are shared by the whole process, so both are set up afresh for each test.
    // The handler captures the fixture itself and may stay installed only while the fixture lives.
    void SetUp() override {
        PlayerLoop::ResetForTests();
        TaskScheduler::SetUnobservedExceptionHandler([this](std::exception_ptr e) { unobserved.push_back(e); });
    }
    void TearDown() override {
        // The loop is reset while the handler is still installed, so a fault reported during the
        // reset still has a live vector to land in.
        PlayerLoop::ResetForTests();
        TaskScheduler::SetUnobservedExceptionHandler(nullptr);
    }
    // Plays one frame. The clock has to be set before Run, because the work resumed there reads
    // its time from it. Scaled and unscaled time advance alike here, so three default frames add
    // up to 0.3 s.
    void Frame(double dt = 0.1) {
        clock.frameCount++;
        clock.deltaTime = dt;
        clock.unscaledDeltaTime = dt;
        clock.realtimeSinceStartup += dt;
        auto& loop = PlayerLoop::Current();
        loop.SetClock(clock);
        loop.Run(PlayerLoopTiming::Update);
    }
    // Rethrowing is the only way to look inside an exception_ptr. An index past the end makes at()
    // throw std::out_of_range, which this catch does not take, so the test fails instead of
    // reading beyond the vector.
    std::string UnobservedMessage(std::size_t i) {
        try {
            std::rethrow_exception(unobserved.at(i));
        } catch (const Exception& e) {
            return e.Message();
        }
    }

    FrameClock clock;
    std::vector<std::exception_ptr> unobserved;
};

// The name is taken by value because the frame can outlive the caller's temporary string. The log
// is a reference and has to outlive the coroutine.
Task<int> AwaitAndRecord(Task<int> task, std::vector<std::string>& log, std::string name) {
    int value = co_await task;
    log.push_back(name + "=" + std::to_string(value));
    co_return value;
}

Task<int> Fail(std::string message) {
    // The await never suspends; it is here to make the function a coroutine. Without it the throw
    // would leave the call itself instead of being stored in the returned task.
    co_await std::suspend_never{};
    throw InvalidOperationException(message);
}

// Fails as soon as the gate opens. With a gate that is already complete, it has failed by the time
// the call returns.
Task<int> FailLater(Task<void> gate, std::string message) {
    co_await gate;
    throw InvalidOperationException(message);
}

Task<int> ValueLater(Task<void> gate, int value) {
    co_await gate;
    co_return value;
}

Task<void> CancelInBody(CancellationToken token) {
    // As in Fail, this makes the function a coroutine, so the cancellation exception ends up in
    // the task and sets its status.
    co_await std::suspend_never{};
    token.ThrowIfCancellationRequested();
}

// co_await binds tighter than +, so 1 is added to the awaited value. The parameter lives in the
// frame and keeps the previous link alive while this one waits.
Task<int> PlusOne(Task<int> previous) { co_return co_await previous + 1; }

} // namespace

TEST_F(TaskTest, AwaitersResumeSynchronouslyInTheOrderTheyAwaited) {
    TaskCompletionSource<int> source;
    std::vector<std::string> log;
    // Tasks start at once: each call runs up to its co_await and registers there, so the waiters
    // queue up as a, b, c.
    auto a = AwaitAndRecord(source.Task(), log, "a");
    auto b = AwaitAndRecord(source.Task(), log, "b");
    auto c = AwaitAndRecord(source.Task(), log, "c");
    EXPECT_TRUE(log.empty());

    // Completing on this thread resumes all three waiters before SetResult returns, which is why
    // the entry pushed next comes last in the log.
    source.SetResult(7);
    log.push_back("after SetResult");
    EXPECT_EQ(log, (std::vector<std::string>{"a=7", "b=7", "c=7", "after SetResult"}));
    EXPECT_EQ(a.Result() + b.Result() + c.Result(), 21);

    // A finished task can be awaited again and again.
    auto again = AwaitAndRecord(source.Task(), log, "again");
    // Awaiting a finished task does not suspend, so the coroutine has already run to its end here
    // without a frame.
    EXPECT_TRUE(again.IsCompletedSuccessfully());
    EXPECT_EQ(log.back(), "again=7");
}

TEST_F(TaskTest, LongChainOfAwaitersDoesNotGrowTheStack) {
    // The hand-over is a tail call only when g++ optimises; unoptimised builds (the sanitizer
    // ones) check the same chain at a length their stack holds.
#ifdef __OPTIMIZE__
    constexpr int length = 200000;
#else
    constexpr int length = 2000;
#endif
    TaskCompletionSource<int> source;
    std::vector<Task<int>> chain;
    // The first link is the source's own task, so the chain holds length + 1 entries and each
    // PlusOne awaits the entry before it.
    chain.push_back(source.Task());
    for (int i = 0; i < length; ++i) {
        chain.push_back(PlusOne(chain.back()));
        chain[chain.size() - 2] = {};  // only the awaiter keeps the previous link
    }
    // The value starts at 0 and each link adds 1, so the last result equals the number of links,
    // 2000 in an unoptimised build. Any link skipped or resumed twice would change the sum.
    source.SetResult(0);
    EXPECT_EQ(chain.back().Result(), length);
}

TEST_F(TaskTest, OutcomeOfTheBodyDecidesTheStatus) {
    auto faulted = Fail("boom");
    EXPECT_TRUE(faulted.IsFaulted());
    EXPECT_TRUE(faulted.IsCompleted());
    // Reading the result rethrows the stored exception with its own type, and the exception can
    // still be fetched afterwards.
    EXPECT_THROW(faulted.Result(), InvalidOperationException);
    EXPECT_NE(faulted.Exception(), nullptr);

    CancellationTokenSource cts;
    cts.Cancel();
    auto canceled = CancelInBody(cts.Token());
    EXPECT_EQ(canceled.Status(), TaskStatus::Canceled);
    EXPECT_EQ(canceled.Exception(), nullptr);  // as in .NET: a cancellation is not a fault
    try {
        canceled.GetAwaiter().GetResult();
        FAIL() << "no exception";
    } catch (const OperationCanceledException& e) {
        // The exception carries the token that caused it, so a catcher can tell whose cancellation
        // ended the task.
        EXPECT_TRUE(e.CancellationToken() == cts.Token());
    }

    EXPECT_EQ(Task<int>::FromResult(5).Result(), 5);
    EXPECT_EQ(FromResult(std::string("x")).Result(), "x");
    EXPECT_TRUE(Task<>::CompletedTask().IsCompletedSuccessfully());
    EXPECT_TRUE(Task<>::FromCanceled(cts.Token()).IsCanceled());
    EXPECT_TRUE(Task<int>::FromException(std::make_exception_ptr(TimeoutException())).IsFaulted());
    // FromException picks the status by the type of the exception: an OperationCanceledException
    // gives a cancelled task, while the TimeoutException above gives a faulted one.
    EXPECT_TRUE(Task<int>::FromException(std::make_exception_ptr(OperationCanceledException())).IsCanceled());

    TaskCompletionSource<int> pending;
    // Result on a pending task throws instead of blocking. A blocking wait here could never end,
    // since this same thread has to complete the source.
    EXPECT_THROW(pending.Task().Result(), InvalidOperationException);
    pending.SetResult(1);
}

// Turns the expected fault into its message. An exception of another type is not caught and
// becomes the outcome of the returned task.
Task<std::string> Catch(Task<int> task) {
    try {
        co_await task;
        co_return "no exception";
    } catch (const InvalidOperationException& e) {
        co_return e.Message();
    }
}

TEST_F(TaskTest, ExceptionReachesTheAwaiter) {
    TaskCompletionSource<void> gate;
    // The failing task is a temporary; the parameter of Catch keeps it alive until the gate opens.
    // Awaiting it counts as seeing its fault, so the handler stays empty.
    auto caught = Catch(FailLater(gate.Task(), "late failure"));
    EXPECT_FALSE(caught.IsCompleted());
    gate.SetResult();
    EXPECT_EQ(caught.Result(), "late failure");
    EXPECT_TRUE(unobserved.empty());
}

TEST_F(TaskTest, OnlyFaultsNobodySawReachTheUnobservedHandler) {
    CancellationTokenSource cts;
    cts.Cancel();
    // The fault exists already, so forgetting the task reports it at once. Dropping the last
    // handle in the next line does the same. Reading Exception() or awaiting the task marks the
    // fault as seen, and a cancellation is not reported.
    Fail("forgotten").Forget();
    { auto dropped = Fail("dropped"); }
    { auto seen = Fail("seen"); (void)seen.Exception(); }
    { auto awaited = Catch(Fail("awaited")); }
    CancelInBody(cts.Token()).Forget();

    TaskCompletionSource<void> gate;
    FailLater(gate.Task(), "forgotten while pending").Forget();
    // Only "forgotten" and "dropped" have arrived so far. The third task is still pending and
    // reports its fault when the gate opens.
    EXPECT_EQ(unobserved.size(), 2u);
    gate.SetResult();

    ASSERT_EQ(unobserved.size(), 3u);
    EXPECT_EQ(UnobservedMessage(0), "forgotten");
    EXPECT_EQ(UnobservedMessage(1), "dropped");
    EXPECT_EQ(UnobservedMessage(2), "forgotten while pending");
}

TEST_F(TaskTest, CompletionSourceCompletesOnce) {
    TaskCompletionSource<int> source;
    EXPECT_TRUE(source.TrySetResult(1));
    // The first completion wins; later Try calls return false and leave the value 1 untouched,
    // whatever kind of outcome they offer.
    EXPECT_FALSE(source.TrySetResult(2));
    EXPECT_FALSE(source.TrySetCanceled());
    EXPECT_FALSE(source.TrySetException(InvalidOperationException()));
    EXPECT_EQ(source.Task().Result(), 1);
    try {
        source.SetResult(3);
        FAIL() << "no exception";
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(),
                     "An attempt was made to transition a task to a final state when it had already completed.");
    }

    CancellationTokenSource cts;
    TaskCompletionSource<void> canceled;
    // The token's source was never cancelled: SetCanceled ends the task as cancelled regardless of
    // the state of the token it is given.
    canceled.SetCanceled(cts.Token());
    EXPECT_TRUE(canceled.Task().IsCanceled());

    TaskCompletionSource<void> faulted;
    faulted.SetException(TimeoutException());
    EXPECT_TRUE(faulted.Task().IsFaulted());
    EXPECT_THROW(faulted.Task().Result(), TimeoutException);
}

TEST_F(TaskTest, SourceCompletedOnAnotherThreadResumesOnTheMainThreadAtUpdate) {
    auto mainThread = std::this_thread::get_id();
    // Tells the loop which thread may resume coroutines. A completion arriving from another one is
    // queued for Update instead of running the awaiter in place.
    PlayerLoop::Current().SetMainThread(mainThread);
    TaskCompletionSource<int> source;
    std::thread::id resumedOn;
    // The coroutine gets its state as parameters, not captures: the closure is a temporary that
    // dies at the end of this statement, while the body goes on only later.
    auto awaiting = [](Task<int> task, std::thread::id& where) -> Task<int> {
        int value = co_await task;
        where = std::this_thread::get_id();
        co_return value;
    }(source.Task(), resumedOn);

    // The captured copy refers to the same task as the original source, so completing it in the
    // worker reaches the coroutine waiting here.
    std::thread worker([source]() mutable { source.SetResult(42); });
    worker.join();
    // The worker has finished, yet the awaiter has not moved: its resumption is the one entry
    // waiting in the loop, and the next Frame() runs it.
    EXPECT_FALSE(awaiting.IsCompleted());
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 1u);

    Frame();
    ASSERT_TRUE(awaiting.IsCompleted());
    EXPECT_EQ(awaiting.Result(), 42);
    EXPECT_EQ(resumedOn, mainThread);
}

TEST_F(TaskTest, ManyThreadsRaceToCompleteOneSource) {
    PlayerLoop::Current().SetMainThread();
    TaskCompletionSource<int> source;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([source, i, &winners]() mutable {
            // Odd threads offer a value and even ones a cancellation, four of each, so the race
            // also crosses the two kinds of completion. Whichever gets in first, exactly one call
            // may return true.
            if (i % 2 ? source.TrySetResult(i) : source.TrySetCanceled()) winners++;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    Frame();
    // The winner differs from run to run, so only completion is checked, not the status.
    EXPECT_TRUE(source.Task().IsCompleted());
}

TEST_F(TaskTest, DroppedPendingSourceLeavesNothingBehind) {
    // Run under LeakSanitizer: the source's frame must not outlive every handle to it.
    { TaskCompletionSource<std::string> source; }
    Task<int> kept;
    {
        TaskCompletionSource<int> source;
        kept = source.Task();
    }
    EXPECT_FALSE(kept.IsCompleted());  // still held, so it stays pending, as in C#
}

// --- when-all / when-any ------------------------------------------------------------------

TEST_F(TaskTest, WhenAllGathersResultsInArgumentOrder) {
    TaskCompletionSource<void> gate;
    // The middle task is finished from the start and the outer two wait for the gate. Results are
    // placed by position, not by time of finishing, which gives 1, 2, 3.
    auto all = WhenAll(std::vector<Task<int>>{ValueLater(gate.Task(), 1), FromResult(2), ValueLater(gate.Task(), 3)});
    EXPECT_FALSE(all.IsCompleted());
    gate.SetResult();
    EXPECT_EQ(all.Result(), (std::vector<int>{1, 2, 3}));

    auto mixed = WhenAll(FromResult(std::string("a")), Task<>::CompletedTask(), FromResult(4));
    // A task without a value still fills a slot in the tuple, so positions in the result match the
    // arguments.
    auto [text, nothing, number] = mixed.Result();
    EXPECT_EQ(text, "a");
    EXPECT_EQ(number, 4);
    (void)nothing;

    EXPECT_TRUE(WhenAll(Task<>::CompletedTask(), Task<>::CompletedTask()).IsCompletedSuccessfully());
    // With nothing to wait for, an empty list completes at once instead of staying pending for
    // ever.
    EXPECT_TRUE(WhenAll(std::vector<Task<>>{}).IsCompletedSuccessfully());
}

TEST_F(TaskTest, WhenAllWaitsForEveryTaskThenThrowsTheFirstFault) {
    CancellationTokenSource cts;
    cts.Cancel();
    TaskCompletionSource<void> gate;
    auto slow = ValueLater(gate.Task(), 9);
    // By index: cancelled, faulted, pending, faulted. Three of the four are done already, so only
    // the slow one holds the result back. Then "first" is thrown, because it is the fault with the
    // lowest index.
    auto all = WhenAll(std::vector<Task<int>>{
        Task<int>::FromCanceled(cts.Token()), FailLater(Task<>::CompletedTask(), "first"), slow, Fail("second")});
    EXPECT_FALSE(all.IsCompleted());  // the slow one has not finished
    gate.SetResult();
    ASSERT_TRUE(all.IsFaulted());
    try {
        all.Result();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "first");
    }
    // A fault wins over an earlier cancellation; with cancellations only, it is cancelled.
    EXPECT_TRUE(WhenAll(Task<>::CompletedTask(), Task<>::FromCanceled(cts.Token())).IsCanceled());
    // Only "first" was rethrown, but when-all awaited "second" too, so that one counts as seen as
    // well.
    EXPECT_TRUE(unobserved.empty());
}

TEST_F(TaskTest, WhenAnyEndsWithTheFirstToFinishEvenAFaultAndTheOthersRunOn) {
    TaskCompletionSource<void> failGate, valueGate;
    auto slow = ValueLater(valueGate.Task(), 5);
    auto any = WhenAny(std::vector<Task<int>>{slow, FailLater(failGate.Task(), "lost the race? no, won")});
    EXPECT_FALSE(any.IsCompleted());
    failGate.SetResult();
    // The race itself succeeds even though its winner faulted. The fault stays inside Winner and
    // is thrown only when that task's result is read.
    ASSERT_TRUE(any.IsCompletedSuccessfully());
    auto result = any.Result();
    EXPECT_EQ(result.Index, 1);
    EXPECT_TRUE(result.Winner.IsFaulted());
    EXPECT_THROW(result.Winner.Result(), InvalidOperationException);
    EXPECT_FALSE(slow.IsCompleted());
    valueGate.SetResult();
    EXPECT_EQ(slow.Result(), 5);

    // Already finished tasks: the lowest index wins.
    EXPECT_EQ(WhenAny(Yield(), FromResult(1), Task<>::CompletedTask()).Result(), 1);
    // An empty list can have no winner. The exception leaves the call itself, not a returned task,
    // so no result has to be read to see it.
    EXPECT_THROW(WhenAny(std::vector<Task<int>>{}), ArgumentException);
}

TEST_F(TaskTest, WhenAnyRacesATaskAgainstADelay) {
    TaskCompletionSource<int> never;
    // Elapsed time is 0.1 s, then 0.2 s, both short of 0.25 s; the third frame brings it to 0.3 s
    // and the delay wins as index 1.
    auto race = WhenAny(never.Task(), Delay(0.25));
    Frame(0.1);
    Frame(0.1);
    EXPECT_FALSE(race.IsCompleted());
    Frame(0.1);
    EXPECT_EQ(race.Result(), 1);
    never.SetResult(0);  // let the watcher of the loser finish
}

// --- races whose losers stay pending ------------------------------------------------------
//
// A race leaves nothing on its losers once it is decided, however long they stay pending.

namespace {

// A service loop: waits for the next frame or the shutdown signal, whichever comes first.
Task<int> RaceUntilShutdown(Task<void> shutdown, std::shared_ptr<int> rounds) {
    for (;;) {
        // Each round starts a new race on the same long-lived task. If a decided race left its
        // waiter behind, the list on shutdown would grow by one per frame.
        auto any = WhenAny(shutdown, Yield());
        int index = co_await any;
        if (index == 0) co_return *rounds;
        ++*rounds;
    }
}

Task<void> FailAfter(Task<void> gate, std::string message) {
    co_await gate;
    throw InvalidOperationException(message);
}

// The source is passed by value, but the copy completes the same task as the caller's.
Task<void> OpenAfter(Task<void> gate, TaskCompletionSource<void> next) {
    co_await gate;
    next.SetResult();
}

// One race that `pending` loses within a frame, in each form that races a task.
struct LosingRace {
    const char* name;
    // The common base type lets races with different result types share one table; the tests need
    // only their completion.
    std::function<Tasks::Detail::TaskBase(Task<void>)> start;
};

const LosingRace losingRaces[] = {
    {"when-any", [](Task<void> t) -> Tasks::Detail::TaskBase { return WhenAny(std::move(t), Yield()); }},
    {"when-any of a list",
     [](Task<void> t) -> Tasks::Detail::TaskBase { return WhenAny(std::vector<Task<void>>{std::move(t), Yield()}); }},
    {"attached cancellation",
     [](Task<void> t) -> Tasks::Detail::TaskBase {
         CancellationTokenSource cts;
         auto attached = AttachExternalCancellation(std::move(t), cts.Token());
         // Cancelled before the function returns, so this form is decided without a frame, whereas
         // the other two wait for their yield.
         cts.Cancel();
         return attached;
     }},
};

} // namespace

TEST_F(TaskTest, RacesLostByALongPendingTaskLeaveNothingOnIt) {
    for (const auto& race : losingRaces) {
        SCOPED_TRACE(race.name);
        TaskCompletionSource<void> shutdown;
        auto pending = shutdown.Task();
        // Baseline with only the source and this handle alive. One reference left per round would
        // show as a surplus of 10000 after the loop.
        const int held = pending.Promise()->UseCount();
        for (int i = 0; i < 10000; ++i) {
            auto decided = race.start(pending);
            Frame();
            ASSERT_TRUE(decided.IsCompleted());
        }
        EXPECT_EQ(pending.Promise()->UseCount(), held);
        EXPECT_EQ(pending.Promise()->WaiterCount(), 0u);
        shutdown.SetResult();  // must wake nothing of the races (ASan)
    }

    TaskCompletionSource<void> shutdown;
    auto rounds = std::make_shared<int>(0);
    auto loop = RaceUntilShutdown(shutdown.Task(), rounds);
    // Measured while the first race is already running, so the baseline includes the references of
    // one race. The later count has one race running too, which makes the two comparable.
    const int held = shutdown.Task().Promise()->UseCount();
    // Each frame completes one yield, so each adds one round and starts the next race.
    for (int i = 0; i < 10000; ++i) Frame();
    EXPECT_EQ(*rounds, 10000);
    EXPECT_EQ(shutdown.Task().Promise()->UseCount(), held);
    EXPECT_EQ(shutdown.Task().Promise()->WaiterCount(), 1u);  // the race now running
    // Shutdown wins the race in progress as index 0, which returns before the increment, so the
    // count stays at 10000.
    shutdown.SetResult();
    EXPECT_EQ(loop.Result(), 10000);
    EXPECT_TRUE(unobserved.empty());
}

TEST_F(TaskTest, LoserThatFinishesAfterTheRaceRunsOnAndItsFaultIsNotLost) {
    for (const auto& race : losingRaces) {
        SCOPED_TRACE(race.name);
        // The fixture's list lives across the cases of this loop, so it is emptied for the count
        // of one below to hold in each.
        unobserved.clear();
        TaskCompletionSource<void> gate;
        {
            auto decided = race.start(FailAfter(gate.Task(), "lost, then failed"));  // held by the race only
            Frame();
            ASSERT_TRUE(decided.IsCompleted());
        }
        EXPECT_TRUE(unobserved.empty());
        // The race stopped watching the loser when it was decided, so nobody awaits this fault and
        // it has to reach the handler, exactly once.
        gate.SetResult();
        ASSERT_EQ(unobserved.size(), 1u);
        EXPECT_EQ(UnobservedMessage(0), "lost, then failed");
    }
}

TEST_F(TaskTest, RaceDecidedWhileItsTasksAreWakingTheirAwaiters) {
    // The same task twice: its first wake decides the race, the second must not run.
    TaskCompletionSource<void> gate;
    auto twice = WhenAny(gate.Task(), gate.Task());
    gate.SetResult();
    EXPECT_EQ(twice.Result(), 0);

    // An earlier awaiter of `a` completes `b`, so `b` wins while `a` has the race still to wake.
    TaskCompletionSource<void> a, b;
    // Must be started before the race: waiters wake in the order they registered, so completing a
    // resumes the opener first, which completes b and decides the race as index 1.
    auto opener = OpenAfter(a.Task(), b);
    auto race = WhenAny(a.Task(), b.Task());
    a.SetResult();
    EXPECT_TRUE(opener.IsCompletedSuccessfully());
    EXPECT_EQ(race.Result(), 1);
}

// --- external cancellation ----------------------------------------------------------------

TEST_F(TaskTest, AttachedCancellationEndsTheAwaitWhileTheTaskRunsOn) {
    CancellationTokenSource cts;
    TaskCompletionSource<void> gate;
    auto inner = ValueLater(gate.Task(), 3);
    // Cancelling ends only this outer task. The inner one is not told and finishes with its value
    // once the gate opens.
    auto attached = AttachExternalCancellation(inner, cts.Token());
    EXPECT_FALSE(attached.IsCompleted());
    cts.Cancel();
    ASSERT_TRUE(attached.IsCanceled());
    try {
        attached.Result();
    } catch (const OperationCanceledException& e) {
        EXPECT_TRUE(e.CancellationToken() == cts.Token());
    }
    EXPECT_FALSE(inner.IsCompleted());
    gate.SetResult();
    EXPECT_EQ(inner.Result(), 3);

    // Without cancellation the outcome passes through.
    CancellationTokenSource quiet;
    TaskCompletionSource<int> source;
    auto through = AttachExternalCancellation(source.Task(), quiet.Token());
    source.SetResult(8);
    EXPECT_EQ(through.Result(), 8);
    // The token is cancelled already, but a task that has finished wins over it. The next line
    // does the same with a coroutine that runs straight through the open gate.
    EXPECT_TRUE(AttachExternalCancellation(Task<int>::FromResult(1), cts.Token()).IsCompletedSuccessfully());
    EXPECT_TRUE(AttachExternalCancellation(ValueLater(gate.Task(), 1), cts.Token()).IsCompletedSuccessfully());
}

TEST_F(TaskTest, FaultOfATaskWhoseAwaitWasCancelledIsNotLost) {
    CancellationTokenSource cts;
    TaskCompletionSource<void> gate;
    // The temporary handle is gone after this line and the cancelled await no longer watches the
    // task, so its later fault is reported as unobserved.
    auto attached = AttachExternalCancellation(FailLater(gate.Task(), "after the cancel"), cts.Token());
    cts.Cancel();
    EXPECT_TRUE(attached.IsCanceled());
    gate.SetResult();
    ASSERT_EQ(unobserved.size(), 1u);
    EXPECT_EQ(UnobservedMessage(0), "after the cancel");
}

// --- owners that die while a coroutine waits ----------------------------------------------

namespace {

struct Owner {
    int ticks = 0;
    std::vector<int>* log = nullptr;
};

// Only a weak pointer is kept across the wait. The strong one lives within a single pass of the
// loop; held over the co_await, it would keep the owner alive for good.
Task<void> TickEveryFrame(std::weak_ptr<Owner> weak) {
    for (;;) {
        co_await NextFrame();
        // If the owner is gone, this await ends the coroutine as cancelled, and the line below
        // never sees a null pointer.
        auto self = co_await Lifetime::Lock(weak);
        self->log->push_back(++self->ticks);
    }
}

Task<int> ReadAfter(std::weak_ptr<Owner> weak, Task<int> work) {
    // Gives the value of the work only if the owner still lives when the wait is over. It yields
    // no owner, so the next line locks one to read from.
    int value = co_await Lifetime::WithOwner(weak, work);
    auto self = co_await Lifetime::Lock(weak);
    co_return value + self->ticks;
}

} // namespace

TEST_F(TaskTest, CoroutineDoesNotResumeIntoADeadOwner) {
    std::vector<int> log;
    auto owner = std::make_shared<Owner>();
    owner->log = &log;
    auto loop = TickEveryFrame(owner);
    Frame();
    Frame();
    owner.reset();  // run under ASan: a resume into the owner would be a use after free
    // The wake-up still comes, but the lock finds the owner gone: nothing is logged, the loop ends
    // as cancelled and asks for no further frame.
    Frame();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_TRUE(loop.IsCanceled());
    loop.Forget();
    EXPECT_TRUE(unobserved.empty());
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);
}

TEST_F(TaskTest, WithOwnerEndsCancelledWhenTheOwnerDiedDuringTheWait) {
    auto owner = std::make_shared<Owner>();
    owner->ticks = 10;
    TaskCompletionSource<int> first, second;
    auto alive = ReadAfter(owner, first.Task());
    // The owner is alive, so the awaited 1 and its 10 ticks give 11.
    first.SetResult(1);
    EXPECT_EQ(alive.Result(), 11);

    auto dead = ReadAfter(owner, second.Task());
    owner.reset();
    // The work succeeds, but the owner died first, so its value is discarded and the result is a
    // cancellation.
    second.SetResult(1);
    EXPECT_TRUE(dead.IsCanceled());
}

// --- sources dropped while coroutines wait on them ----------------------------------------
//
// Nothing can complete a task whose source is gone. Once nothing outside refers to the
// coroutines waiting on it, they must all be freed; these tests also run under LeakSanitizer.

namespace {

// A waiting coroutine whose frame holds `alive`: the probe shows whether the frame is gone.
Task<int> HoldWhileWaiting(std::shared_ptr<int> alive, Task<int> task) {
    (void)alive;
    co_return co_await task;
}

// Suspends on the loop first, so it reaches the task only when a frame resumes it, by which time
// its handles may be gone.
Task<int> AwaitAfterYield(std::shared_ptr<int> alive, Task<int> task) {
    (void)alive;
    co_await Yield();
    co_return co_await task;
}

// Awaits any task and gives 0: lets a case wrap combinators of other result types.
template <class T>
Task<int> Then(Task<T> task) {
    co_await task;
    co_return 0;
}

} // namespace

TEST_F(TaskTest, DroppingAPendingSourceFreesEveryCoroutineWaitingOnIt) {
    // Each case builds something over the waiting coroutine and keeps nothing of it but what
    // `consume` returns; the token is one that never fires while the source is dropped.
    struct Case {
        const char* name;
        std::function<Task<int>(Task<int>, CancellationToken)> consume;
    };
    const Case cases[] = {
        {"awaited", [](Task<int> t, CancellationToken) { return t; }},
        {"chain", [](Task<int> t, CancellationToken) { return PlusOne(PlusOne(std::move(t))); }},
        {"when-all", [](Task<int> t, CancellationToken) { return Then(WhenAll(std::vector<Task<int>>{FromResult(1), std::move(t)})); }},
        {"when-any, still racing",
         [](Task<int> t, CancellationToken) {
             TaskCompletionSource<int> other;  // dropped too: neither side can win
             auto any = WhenAny(std::vector<Task<int>>{std::move(t), other.Task()});
             return PlusOne(Then(any));
         }},
        {"when-any, lost to a yield",
         [](Task<int> t, CancellationToken) { return Then(WhenAny(std::move(t), Yield())); }},
        {"attached cancellation",
         [](Task<int> t, CancellationToken token) { return AttachExternalCancellation(std::move(t), token); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first watches the frame that waits directly on the source, the second the frame on
        // top of whatever the case builds.
        std::weak_ptr<int> inner, outer;
        {
            // Held by pointer so that the source and the token can be destroyed one at a time, in
            // a chosen order, with a check after each.
            auto cts = std::make_unique<CancellationTokenSource>();
            auto source = std::make_unique<TaskCompletionSource<int>>();
            auto innerAlive = std::make_shared<int>(0), outerAlive = std::make_shared<int>(0);
            inner = innerAlive;
            outer = outerAlive;
            // Forgetting the outermost task leaves no handle in the test: each frame is held only
            // by the one awaiting it, and the innermost waits on the source.
            HoldWhileWaiting(std::move(outerAlive),
                             c.consume(HoldWhileWaiting(std::move(innerAlive), source->Task()), cts->Token()))
                .Forget();
            // Lets the yield win in the case that has one. Its loser still waits on the live
            // source, so the inner frame has to remain.
            Frame();
            EXPECT_FALSE(inner.expired());
            source.reset();
            // A live token can still end the attached await, so only what waits below it goes.
            EXPECT_TRUE(inner.expired());
            cts.reset();
        }
        EXPECT_TRUE(inner.expired());
        EXPECT_TRUE(outer.expired());
    }
    EXPECT_TRUE(unobserved.empty());
}

TEST_F(TaskTest, CoroutineThatAwaitsAnAlreadyOrphanedTaskIsFreed) {
    std::weak_ptr<int> first, later;
    {
        Task<int> orphan;
        {
            TaskCompletionSource<int> source;
            orphan = source.Task();
        }
        auto alive = std::make_shared<int>(0);
        first = alive;
        HoldWhileWaiting(std::move(alive), orphan).Forget();
        EXPECT_TRUE(first.expired());  // though `orphan` is still held: it can wake nobody

        alive = std::make_shared<int>(0);
        later = alive;
        AwaitAfterYield(std::move(alive), orphan).Forget();
        // The frame's own parameter is now the last handle on the orphan, so from here on only the
        // pending yield keeps the coroutine going.
        orphan = {};
        EXPECT_FALSE(later.expired());  // the yield still wakes it
        Frame();  // resumed with no handle left, it suspends on the orphan
        EXPECT_TRUE(later.expired());
    }
}

TEST_F(TaskTest, HeldWaiterOfAnOrphanedTaskStaysPendingUntilReleased) {
    std::weak_ptr<int> probe;
    Task<int> waiter;
    {
        TaskCompletionSource<int> source;
        auto alive = std::make_shared<int>(0);
        probe = alive;
        // The held handle keeps the outer frame alive, and that frame's parameter keeps the inner
        // one, so releasing the handle frees both.
        waiter = PlusOne(HoldWhileWaiting(std::move(alive), source.Task()));
    }
    EXPECT_FALSE(waiter.IsCompleted());  // as in C#: pending for as long as someone looks
    EXPECT_FALSE(probe.expired());
    waiter = {};
    EXPECT_TRUE(probe.expired());
}

TEST_F(TaskTest, AttachedCancellationStillEndsTheAwaitOfATaskThatCanNeverFinish) {
    CancellationTokenSource cts;
    std::weak_ptr<int> probe;
    Task<int> attached;
    {
        TaskCompletionSource<int> source;
        auto alive = std::make_shared<int>(0);
        probe = alive;
        attached = AttachExternalCancellation(HoldWhileWaiting(std::move(alive), source.Task()), cts.Token());
    }
    EXPECT_TRUE(probe.expired());  // the forwarding side is gone already
    EXPECT_FALSE(attached.IsCompleted());
    // The token still reaches the outer task although the coroutine it was attached to has been
    // freed.
    cts.Cancel();
    ASSERT_TRUE(attached.IsCanceled());
    EXPECT_THROW(attached.Result(), OperationCanceledException);
}

TEST_F(TaskTest, SourceDroppedOnAnotherThreadFreesItsWaitersAtUpdate) {
    PlayerLoop::Current().SetMainThread();
    std::weak_ptr<int> probe;
    {
        auto source = std::make_unique<TaskCompletionSource<int>>();
        auto alive = std::make_shared<int>(0);
        probe = alive;
        HoldWhileWaiting(std::move(alive), source->Task()).Forget();
        // The source is moved into the thread and destroyed there. Joining at once means the drop
        // is over before the checks, so what still lives is waiting for the loop.
        std::thread([moved = std::move(source)]() mutable { moved.reset(); }).join();
    }
    EXPECT_FALSE(probe.expired());  // frames are only touched on the main thread
    Frame();
    EXPECT_TRUE(probe.expired());
}
