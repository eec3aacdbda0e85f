// Task helpers: the retry loop's attempts and lines, safe awaits, the silent time-out and the
// timing lines, over the engine's frames.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Time.h"
#include "extensions/EngineTaskExtension.h"
#include "runtime/Exception.h"
#include "runtime/Task.h"

using namespace ModuleRuntime::Extensions;
using Engine::LogType;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::TaskCompletionSource;

namespace {

// One captured log message. The subscriber drops the middle argument of the callback, so the tests
// compare type and text alone.
struct Line {
    LogType type;
    std::string text;
};

// Fixture for the tests that step the engine by hand. SetUp starts from a reset player and
// collects log messages into `_lines`; a test drives time with Player::Step or RunFrames and reads
// the collected text through Take().
class EngineTaskExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        // Each frame advances time by 0.1 seconds, so the frame counts below turn directly into
        // milliseconds: a limit of 1000 ms falls at about the tenth frame.
        Engine::Player::SetDeterministic(0.1);
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, LogType type) {
                // The subscription is to the threaded log event, so the callback may arrive off
                // the test's thread. Take() locks the same mutex.
                std::lock_guard lock(_mutex);
                _lines.push_back({type, text});
            });
    }
    void TearDown() override {
        // The subscriber captured `this`. It has to be gone before the fixture is destroyed, or a
        // later message would write into a dead `_lines`.
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        // The timestamp source set by the timing test captures a local variable by reference, and
        // that local is already out of scope here. Leaving the source in place would make the next
        // reading use a dangling reference.
        EngineTaskExtension::SetTimestampSourceForTests(nullptr);
        _hanging.clear();
        Engine::Player::ResetForTests();
    }

    // Lines of `type` (exception entries aside) since the last call.
    std::vector<std::string> Take(std::optional<LogType> type = std::nullopt) {
        // Every call empties the whole buffer, including lines the filter left out. A test that
        // needs both the message lines and the exception entries of one failure cannot get them
        // with two calls; it has to provoke the failure again.
        std::lock_guard lock(_mutex);
        std::vector<std::string> out;
        for (auto& l : _lines)
            if (type ? l.type == *type : l.type != LogType::Exception) out.push_back(l.text);
        _lines.clear();
        return out;
    }

    template <class T>
    static void RunUntilDone(const Task<T>& task, int maxFrames = 400) {
        // Gives up quietly after `maxFrames`, by default 400 frames or 40 seconds at 0.1 each, so
        // a stuck task cannot block the run. Callers must therefore assert completion themselves
        // before they read the result.
        for (int i = 0; i < maxFrames && !task.IsCompleted(); ++i) Engine::Player::Step();
    }

    // A task that never finishes while the test runs.
    template <class T>
    Task<T> Hanging() {
        // The fixture owns the source until TearDown, so the pending task keeps its source
        // although the caller receives only the task.
        auto source = std::make_shared<TaskCompletionSource<T>>();
        _hanging.push_back(source);
        return source->Task();
    }

private:
    std::mutex _mutex;
    std::vector<Line> _lines;
    Engine::CallbackToken _token = 0;
    // Sources of different result types share this list. A shared_ptr<void> made from a typed
    // shared_ptr still destroys the object through its real type.
    std::vector<std::shared_ptr<void>> _hanging;
};

