/*
 * Drives pool tasks through their public calls: work handed to the pool, timed delays, WhenAll and
 * WhenAny, completion sources, continuations and coroutines. A typical test starts tasks, waits
 * for their end, then checks status, result or the rethrown exception. The pool is shared by the
 * tests, so the fixture shuts it down after each one and the next use starts it again. Where a
 * test needs a certain interleaving, it forces it with gates, arrival counters and joins.
 */
#include "runtime/PoolTask.h"
// Both task kinds in one unit: their helpers must not share names, or one program holds two
// definitions of one class.
#include "runtime/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using System::InvalidOperationException;
using System::OperationCanceledException;
using System::Threading::CancellationToken;
using System::Threading::CancellationTokenSource;
using System::Threading::ThreadPool;
using System::Threading::Tasks::PoolTask;
using System::Threading::Tasks::PoolTaskCompletionSource;
using System::Threading::Tasks::PoolTaskStatus;

// Liveness bound only: far above any expected time, so that a hang fails instead of blocking.
constexpr auto kPatience = 20s;

class PoolTaskTests : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed, so pool work that captures them by
    // reference has to end before the body does.
    void TearDown() override { ThreadPool::Shutdown(); }
};

// Counts arrivals from any thread; a wait for them ends at the deadline at the latest.
class Arrivals {
public:
    // The count changes under the mutex, so a waiter cannot test the old value and then miss the
    // notification.
    void Arrive() {
        {
            std::lock_guard lock(_mutex);
            ++_count;
        }
        _changed.notify_all();
    }
    // The condition is tested before blocking, so earlier arrivals count too. The count is not
    // reset: a second wait must ask for the total since construction. False means the deadline
    // passed with too few arrivals.
    bool WaitFor(int count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kPatience, [&] { return _count >= count; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _count = 0;
};

// True once the task has ended, whatever its outcome.
bool EndsInTime(const PoolTask<>& task) {
    try {
        // False stands for the timeout alone; a faulted or cancelled task throws here instead.
        return task.Wait(kPatience);
    } catch (...) {
        return true;
    }
}

// Waits without a limit, so the task must have ended or be sure to end. The marker text makes an
// unexpected success show up as a plain mismatch of strings.
template <class T>
std::string MessageOf(const PoolTask<T>& task) {
    try {
        task.Wait();
    } catch (const System::Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

TEST_F(PoolTaskTests, RunEndsAsItsWorkDoes) {
    // Both sources are cancelled before the table runs. What differs between the rows is which
    // token Run is given and which one the work throws for: work that has started ends as Canceled
    // only when the two match, and as Faulted otherwise.
    CancellationTokenSource canceled;
    canceled.Cancel();
    CancellationTokenSource other;
    other.Cancel();
    const CancellationToken token = canceled.Token();
    std::atomic<bool> ranAfterCancel{false};

    struct Case {
        const char* name;
        // A function and not a task, so that the work starts when its row is reached and not while
        // the table is built.
        std::function<PoolTask<int>()> start;
        PoolTaskStatus status;
        std::string message; // of the rethrown exception, for failures
        int result = 0;      // for successes
    };
    const std::vector<Case> cases = {
        {"value", [] { return PoolTask<>::Run([] { return 42; }); }, PoolTaskStatus::Succeeded, "", 42},
        {"exception",
         [] { return PoolTask<>::Run([]() -> int { throw InvalidOperationException("boom"); }); },
         PoolTaskStatus::Faulted, "boom"},
        {"token cancelled before start",
         [&] {
             return PoolTask<>::Run([&] { ranAfterCancel = true; return 1; }, token);
         },
         PoolTaskStatus::Canceled, "The operation was canceled."},
        {"cancellation while Run was given no token",
         [&] {
             // The token really is cancelled, but Run was handed an empty one, so the exception
             // counts as an ordinary failure.
             return PoolTask<>::Run([token]() -> int { token.ThrowIfCancellationRequested(); return 1; },
                                    CancellationToken());
         },
         PoolTaskStatus::Faulted, "The operation was canceled."},
        {"cancellation of another token",
         [&] {
             auto foreign = other.Token();
             // Run gets the token of a source that was not cancelled, so this exception belongs to
             // a foreign token.
             return PoolTask<>::Run([foreign]() -> int { foreign.ThrowIfCancellationRequested(); return 1; },
                                    CancellationTokenSource().Token());
         },
         PoolTaskStatus::Faulted, "The operation was canceled."},
        {"work returning a task",
         [] { return PoolTask<>::Run([] { return PoolTask<>::Delay(1ms).ContinueWith([](PoolTask<>) { return 7; }); }); },
         PoolTaskStatus::Succeeded, "", 7},
        {"work returning a faulted task",
         [] {
             // The start function yields PoolTask<int>, not a task of a task: Run unwraps the
             // inner task, and its fault becomes the outer one's.
             return PoolTask<>::Run([] {
                 return PoolTask<>::Run([]() -> int { throw System::FormatException("inner"); });
             });
         },
         PoolTaskStatus::Faulted, "inner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = c.start();
        // The status is read only after the end; before it, the task could still be queued or
        // running.
        ASSERT_TRUE(EndsInTime(task));
        EXPECT_EQ(task.Status(), c.status);
        if (c.status == PoolTaskStatus::Succeeded) {
            EXPECT_EQ(task.Result(), c.result);
            EXPECT_EQ(task.Exception(), nullptr);
        } else {
            EXPECT_EQ(MessageOf(task), c.message);
            // A cancelled task throws from Wait, yet its Exception() is null; only a fault is
            // stored there.
            EXPECT_EQ(task.Exception() != nullptr, c.status == PoolTaskStatus::Faulted);
        }
    }
    EXPECT_FALSE(ranAfterCancel);

    // Cancellation with the token Run was given, after it was cancelled, cancels.
    CancellationTokenSource cts;
    auto own = cts.Token();
    // Shows that the work is already running when the cancellation comes. Otherwise the task could
    // be cancelled while queued, which is another path.
    PoolTaskCompletionSource<> started;
    auto task = PoolTask<>::Run(
        [own, &started] {
            started.TrySetResult();
            // Ends with the token's cancellation, or at the deadline (and then the check fails).
            PoolTask<>::Delay(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience), own).Wait();
        },
        own);
    ASSERT_TRUE(started.Task().Wait(kPatience));
    cts.Cancel();
    EXPECT_THROW(task.Wait(), OperationCanceledException);
    EXPECT_EQ(task.Status(), PoolTaskStatus::Canceled);
}

// Wait and Result each rethrow the stored exception with its own type, so it must survive being
// thrown more than once.
TEST_F(PoolTaskTests, RunExceptionKeepsItsType) {
    auto task = PoolTask<>::Run([] { throw System::ArgumentNullException("name"); });
    EXPECT_THROW(task.Wait(), System::ArgumentNullException);
    EXPECT_THROW(task.Result(), System::ArgumentNullException);
}

TEST_F(PoolTaskTests, CancelWhileQueuedEndsAtOnceAndNeverRuns) {
    // Every pool thread waits on the gate, so the next work stays queued.
    PoolTaskCompletionSource<> gate;
    struct Open {
        PoolTaskCompletionSource<>& gate;
        // Once the test has opened the gate itself, this second TrySetResult has no effect and
        // returns false.
        ~Open() { gate.TrySetResult(); }  // also when an assertion leaves early
    } open{gate};
    Arrivals blocked;
    std::vector<PoolTask<>> blockers;
    // One blocker for each pool thread: with fewer, a free thread could take the work queued
    // below.
    for (int i = 0; i < ThreadPool::ThreadCount(); ++i)
        blockers.push_back(PoolTask<>::Run([&] {
            blocked.Arrive();
            gate.Task().Wait();
        }));
    // Until all blockers have arrived, some may still sit in the queue, and the pool is not yet
    // full.
    ASSERT_TRUE(blocked.WaitFor(ThreadPool::ThreadCount()));

    CancellationTokenSource cts;
    std::atomic<bool> ran{false};
    auto queued = PoolTask<>::Run([&] { ran = true; }, cts.Token());
    cts.Cancel();
    // Read while the gate is still shut, so the cancelling thread itself must have ended the task.
    EXPECT_EQ(queued.Status(), PoolTaskStatus::Canceled); // without a free thread

    gate.TrySetResult();
    PoolTask<>::WhenAll(blockers).Wait();
    ThreadPool::Shutdown(); // drains the queue: the cancelled work would have run by now
    EXPECT_FALSE(ran);
}

// The delays are started out of order, 360 ms first, so neither starting order nor its reverse can
// pass for due order.
TEST_F(PoolTaskTests, DelaysEndInDueOrderAfterTheirTime) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<PoolTask<>> done;
    // Taken before the first delay starts, so the time measured in a continuation is never shorter
    // than its delay.
    const auto start = std::chrono::steady_clock::now();
    // Continuations run on pool threads, so due times lie far enough apart that a slow
    // scheduler (sanitizers, a loaded machine) cannot swap two of them.
    for (int ms : {360, 120, 240, 10}) {
        done.push_back(PoolTask<>::Delay(ms).ContinueWith([&, ms](PoolTask<> delay) {
            EXPECT_EQ(delay.Status(), PoolTaskStatus::Succeeded);
            EXPECT_TRUE(ThreadPool::IsPoolThread());
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
            // Continuations may run on several pool threads at once.
            std::lock_guard lock(mutex);
            order.push_back(ms);
        }));
    }
    // Waits for the continuations and not just the delays, so the list is complete and no longer
    // written when it is compared.
    ASSERT_TRUE(PoolTask<>::WhenAll(done).Wait(kPatience));
    EXPECT_EQ(order, (std::vector<int>{10, 120, 240, 360}));
}

TEST_F(PoolTaskTests, DelayArguments) {
    // A zero delay comes back already completed, without waiting for a timer.
    EXPECT_TRUE(PoolTask<>::Delay(0).IsCompleted());
    EXPECT_TRUE(PoolTask<>::Delay(0ms).IsCompleted());
    try {
        // -1 means a delay without end, as the last check shows, so -2 is the first value to be
        // refused.
        PoolTask<>::Delay(-2);
        FAIL() << "accepted -2";
    } catch (const System::ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "millisecondsDelay");
    }
    // Too long a span has to raise and not wrap round to a short or negative delay.
    EXPECT_THROW(PoolTask<>::Delay(std::chrono::hours::max()), System::ArgumentOutOfRangeException);
    EXPECT_THROW(PoolTask<>::Delay(-5s), System::ArgumentOutOfRangeException);

    CancellationTokenSource cts;
    cts.Cancel();
    EXPECT_EQ(PoolTask<>::Delay(10, cts.Token()).Status(), PoolTaskStatus::Canceled);
    // A wait that times out returns false and leaves the delay pending; the shutdown in TearDown
    // ends it.
    EXPECT_FALSE(PoolTask<>::Delay(-1).Wait(20ms)); // waits for ever
}

TEST_F(PoolTaskTests, CancellingALongDelayEndsItPromptly) {
    // One delay has no due time and the other is an hour away, so within the deadline only the
    // token can end them.
    for (int ms : {-1, 3'600'000}) {
        SCOPED_TRACE(ms);
        CancellationTokenSource cts;
        auto delay = PoolTask<>::Delay(ms, cts.Token());
        ASSERT_FALSE(delay.IsCompleted());
        // Cancels from a second thread, so the cancellation may fall before or during the wait
        // below.
        std::thread canceller([&] { cts.Cancel(); });
        EXPECT_TRUE(EndsInTime(delay));
        // The thread uses cts by reference and has to be gone before this round's source is
        // destroyed.
        canceller.join();
        EXPECT_EQ(delay.Status(), PoolTaskStatus::Canceled);
        try {
            delay.Wait();
            FAIL() << "no exception";
        } catch (const OperationCanceledException& e) {
            // The exception carries the token, so a catcher can tell whose cancellation it sees.
            EXPECT_TRUE(e.CancellationToken() == cts.Token());
        }
    }
}

TEST_F(PoolTaskTests, WhenAnyGivesTheFirstToEndEvenIfItFailed) {
    CancellationTokenSource cts;
    auto slow = PoolTask<>::Delay(3'600'000, cts.Token());
    auto faulted = PoolTask<>::Run([]() -> int { throw InvalidOperationException("first"); });
    // Result does not throw here: WhenAny itself succeeds and hands over the failed task, whose
    // fault stays inside it.
    auto winner = PoolTask<>::WhenAny(slow, faulted).Result();
    EXPECT_TRUE(winner == faulted);
    EXPECT_EQ(winner.Status(), PoolTaskStatus::Faulted);
    EXPECT_FALSE(slow.IsCompleted());

    // The typed form hands back the task itself, result and all.
    PoolTaskCompletionSource<std::string> never;
    auto quick = PoolTask<>::Delay(5ms).ContinueWith([](PoolTask<>) { return std::string("quick"); });
    // The source behind the first entry is never set, so only the second can win.
    auto first = PoolTask<>::WhenAny(std::vector{never.Task(), quick}).Result();
    EXPECT_EQ(first.Result(), "quick");
    cts.Cancel();

    // An empty list could have no winner, so it is refused at once instead of giving a task that
    // never ends; a null task in the list is refused too.
    EXPECT_THROW(PoolTask<>::WhenAny(std::vector<PoolTask<int>>{}), System::ArgumentException);
    EXPECT_THROW(PoolTask<>::WhenAny(std::vector<PoolTask<int>>{PoolTask<int>()}), System::ArgumentException);
}

TEST_F(PoolTaskTests, WhenAllSettlesInListOrder) {
    // Results follow the list and not the order of ending: the first task needs 20 ms, the third
    // is complete from the start, and the values are still 1, 2, 3.
    auto values = PoolTask<>::WhenAll(std::vector{
        PoolTask<>::Delay(20).ContinueWith([](PoolTask<>) { return 1; }),
        PoolTask<>::Run([] { return 2; }),
        PoolTask<>::FromResult(3),
    });
    EXPECT_EQ(values.Result(), (std::vector<int>{1, 2, 3}));

    CancellationTokenSource cts;
    cts.Cancel();
    auto canceled = PoolTask<>::Delay(5, cts.Token());
    auto faulted = PoolTask<>::Run([] { throw InvalidOperationException("second"); });
    // A second fault, later in the list; its message must not replace the earlier one.
    auto late = PoolTask<>::Delay(10).ContinueWith([](PoolTask<>) { throw InvalidOperationException("third"); });
    auto all = PoolTask<>::WhenAll(canceled, faulted, late);
    EXPECT_EQ(MessageOf(all), "second"); // a fault outranks the cancellation before it
    EXPECT_EQ(all.Status(), PoolTaskStatus::Faulted);
    EXPECT_TRUE(late.IsCompleted()); // it waited for every task

    // Without a fault, a single cancelled task is enough to make the whole cancelled.
    auto onlyCanceled = PoolTask<>::WhenAll(canceled, PoolTask<>::CompletedTask());
    EXPECT_THROW(onlyCanceled.Wait(), OperationCanceledException);
    EXPECT_EQ(onlyCanceled.Status(), PoolTaskStatus::Canceled);

    EXPECT_TRUE(PoolTask<>::WhenAll(std::vector<PoolTask<int>>{}).Result().empty());
}

TEST_F(PoolTaskTests, CompletionSourceRaceHasOneWinnerAndOneRunOfContinuations) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        PoolTaskCompletionSource<int> source;
        std::atomic<int> continued{0};
        std::atomic<int> awaited{0};
        // Both consumers, this continuation and the coroutine below, are attached before the race,
        // so each sees the completion from outside.
        auto after = source.Task().ContinueWith([&](PoolTask<int>) { ++continued; });
        // The lambda captures nothing on purpose: its closure is a temporary, gone after this
        // statement, while the suspended coroutine lives on. Parameters are kept in the
        // coroutine's own frame.
        auto awaiter = [](PoolTask<int> task, std::atomic<int>& count) -> PoolTask<int> {
            int value = co_await task;
            ++count;
            co_return value;
        }(source.Task(), awaited);

        // Holds the threads until all eight have arrived, so that their attempts really collide.
        std::barrier start(kThreads);
        std::atomic<int> winners{0};
        std::atomic<int> winningValue{-1};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                bool won = false;
                // Threads 0, 3 and 6 offer a result, 1, 4 and 7 an exception, 2 and 5 a
                // cancellation.
                switch (i % 3) {
                case 0: won = source.TrySetResult(i); break;
                case 1: won = source.TrySetException(std::make_exception_ptr(InvalidOperationException("x"))); break;
                case 2: won = source.TrySetCanceled(); break;
                }
                if (won) {
                    ++winners;
                    winningValue = i;
                }
            });
        }
        for (auto& t : threads) t.join();
        // Joining the threads is not enough: the continuation runs as work of its own and may
        // still be under way.
        ASSERT_TRUE(after.Wait(kPatience));
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(continued, 1);
        const auto status = source.Task().Status();
        const int w = winningValue;
        // The winner's number gives the outcome back: 4 % 3 is 1, so a win by thread 4 must leave
        // the task faulted.
        EXPECT_EQ(status, w % 3 == 0 ? PoolTaskStatus::Succeeded
                          : w % 3 == 1 ? PoolTaskStatus::Faulted
                                       : PoolTaskStatus::Canceled);
        if (status == PoolTaskStatus::Succeeded) {
            EXPECT_EQ(awaiter.Result(), w);
            EXPECT_EQ(awaited, 1);
        } else {
            EXPECT_ANY_THROW(awaiter.Wait());
            // On failure the co_await throws, so the line that counts is not reached.
            EXPECT_EQ(awaited, 0);
        }
    }
    EXPECT_THROW(PoolTaskCompletionSource<>().TrySetException(nullptr), System::ArgumentNullException);
}

