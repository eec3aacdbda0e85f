/*
 * Drives an entity's run-once work through starting, finishing, failing, cancelling and clearing.
 * A test hands a delegate to the entity, which starts it unless its key is already known, and then
 * settles the pending task by hand through a completion source. Continuations run inside that
 * settling call, so results can be checked on the next line; only the player loop test has to step
 * frames. Log checks read lines captured by the fixture, and tests clear them where earlier
 * messages would blur the count.
 */
#include "EntityTestSupport.h"

#include "runtime/Cancellation.h"
#include "runtime/Delegate.h"
#include "runtime/Exception.h"

namespace EntityTests {
namespace {

using Engine::LogType;
using System::Delegate;
using System::Threading::CancellationTokenSource;

// Hands out one pending task per start and counts the starts.
struct Jobs {
    // Must be declared, since the deleted copy constructor suppresses the implicit default one.
    Jobs() = default;
    // A copy would hold the same sources, and its destructor would cancel jobs the original still
    // uses.
    Jobs(const Jobs&) = delete;
    // A task left pending for ever would keep its waiters' frames.
    ~Jobs() {
        // The Try form is needed because a test may already have settled some of these sources.
        for (auto& s : started) s.TrySetCanceled();
    }
    // Kept in order of starting, so started[0] belongs to the first job and the size is the number
    // of starts.
    std::vector<TaskCompletionSource<void>> started;
    Task<> Start() {
        started.emplace_back();
        return started.back().Task();
    }
};

// While a key is running, another call returns true and starts nothing, but its completion action
// replaces the earlier one. What happens after the finish depends on autoRelease, so both settings
// are run, each with a new entity.
TEST_F(EntityTest, JobWithTheSameKeyIsNotStartedTwice) {
    for (bool autoRelease : {false, true}) {
        SCOPED_TRACE(autoRelease ? "autoRelease" : "kept");
        auto e = MakeProbe("e");
        e->Init();
        Jobs jobs;
        std::vector<std::string> completions;
        // Two different callables under one custom key.
        Delegate<Task<>()> first([&] { return jobs.Start(); });
        Delegate<Task<>()> second([&] { return jobs.Start(); });

        EXPECT_TRUE(e->ExecuteOnce(first, autoRelease, [&] { completions.push_back("first"); }, "load"));
        EXPECT_TRUE(e->ExecuteOnce(second, autoRelease, [&] { completions.push_back("second"); }, "load"));
        EXPECT_EQ(jobs.started.size(), 1u);
        EXPECT_TRUE(e->AnyAsync());

        jobs.started[0].SetResult();
        EXPECT_EQ(completions, (std::vector<std::string>{"second"}));  // the newest completion action
        EXPECT_FALSE(e->AnyAsync());

        // A kept key makes the call return false and leaves one start; a released key makes it
        // return true and start a second job.
        EXPECT_EQ(e->ExecuteOnce(first, autoRelease, nullptr, "load"), autoRelease);
        EXPECT_EQ(jobs.started.size(), autoRelease ? 2u : 1u);
    }
    // Lines from both passes are still here, and only the autoRelease pass writes this one.
    EXPECT_EQ(CountContaining("Execute async task finished and autoreleased, new count: "), 1);
}

// Gives the entity real member functions, so that delegates can be bound to an object and a method
// instead of a lambda.
class Loader : public Probe {
public:
    using Probe::Probe;
    Jobs jobs;
    Task<> Load() { return jobs.Start(); }
    Task<> LoadLevel(int level) {
        levels.push_back(level);
        return jobs.Start();
    }
    std::vector<int> levels;
};

// With no custom key given, the delegate itself serves as the key, compared by what it calls and
// not by which delegate instance is passed.
TEST_F(EntityTest, JobKeyIsTheCallableIdentity) {
    auto e = std::make_shared<Loader>("loader");
    e->Init();
    // Built twice from the same object and method: one key.
    EXPECT_TRUE(e->ExecuteOnce(MR_DELEGATE(e.get(), Loader::Load), false, nullptr));
    EXPECT_TRUE(e->ExecuteOnce(MR_DELEGATE(e.get(), Loader::Load), false, nullptr));
    EXPECT_EQ(e->jobs.started.size(), 1u);
    // A different callable is a different job.
    EXPECT_TRUE(e->ExecuteOnce(Delegate<Task<>()>([&] { return e->jobs.Start(); }), false, nullptr));
    EXPECT_EQ(e->jobs.started.size(), 2u);

    // With a parameter: the callable together with the argument.
    Delegate<Task<>(int)> level(e.get(), &Loader::LoadLevel);
    EXPECT_TRUE(e->ExecuteOnce(level, 1, false, nullptr));
    EXPECT_TRUE(e->ExecuteOnce(level, 1, false, nullptr));
    EXPECT_TRUE(e->ExecuteOnce(level, 2, false, nullptr));
    // Level 1 was asked for twice but recorded once, so the three calls leave 1 and 2.
    EXPECT_EQ(e->levels, (std::vector<int>{1, 2}));
}

TEST_F(EntityTest, ClearCancelsRunningJobsSilentlyAndForgetsTheirKeys) {
    auto e = MakeProbe("e");
    e->Init();
    Jobs jobs;
    int completed = 0;
    Delegate<Task<>()> job([&] { return jobs.Start(); });
    EXPECT_TRUE(e->ExecuteOnce(job, false, [&] { ++completed; }, "k"));
    // Drops the message about the start, so the check below covers Clear alone.
    lines.clear();

    e->Clear();
    EXPECT_FALSE(e->AnyAsync());
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(AllTexts());
    // Clear ended the entity's interest in the job, not the source held by the test, which can
    // still be settled.
    jobs.started[0].SetResult();  // too late: nothing happens
    EXPECT_EQ(completed, 0);

    e->Init();
    EXPECT_TRUE(e->ExecuteOnce(job, false, [&] { ++completed; }, "k"));
    // An ASSERT, because the next line would index out of range if the job had not started again.
    ASSERT_EQ(jobs.started.size(), 2u);
    jobs.started[1].SetResult();
    EXPECT_EQ(completed, 1);
}

// Here the cancellation comes from the job and not from Clear. It ends the job without an error
// line, and autoRelease frees the key for another start.
TEST_F(EntityTest, JobThatCancelsItselfIsNoLongerRunning) {
    auto e = MakeProbe("e");
    e->Init();
    Jobs jobs;
    Delegate<Task<>()> job([&] { return jobs.Start(); });
    EXPECT_TRUE(e->ExecuteOnce(job, true, nullptr, "self"));
    lines.clear();
    jobs.started[0].SetCanceled();
    EXPECT_FALSE(e->AnyAsync());
    EXPECT_TRUE(Texts(LogType::Error).empty());
    EXPECT_TRUE(e->ExecuteOnce(job, true, nullptr, "self"));  // starts again
    EXPECT_EQ(jobs.started.size(), 2u);
}

TEST_F(EntityTest, FailingJobIsLoggedAndFinished) {
    auto e = MakeProbe("e");
    e->Init();
    int completed = 0;
    // The lambda is no coroutine, so it throws before any task exists. The entity has to catch
    // failures of the call itself as well as those of a returned task.
    Delegate<Task<>()> job([]() -> Task<> { throw System::InvalidOperationException("no route"); });
    EXPECT_TRUE(e->ExecuteOnce(job, false, [&] { ++completed; }));
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(e->AnyAsync());
    EXPECT_EQ(CountContaining("ExecuteAsyncFirst error: System.InvalidOperationException: no route"), 1);
    // A failed job counts as done: without autoRelease the same delegate is not tried again.
    EXPECT_FALSE(e->ExecuteOnce(job, false, nullptr));
}

TEST_F(EntityTest, JobOnThePlayerLoopCompletesAfterFrames) {
    auto e = MakeProbe("e");
    e->Init();
    int completed = 0;
    Delegate<Task<>()> wait([] { return System::Threading::Tasks::DelayFrame(2); });
    e->ExecuteOnce(wait, false, [&] { ++completed; });
    NextFrame();
    EXPECT_EQ(completed, 0);
    // One frame is too few for a delay of two, and three are enough; the exact frame of completion
    // is left open.
    NextFrame();
    NextFrame();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(CountContaining("Execute new async task, new count: 1"), 1);
}

TEST_F(EntityTest, TypedJobHandsItsResultToTheCallback) {
    auto e = MakeProbe("e");
    e->Init();
    TaskCompletionSource<int> source;
    std::vector<int> results;
    // The source is captured by value, yet its copies share one state, so setting the result on
    // the outer variable completes this task.
    Delegate<Task<int>()> job([source] { return source.Task(); });
    EXPECT_TRUE(e->ExecuteOnce<int>(job, false, [&](int v) { results.push_back(v); }));
    EXPECT_TRUE(e->AnyAsync());
    source.SetResult(42);
    EXPECT_EQ(results, (std::vector<int>{42}));
    EXPECT_FALSE(e->ExecuteOnce<int>(job, false, nullptr));
    // The typed form is silent.
    EXPECT_EQ(CountContaining("Execute new async task"), 0);

    // ExecuteTask: every call is its own job, started through the plain form, which logs.
    TaskCompletionSource<int> a, b;
    EXPECT_TRUE(e->ExecuteTask<int>(a.Task(), [&](int v) { results.push_back(v); }));
    EXPECT_TRUE(e->ExecuteTask<int>(b.Task(), [&](int v) { results.push_back(v); }));
    // Settled in reverse order of starting, so the results show that callbacks follow completion:
    // 42, then 2, then 1.
    b.SetResult(2);
    a.SetResult(1);
    EXPECT_EQ(results, (std::vector<int>{42, 2, 1}));
    EXPECT_EQ(CountContaining("Execute new async task, new count: "), 2);
}

// Game code that asks for its one-time work from every update, as a lambda using `this`:
// each update evaluates the lambda again, and every evaluation is the same job.
class OnceFromUpdate : public Probe {
public:
    using Probe::Probe;
    int onceRuns = 0;
    Jobs jobs;

protected:
    void OnUpdate(float, float) override {
        // The first flag is the condition for running and the second is autoRelease, so this runs
        // once per key.
        ExecuteOnce([this] { ++onceRuns; }, true, false);
        ExecuteOnce(Delegate<Task<>()>([this] { return jobs.Start(); }), false, nullptr);
    }
};

TEST_F(EntityTest, LambdaUsingThisIsOneJobAcrossUpdates) {
    auto e = std::make_shared<OnceFromUpdate>("e");
    for (int i = 0; i < 3; ++i) Tick(e);
    EXPECT_EQ(e->onceRuns, 1);
    EXPECT_EQ(e->jobs.started.size(), 1u);
    e->jobs.started[0].SetResult();
    Tick(e);
    EXPECT_EQ(e->jobs.started.size(), 1u);  // without autoRelease, done until the next Clear

    // Clear forgets the keys of plain actions and of jobs alike, so the next tick raises both
    // counts to 2.
    e->Clear();
    Tick(e);
    EXPECT_EQ(e->onceRuns, 2);
    EXPECT_EQ(e->jobs.started.size(), 2u);

    // Another object's lambda is another job.
    auto other = std::make_shared<OnceFromUpdate>("other");
    Tick(other);
    EXPECT_EQ(other->onceRuns, 1);
    EXPECT_EQ(e->onceRuns, 2);
}

// A plain function can't capture, so its counter lives outside the test, which sets it to zero
// before use.
int g_runs = 0;
void CountGlobal() { ++g_runs; }

TEST_F(EntityTest, OnceActionRunsOnceUntilClear) {
    auto e = MakeProbe("e");
    e->Init();
    g_runs = 0;
    // A false condition runs nothing and doesn't use up the key, so the next call with true still
    // runs.
    e->ExecuteOnce(&CountGlobal, false, false);
    EXPECT_EQ(g_runs, 0);
    e->ExecuteOnce(&CountGlobal, true, false);
    e->ExecuteOnce(&CountGlobal, true, false);
    EXPECT_EQ(g_runs, 1);
    e->ExecuteOnce(&CountGlobal, true, true);  // autoRelease: every time
    EXPECT_EQ(g_runs, 2);
    e->Clear();
    e->ExecuteOnce(&CountGlobal, true, false);
    EXPECT_EQ(g_runs, 3);
}

// Safe turns a failure into a log line, and the guarded task finishes only when the inner one
// does. Whoever awaits it sees success and has to read the log to learn of the failure.
TEST_F(EntityTest, SafeLogsFailuresAndCompletesNormally) {
    TaskCompletionSource<void> source;
    auto guarded = Entity::Safe(source.Task());
    EXPECT_FALSE(guarded.IsCompleted());
    source.SetException(std::runtime_error("lost"));
    EXPECT_TRUE(guarded.IsCompletedSuccessfully());
    auto errors = Texts(LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Finding the prefix at position 0 means the text starts with it; what stands between prefix
    // and message is not checked.
    EXPECT_EQ(errors[0].rfind("safe function ", 0), 0u);
    EXPECT_NE(errors[0].find(" has an exception lost"), std::string::npos);

    lines.clear();
    CancellationTokenSource cts;
    // Cancelled before the delay is created, so the test never waits the full second.
    cts.Cancel();
    auto canceled = Entity::Safe(System::Threading::Tasks::Delay(1.0, cts.Token()));
    EXPECT_TRUE(canceled.IsCompletedSuccessfully());
    // Safe logs a cancellation as an error too, unlike a job that cancels itself under
    // ExecuteOnce.
    EXPECT_EQ(Texts(LogType::Error).size(), 1u);

    lines.clear();
    Entity::Safe([] { throw std::runtime_error("sync"); });
    EXPECT_EQ(CountContaining("has an exception sync"), 1);
}

// Leaves the entity with work from before and after a Clear, the second time with its
// initialisation pending. The counters and sources live outside the inner scope, so they outlast
// the entity and can be settled once it is gone.
TEST_F(EntityTest, EntityGoneWhileItsJobRunsIsLeftAlone) {
    Jobs jobs;
    int completed = 0;
    TaskCompletionSource<void> init;
    {
        auto e = MakeProbe("e");
        e->Init();
        e->ExecuteOnce(Delegate<Task<>()>([&] { return jobs.Start(); }), false, [&] { ++completed; }, "k");
        e->Clear();
        // Captures a copy of the source, so initialisation stays open until the test settles it
        // after the scope.
        e->initAsync = [init] { return init.Task(); };
        e->Init();
        e->ExecuteOnce(Delegate<Task<>()>([&] { return jobs.Start(); }), false, [&] { ++completed; }, "k");
    }
    // Each late result must neither touch the destroyed entity nor call its completion action.
    for (auto& job : jobs.started) job.TrySetResult();
    init.SetResult();
    EXPECT_EQ(completed, 0);
}

} // namespace
} // namespace EntityTests