// The expected text is a shell pattern, so `*`, `?` and `[` are special and a literal bracket
// needs a backslash. With no flags set, `*` also runs across slashes and line breaks, which lets
// one star cover whatever follows an exception's message.
bool Matches(const std::string& pattern, const std::string& text) {
    return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// Evaluates `actual` just once, which matters because Take() clears the buffer. The size assertion
// comes before the loop, so a short result ends the test instead of being indexed out of range. As
// the assertion returns from the enclosing function, the macro fits only functions returning void.
#define EXPECT_LINES(actual, ...)                                                              \
    do {                                                                                       \
        std::vector<std::string> expected_{__VA_ARGS__};                                       \
        auto actual_ = (actual);                                                               \
        ASSERT_EQ(actual_.size(), expected_.size()) << ::testing::PrintToString(actual_);      \
        for (std::size_t i_ = 0; i_ < expected_.size(); ++i_)                                  \
            EXPECT_TRUE(Matches(expected_[i_], actual_[i_])) << expected_[i_] << "\n vs \n" << actual_[i_]; \
    } while (0)

enum class Outcome { Null, Value, Throw, Hang };

// One scenario for the retry loop: what the factory yields, the limits passed in, and what the
// caller and the log should see.
struct RetryCase {
    const char* name;
    std::vector<Outcome> attempts;  // what each call of the factory gives; the last repeats
    // Attempts beyond the first: 2 allows up to three calls, 0 allows one and -1 allows none.
    int retryCount;
    int timeoutMs;
    int expectedCalls;
    std::vector<std::string> expectedLines;  // fnmatch patterns, in order
    // Empty both when the attempts gave null and when they failed or timed out; the log lines tell
    // these apart.
    std::optional<int> expectedResult;
};

// Has to stay above RetryCases. Namespace-scope objects in one source file are initialized from
// top to bottom, and the table's rows read this string while they are built.
const std::string Yellow = "<color=#FFEB04>";

// The rows fix these rules. A null result writes a "failed!" line, and running out on nulls adds a
// closing line: AllNull with count 2 makes three calls and four lines. An exception uses up an
// attempt, and the final one writes only its own line. A time-out ends the loop with retries left,
// so count 3 still gives one call. Seconds are cut down, not rounded: 1500 ms prints 1s and 999 ms
// prints 0s. A first-call success writes nothing.
const std::vector<RetryCase> RetryCases = {
    {"FirstValue", {Outcome::Value}, 2, 1000, 1, {}, 42},
    {"NullThenValue", {Outcome::Null, Outcome::Value}, 1, 1000, 2,
     {"task X failed!, fetch time 1, total retry count 1", Yellow + "task X retry success in additional fetching 1 times</color>"},
     42},
    {"NullNullValue", {Outcome::Null, Outcome::Null, Outcome::Value}, 2, 1000, 3,
     {"task X failed!, fetch time 1, total retry count 2", "task X failed!, fetch time 2, total retry count 2",
      Yellow + "task X retry success in additional fetching 2 times</color>"},
     42},
    {"AllNull", {Outcome::Null}, 2, 1000, 3,
     {"task X failed!, fetch time 1, total retry count 2", "task X failed!, fetch time 2, total retry count 2",
      "task X failed!, fetch time 3, total retry count 2", "task X failed after retry 2 times"},
     std::nullopt},
    {"AllThrowing", {Outcome::Throw}, 1, 1000, 2,
     {"X run exception: System.InvalidOperationException: boom*, will skip retry",
      "task X failed!, fetch time 1, total retry count 1",
      "X run exception: System.InvalidOperationException: boom*, will skip retry"},
     std::nullopt},
    {"OneAttemptAtZero", {Outcome::Throw}, 0, 1000, 1,
     {"X run exception: System.InvalidOperationException: boom*, will skip retry"}, std::nullopt},
    {"TimeoutOf1500", {Outcome::Hang}, 3, 1500, 1,
     {"X run timeout after 1s, exception: System.TimeoutException: The operation has timed out.*"}, std::nullopt},
    {"TimeoutOf999", {Outcome::Hang}, 3, 999, 1,
     {"X run timeout after 0s, exception: System.TimeoutException: The operation has timed out.*"}, std::nullopt},
    {"TimeoutAfterNull", {Outcome::Null, Outcome::Hang}, 3, 500, 2,
     {"task X failed!, fetch time 1, total retry count 3", "X run timeout after 0s, exception: *"}, std::nullopt},
    {"NegativeRetryCount", {Outcome::Value}, -1, 1000, 0, {"task X failed after retry -1 times"}, std::nullopt},
};

} // namespace

// Only results that can be null: for any other type every result would count as present.
template <class R>
concept Retryable = requires(std::function<Task<R>()> f) {
    // Operands of a requires expression are only checked for validity, so no factory runs here.
    // The std::function form names R outright, while the lambda below also needs R to be deduced
    // from the callable's return type.
    EngineTaskExtension::EnsureRetry(f, "X", 1, 1);
    EngineTaskExtension::EnsureRetry([] { return Task<R>(); }, "X", 1, 1);
};
static_assert(Retryable<std::optional<int>>);
static_assert(Retryable<std::shared_ptr<int>>);
static_assert(Retryable<int*>);
static_assert(Retryable<std::optional<std::string>>);
// These stay false only while EnsureRetry rejects the type in its declaration. An error raised
// inside its body would break the build instead of making the concept false.
static_assert(!Retryable<int>);
static_assert(!Retryable<std::string>);