// Where each step of a coroutine ran.
struct Trace {
    std::thread::id started, afterDelay, afterSource;
    bool poolAfterDelay = false;
    // Told once the coroutine is suspended on the source; the fields above are read after
    // its end.
    Arrivals suspendedOnSource;
};

// Awaits a task and tells the trace once the coroutine is registered as its waiter, so the
// test completes the task only while the coroutine is suspended.
struct TellWhenSuspended {
    // Calls the task's co_await operator by hand to get its real awaiter, which the members below
    // wrap.
    TellWhenSuspended(const PoolTask<int>& task, Arrivals* suspended)
        : suspended(suspended), inner(task.operator co_await()) {}
    Arrivals* suspended;
    decltype(std::declval<const PoolTask<int>&>().operator co_await()) inner;
    // Always false, so that await_suspend runs and reports even for a task that has already ended.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting) {
        Arrivals* tell = suspended;  // this awaiter may be gone once the task completes
        // True leaves the coroutine suspended; false means it goes on at once in this thread.
        const bool suspends = inner.await_suspend(awaiting);
        // Has to follow the registration: told earlier, the test could set the source before the
        // coroutine is its waiter.
        tell->Arrive();
        return suspends;
    }
    int await_resume() const { return inner.await_resume(); }
};

// The task is taken by value and so lives in the coroutine frame; the trace is a reference and
// must outlive the coroutine.
PoolTask<int> Inner(PoolTask<int> fromOtherThread, Trace& trace) {
    TellWhenSuspended awaiter(fromOtherThread, &trace.suspendedOnSource);
    int v = co_await awaiter;
    trace.afterSource = std::this_thread::get_id();
    co_return v + 1;
}

PoolTask<int> Outer(PoolTask<int> fromOtherThread, Trace& trace) {
    trace.started = std::this_thread::get_id();
    co_await PoolTask<>::Delay(5);
    trace.afterDelay = std::this_thread::get_id();
    trace.poolAfterDelay = ThreadPool::IsPoolThread();
    int fromPool = co_await PoolTask<>::Run([] { return 10; });
    // Inner suspends on the source, so this coroutine goes on in whichever thread ends Inner,
    // which is the one that set the source.
    int fromInner = co_await Inner(fromOtherThread, trace);
    // With 31 set by the test, Inner gives 32, and 10 + 32 makes the 42 expected there.
    co_return fromPool + fromInner;
}

// If the awaited task is already complete, the throw happens during the call itself; the exception
// still goes into the returned task and not to the caller.
PoolTask<> Throws(PoolTask<> before) {
    co_await before;
    throw System::FormatException("deep");
}

PoolTask<std::string> Catches(PoolTask<> before) {
    try {
        co_await Throws(before);
    } catch (const System::FormatException& e) {
        co_return "caught " + e.Message();
    }
    co_return "nothing";
}

TEST_F(PoolTaskTests, CoroutinesGoOnWhereTheAwaitedTaskEnded) {
    Trace trace;
    PoolTaskCompletionSource<int> source;
    auto task = Outer(source.Task(), trace);
    EXPECT_EQ(trace.started, std::this_thread::get_id()); // eager start
    // The source is not set yet, so the coroutine cannot have got past Inner.
    EXPECT_FALSE(task.IsCompleted());

    std::thread::id setter;
    std::atomic<bool> suspended{false};
    std::thread other([&] {
        // Without this wait the source could be set before Inner awaits it, and Inner would then
        // go on in its own thread, not in this one.
        suspended = trace.suspendedOnSource.WaitFor(1);
        setter = std::this_thread::get_id();
        source.TrySetResult(31);
    });
    // Joined before the assertion, which may leave the test: destroying a joinable std::thread
    // terminates the program. The join also makes setter readable here.
    other.join();
    ASSERT_TRUE(suspended);
    EXPECT_EQ(task.Result(), 42);
    EXPECT_TRUE(trace.poolAfterDelay);
    EXPECT_NE(trace.afterDelay, std::this_thread::get_id());
    EXPECT_EQ(trace.afterSource, setter); // resumed by the thread that set the source

    EXPECT_EQ(Catches(PoolTask<>::Delay(2)).Result(), "caught deep");
    EXPECT_EQ(Catches(PoolTask<>::CompletedTask()).Result(), "caught deep"); // no suspension at all
}