// Runs every row through one scripted factory and compares the result, the number of calls, the
// time-out action and the exact log.
TEST_F(EngineTaskExtensionTest, EnsureRetryTable) {
    for (const auto& c : RetryCases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        int timeoutActions = 0;
        auto factory = [&]() -> Task<std::optional<int>> {
            // `calls` still holds the number of earlier calls, so it is the index of this one,
            // capped at the last entry. With {Null} the third call takes min(2, 0) = 0 and gives
            // null again. The list must not be empty, or size() - 1 would wrap around.
            auto outcome = c.attempts[std::min<std::size_t>(calls, c.attempts.size() - 1)];
            ++calls;
            switch (outcome) {
            case Outcome::Null: return Task<std::optional<int>>::FromResult(std::nullopt);
            case Outcome::Value: return Task<std::optional<int>>::FromResult(42);
            case Outcome::Throw:
                // The failure travels inside the returned task; the factory itself returns
                // normally.
                return Task<std::optional<int>>::FromException(
                    std::make_exception_ptr(System::InvalidOperationException("boom")));
            case Outcome::Hang: break;
            }
            return Hanging<std::optional<int>>();
        };
        // The factory and the action refer to this iteration's locals, so the loop has to finish
        // before the iteration ends. RunUntilDone and the assertion after it see to that.
        auto retry = EngineTaskExtension::EnsureRetry(factory, "X", c.timeoutMs, c.retryCount, [&] { ++timeoutActions; });
        RunUntilDone(retry);
        // Exceptions and time-outs alike end in a successfully completed task with an empty
        // result, so callers of EnsureRetry see no exception from a failed attempt.
        ASSERT_TRUE(retry.IsCompletedSuccessfully());
        EXPECT_EQ(retry.Result(), c.expectedResult);
        EXPECT_EQ(calls, c.expectedCalls);
        // Looking at the last outcome is enough because rows with Hang have it last and do reach
        // it. A new row with an unreached Hang would break this test of the action count.
        bool timedOut = c.attempts.back() == Outcome::Hang;
        EXPECT_EQ(timeoutActions, timedOut ? 1 : 0);
        // Also clears the buffer, so the next row starts with no lines from this one.
        auto lines = Take();
        ASSERT_EQ(lines.size(), c.expectedLines.size()) << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(Matches(c.expectedLines[i], lines[i])) << c.expectedLines[i] << "\n vs \n" << lines[i];
    }
}

// The limit is measured in scaled frame time: frames that pass while the game is paused do not use
// it up.
TEST_F(EngineTaskExtensionTest, EnsureRetryTimeOutCountsScaledFrameTime) {
    Engine::Time::SetTimeScale(0.0f);
    auto retry = EngineTaskExtension::EnsureRetry([&] { return Hanging<std::shared_ptr<int>>(); }, "X", 100, 0);
    // At scale 1 these 50 frames would be 5 seconds, fifty times the 100 ms limit. At scale 0 they
    // add nothing, so the attempt is still waiting.
    Engine::Player::RunFrames(50);
    EXPECT_FALSE(retry.IsCompleted());
    Engine::Time::SetTimeScale(1.0f);
    RunUntilDone(retry);
    ASSERT_TRUE(retry.IsCompletedSuccessfully());
    EXPECT_EQ(retry.Result(), nullptr);
}

// An attempt that fails with a TimeoutException of its own is treated like any other exception: it
// is logged as "run exception" and the retry goes ahead. Only the loop's own limit ends it early.
TEST_F(EngineTaskExtensionTest, EnsureRetryTellsTheAttemptsOwnTimeoutExceptionFromATimeOut) {
    int calls = 0;
    auto retry = EngineTaskExtension::EnsureRetry(
        [&] {
            ++calls;
            return Task<std::shared_ptr<int>>::FromException(std::make_exception_ptr(System::TimeoutException("own")));
        },
        "X", 1000, 1);
    // No frame is stepped, since attempts that return finished tasks let the whole loop complete
    // within the call.
    ASSERT_TRUE(retry.IsCompletedSuccessfully());
    EXPECT_EQ(calls, 2);  // not ended by the first "time-out"
    EXPECT_LINES(Take(), "X run exception: System.TimeoutException: own*", "task X failed!, fetch time 1, *",
                 "X run exception: System.TimeoutException: own*");
}