// No token is tied to the coroutine's task. The exception type alone makes it cancelled, unlike
// Run, which compares tokens.
PoolTask<> ThrowsCanceled(CancellationToken token) {
    co_await PoolTask<>::Delay(1);
    token.ThrowIfCancellationRequested();
}

TEST_F(PoolTaskTests, CoroutineCancellationAndNullTasks) {
    CancellationTokenSource cts;
    cts.Cancel();
    auto task = ThrowsCanceled(cts.Token());
    EXPECT_THROW(task.Wait(), OperationCanceledException);
    EXPECT_EQ(task.Status(), PoolTaskStatus::Canceled);

    // A default-constructed task refers to nothing: it tests as false, and its members throw
    // instead of waiting.
    PoolTask<int> none;
    EXPECT_FALSE(none);
    EXPECT_THROW(none.Status(), System::NullReferenceException);
    EXPECT_THROW(none.Result(), System::NullReferenceException);
    // Work that returns a null task gives Run nothing to unwrap, which must end as a fault and not
    // as a wait without end.
    EXPECT_THROW(PoolTask<>::Run([] { return PoolTask<int>(); }).Result(), InvalidOperationException);
}

PoolTask<int> Step(PoolTask<int> previous) {
    int v = co_await previous;
    co_return v + 1;
}