// The time-out action is not shielded as the attempts are: what it throws faults the returned
// task, even with two retries left.
TEST_F(EngineTaskExtensionTest, EnsureRetryWithAThrowingTimeoutActionFails) {
    auto retry = EngineTaskExtension::EnsureRetry([&] { return Hanging<std::shared_ptr<int>>(); }, "X", 100, 2,
                                                  [] { throw System::InvalidOperationException("action"); });
    RunUntilDone(retry);
    ASSERT_TRUE(retry.IsFaulted());
    EXPECT_THROW(retry.Result(), System::InvalidOperationException);
}

// A failure given to Safe leaves two log entries, an Exception entry and an ordinary message line.
// The awaiting code gets a default value, 0 for int, and no exception.
TEST_F(EngineTaskExtensionTest, SafeLogsAndSwallowsEveryFailureWithinTheCall) {
    auto failed = Task<int>::FromException(std::make_exception_ptr(System::InvalidOperationException("bad")));
    auto safe = EngineTaskExtension::Safe(failed);
    ASSERT_TRUE(safe.IsCompletedSuccessfully());
    EXPECT_EQ(safe.Result(), 0);
    auto exceptions = Take(LogType::Exception);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_TRUE(Matches("System.InvalidOperationException: bad*", exceptions[0])) << exceptions[0];
    // Take() cleared everything: look again from a fresh failure for the message line.
    auto again = EngineTaskExtension::Safe([]() -> Task<void> { throw System::InvalidOperationException("factory"); });
    EXPECT_TRUE(again.IsCompletedSuccessfully());
    // The message names the callable by its type; the star covers the signature.
    EXPECT_LINES(Take(), "safe function std.function<*> has an exception");

    // An empty function is handled like a failing one. Its name is blank in the message, which is
    // why the expected line has two spaces in a row.
    auto missing = EngineTaskExtension::Safe(std::function<Task<void>()>());
    EXPECT_TRUE(missing.IsCompletedSuccessfully());
    EXPECT_LINES(Take(), "safe function  has an exception");
}

TEST_F(EngineTaskExtensionTest, SafePassesValuesAndWaitsForPendingWork) {
    TaskCompletionSource<std::string> source;
    auto safe = EngineTaskExtension::Safe([&] { return source.Task(); });
    EXPECT_FALSE(safe.IsCompleted());
    // Setting the result resumes the waiting task inside this call, so the next assertion holds
    // without stepping a frame.
    source.SetResult("done");
    ASSERT_TRUE(safe.IsCompletedSuccessfully());
    EXPECT_EQ(safe.Result(), "done");

    System::Threading::CancellationTokenSource cts;
    // The token is cancelled first so that the task built from it is in the cancelled state from
    // the start.
    cts.Cancel();
    auto canceled = EngineTaskExtension::Safe(Task<int>::FromCanceled(cts.Token()));
    ASSERT_TRUE(canceled.IsCompletedSuccessfully());
    EXPECT_EQ(canceled.Result(), 0);
    // Cancellation counts as a failure here: a default value and one message line, with the
    // exception entry left out of the count by Take().
    EXPECT_EQ(Take().size(), 1u);
}

TEST_F(EngineTaskExtensionTest, TimeoutWaitsOutAZeroTimeScaleAndPassesFailuresOn) {
    Engine::Time::SetTimeScale(0.0f);
    TaskCompletionSource<void> gate;
    auto timed = EngineTaskExtension::Timeout(gate.Task());  // 10000 ms of scaled time
    // 300 frames would be 30 seconds at scale 1, three times the default limit, yet the task is
    // still pending because scaled time stands still.
    Engine::Player::RunFrames(300);
    EXPECT_FALSE(timed.IsCompleted());
    gate.SetResult();
    EXPECT_TRUE(timed.IsCompletedSuccessfully());

    Engine::Time::SetTimeScale(1.0f);
    TaskCompletionSource<void> never;
    auto elapsed = EngineTaskExtension::Timeout(never.Task(), 1000);
    // Nine frames make 0.9 seconds, just short of the limit. The up to three further frames below
    // cross it and leave slack for 0.1 having no exact binary form.
    Engine::Player::RunFrames(9);
    EXPECT_FALSE(elapsed.IsCompleted());
    RunUntilDone(elapsed, 3);
    EXPECT_TRUE(elapsed.IsCompletedSuccessfully());  // the time-out itself never fails

    TaskCompletionSource<void> failing;
    auto passed = EngineTaskExtension::Timeout(failing.Task(), 1000);
    // The inner task fails before its limit, and the failure passes through at once. Only running
    // out of time is silent.
    failing.SetException(System::InvalidOperationException("inner"));
    ASSERT_TRUE(passed.IsFaulted());
    EXPECT_THROW(passed.Result(), System::InvalidOperationException);
}