TEST_F(PoolTaskTests, LongChainEndsWithoutGrowingTheStack) {
    // Each coroutine awaits the one before; the first completion ends them all in turn.
    constexpr int kLength = 100'000;
    PoolTaskCompletionSource<int> source;
    PoolTask<int> last = source.Task();
    // Each Step runs up to its co_await and suspends, since the source is unset. It keeps its own
    // copy of the task before it, so overwriting last breaks no link.
    for (int i = 0; i < kLength; ++i) last = Step(last);
    // Sets off 100,000 completions, each adding one to the 0. If each resumed the next in a nested
    // call, the stack would overflow.
    source.TrySetResult(0);
    EXPECT_EQ(last.Result(), kLength);
}

TEST_F(PoolTaskTests, ContinueWithSeesTheAntecedent) {
    auto failed = PoolTask<>::Run([]() -> int { throw InvalidOperationException("a"); });
    // A continuation runs after a failure too; it gets the ended task and decides itself what to
    // do with the fault.
    auto next = failed.ContinueWith([](PoolTask<int> t) {
        EXPECT_TRUE(ThreadPool::IsPoolThread());
        return t.Status() == PoolTaskStatus::Faulted ? std::string("saw fault") : std::string("no");
    });
    EXPECT_EQ(next.Result(), "saw fault");

    // Result rethrows inside the continuation, so the fault passes on to the new task.
    auto rethrown = failed.ContinueWith([](PoolTask<int> t) { return t.Result(); });
    EXPECT_EQ(MessageOf(rethrown), "a");

    PoolTaskCompletionSource<> never;
    EXPECT_FALSE(never.Task().Wait(10ms));
    // So long a timeout must not overflow into a deadline already past, which would make the wait
    // return false at once.
    EXPECT_TRUE(failed.ContinueWith([](PoolTask<int>) {}).Wait(std::chrono::hours::max()));
}

// Leaves 1 in outcome after a normal end and 2 after a cancellation; 0 means it is still
// suspended.
PoolTask<> AwaitsForever(PoolTask<> delay, std::atomic<int>& outcome) {
    try {
        co_await delay;
        outcome = 1;
    } catch (const OperationCanceledException&) {
        outcome = 2;
    }
}

TEST_F(PoolTaskTests, ShutdownEndsPendingDelaysAndRestartsOnUse) {
    std::atomic<int> outcome{0};
    auto delay = PoolTask<>::Delay(3'600'000);
    auto waiter = AwaitsForever(delay, outcome);
    auto queued = PoolTask<>::Run([] { std::this_thread::sleep_for(5ms); return 5; });

    ThreadPool::Shutdown();
    // No wait before these checks: when Shutdown returns, the delay is cancelled, its waiting
    // coroutine has finished and queued work is done.
    EXPECT_EQ(delay.Status(), PoolTaskStatus::Canceled);
    EXPECT_EQ(outcome, 2);
    EXPECT_TRUE(waiter.IsCompleted());
    EXPECT_EQ(queued.Status(), PoolTaskStatus::Succeeded); // queued work ran to the end

    // The pool starts again by itself on the next use, for work as well as for timers.
    EXPECT_EQ(PoolTask<>::Run([] { return 6; }).Result(), 6);
    EXPECT_TRUE(PoolTask<>::Delay(1).Wait(kPatience));

    // Shutdown from a pool thread is refused, and the exception comes out as the fault of the task
    // that called it.
    auto fromPool = PoolTask<>::Run([] { ThreadPool::Shutdown(); });
    EXPECT_THROW(fromPool.Wait(), InvalidOperationException);
}

} // namespace