TEST_F(EngineTaskExtensionTest, LogTimeWritesTheElapsedTimeOnceItFinishesAndRethrows) {
    // Nanoseconds. Starting away from zero shows that the difference between two readings is
    // reported, not the latest reading.
    std::int64_t now = 5'000'000'000;
    // The source reads `now` by reference, so adding to it moves the clock without any real
    // waiting.
    EngineTaskExtension::SetTimestampSourceForTests([&] { return now; });
    TaskCompletionSource<int> source;
    // The start is read within this call, before the clock is moved on the next line.
    auto logged = EngineTaskExtension::LogTime(source.Task(), "X");
    now += 1'234'000'000;
    EXPECT_TRUE(Take().empty());  // waiting writes nothing
    source.SetResult(9);
    ASSERT_TRUE(logged.IsCompletedSuccessfully());
    EXPECT_EQ(logged.Result(), 9);
    // The brackets are escaped because an unescaped one would begin a character class.
    // 1,234,000,000 ns gives 1234 ms and, to two decimals, 1.23 s.
    EXPECT_LINES(Take(), "\\[frame*\\]Task 'X' executed in 1234ms (1.23s)");

    TaskCompletionSource<void> failing;
    auto colored = EngineTaskExtension::WithTimeLogging(failing.Task());
    // The two figures treat the remainder differently: 5678.9 ms is cut to 5678, while 5.6789 s is
    // rounded to 5.68.
    now += 5'678'900'000;
    failing.SetException(System::InvalidOperationException("late"));
    ASSERT_TRUE(colored.IsFaulted());
    EXPECT_THROW(colored.Result(), System::InvalidOperationException);
    // The line is written for a failed task too, and the exception still reaches the caller.
    // Without a name or colour, the defaults in this text are used.
    EXPECT_LINES(Take(), "<color=#FFFFFF>Task 'Unknown Task' executed in 5678ms (5.68s)</color>");
}

TEST_F(EngineTaskExtensionTest, ContinueOrdersTheWaitsAndStopsAtTheFirstFailure) {
    std::vector<std::string> order;
    TaskCompletionSource<int> first;
    // The second task is finished from the start, so the chain hangs on the first one alone.
    auto chained = EngineTaskExtension::Continue(first.Task(), Task<void>::CompletedTask());
    EXPECT_FALSE(chained.IsCompleted());
    first.SetResult(1);
    EXPECT_TRUE(chained.IsCompletedSuccessfully());  // the second had already finished

    TaskCompletionSource<void> gate;
    auto withAction = EngineTaskExtension::Continue(gate.Task(), [&] { order.push_back("action"); });
    EXPECT_TRUE(order.empty());
    gate.SetResult();
    EXPECT_EQ(order, std::vector<std::string>{"action"});
    EXPECT_TRUE(withAction.IsCompletedSuccessfully());

    auto failed = Task<void>::FromException(std::make_exception_ptr(System::InvalidOperationException("first")));
    // A failed first task passes its failure on and the action is not run, so `order` keeps its
    // single entry.
    auto skipped = EngineTaskExtension::Continue(failed, [&] { order.push_back("never"); });
    EXPECT_TRUE(skipped.IsFaulted());
    EXPECT_EQ(order.size(), 1u);
    // The call itself returns normally with an empty action; the null failure is stored in the
    // task and appears when its result is read.
    auto missing = EngineTaskExtension::Continue(Task<void>::CompletedTask(), std::function<void()>());
    EXPECT_THROW(missing.Result(), System::NullReferenceException);
}
