// The engine log: typed lines, the main-thread and threaded listeners, re-entrancy, and
// subscriptions that come and go while other threads log.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "runtime/Exception.h"

using namespace Engine;

namespace {

// One heard log line, copied out of the listener's arguments. The tests subscribe a Recorder to
// one or both of the listener lists, log through Debug, and compare the recorded lines with each
// other and with captured standard error. Lines logged on the main thread reach the main-thread
// list at once; those from other threads wait for DeliverQueuedMessages, which is why the fixture
// empties that queue before each test.
struct Line {
    std::string text;
    std::string trace;
    LogType type;
};

// Records what a list of listeners hears, from any thread.
class Recorder {
public:
    // The callback holds this, so a recorder must stay at one address while subscribed; its mutex
    // and reference members already rule out copying and assignment.
    explicit Recorder(LogCallbacks& list) : _list(list) {
        _token = list.Subscribe([this](const std::string& text, const std::string& trace, LogType type) {
            // A recorder on the threaded list is called on whichever thread logs, possibly several
            // at once.
            std::lock_guard lock(_mutex);
            _lines.push_back({text, trace, type});
        });
    }
    // Runs before the members are destroyed. Unsubscribe waits for calls on other threads, so no
    // callback can still be using the mutex or the lines afterwards.
    ~Recorder() { _list.Unsubscribe(_token); }

    // Returns a copy, so callers can examine it without the lock while more lines arrive.
    std::vector<Line> Lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    // Held by reference: the list must outlive the recorder.
    LogCallbacks& _list;
    CallbackToken _token;
    std::mutex _mutex;
    std::vector<Line> _lines;
};

class ServicesLog : public ::testing::Test {
protected:
    // Lines a previous test left for the main thread must not leak into this one.
    void SetUp() override { Debug::DeliverQueuedMessages(); }
};

TEST_F(ServicesLog, EachKindReachesBothListenersAndStandardError) {
    struct Case {
        // Default arguments are not part of a function pointer's type, so calls through it must
        // pass the location explicitly.
        void (*log)(std::string_view, std::source_location);
        LogType type;
        const char* tag;
    };
    const Case cases[] = {
        {&Debug::Log, LogType::Log, "[Log] "},
        {&Debug::LogWarning, LogType::Warning, "[Warning] "},
        {&Debug::LogError, LogType::Error, "[Error] "},
        {&Debug::LogAssertion, LogType::Assert, "[Assert] "},
    };
    // One location serves all four kinds, which lets the expected trace be computed with
    // CallerTrace(here).
    const auto here = std::source_location::current();
    for (const auto& c : cases) {
        // New recorders in each round, so each must hold exactly one line and none from the
        // previous kind.
        Recorder main(Application::logMessageReceived());
        Recorder threaded(Application::logMessageReceivedThreaded());
        // The capture surrounds only the log call, so the whole output can be compared, including
        // the tag and the single line end.
        testing::internal::CaptureStderr();
        c.log("ready 准备", here);
        std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(err, std::string(c.tag) + "ready 准备\n");
        for (auto* r : {&main, &threaded}) {
            auto lines = r->Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, "ready 准备");
            EXPECT_EQ(lines[0].trace, Debug::CallerTrace(here));
            EXPECT_EQ(lines[0].type, c.type);
        }
    }
}

// The one frame names the caller and its folder and file, never the build machine's path.
TEST_F(ServicesLog, PlainLineTraceIsTheCallersFrame) {
    Recorder threaded(Application::logMessageReceivedThreaded());
    // The expected number is that of the very next line. Nothing, not even a comment or a blank
    // line, may come between this and the call.
    const int line = __LINE__ + 1;
    Debug::LogWarning("where");
    auto lines = threaded.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& trace = lines[0].trace;
    EXPECT_NE(trace.find("PlainLineTraceIsTheCallersFrame"), std::string::npos) << trace;
    // This file lies in tests/engine, and only the last folder and the file name are expected in
    // the frame.
    EXPECT_NE(trace.find(" (at engine/ServicesLogTests.cpp:" + std::to_string(line) + ")"), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), ')');
}

TEST_F(ServicesLog, ExceptionCarriesItsTextAndTraceApart) {
    Recorder main(Application::logMessageReceived());
    try {
        throw System::InvalidOperationException("Event is invalid.");
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
    // Only the text is checked for this one: the type's name, a colon and the message.
    Debug::LogException(std::make_exception_ptr(std::runtime_error("plain")));
    // A null pointer is still logged, as an Exception line that mentions null; CrashReport, by
    // contrast, writes nothing for one.
    Debug::LogException(std::exception_ptr());

    auto lines = main.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].type, LogType::Exception);
    EXPECT_EQ(lines[0].text, "System.InvalidOperationException: Event is invalid.");
    EXPECT_NE(lines[0].trace.find("   at "), std::string::npos);
    EXPECT_EQ(lines[1].text, "std::runtime_error: plain");
    EXPECT_EQ(lines[2].type, LogType::Exception);
    EXPECT_NE(lines[2].text.find("null"), std::string::npos);
}

TEST_F(ServicesLog, ListenerThatLogsIsNotCalledAgainButItsLineIsWritten) {
    std::atomic<int> calls{0};
    auto token = Application::logMessageReceivedThreaded().Subscribe(
        [&](const std::string& text, const std::string&, LogType) {
            ++calls;
            // Without the re-entrancy guard this call would invoke the listener again, which would
            // log again, without end.
            Debug::LogWarning("heard: " + text);
        });
    Recorder other(Application::logMessageReceived());
    testing::internal::CaptureStderr();
    Debug::Log("outer");
    std::string err = testing::internal::GetCapturedStderr();
    Application::logMessageReceivedThreaded().Unsubscribe(token);

    EXPECT_EQ(calls.load(), 1);
    EXPECT_NE(err.find("[Warning] heard: outer"), std::string::npos);
    auto lines = other.Lines();
    // The nested line reaches standard error but no listener, not even this one on the other list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "outer");
}

TEST_F(ServicesLog, ThrowingListenerDoesNotStopTheOthers) {
    // Subscribed before the recorder, so that the throw has a chance to cut the recorder off.
    auto token = Application::logMessageReceived().Subscribe(
        [](const std::string&, const std::string&, LogType) { throw std::runtime_error("listener broke"); });
    Recorder after(Application::logMessageReceived());
    testing::internal::CaptureStderr();
    Debug::Log("still delivered");
    std::string err = testing::internal::GetCapturedStderr();
    Application::logMessageReceived().Unsubscribe(token);

    ASSERT_EQ(after.Lines().size(), 1u);
    // The failure is not swallowed: the exception's message turns up on standard error.
    EXPECT_NE(err.find("listener broke"), std::string::npos);
}

TEST_F(ServicesLog, UnsubscribeByTokenAndFromInsideTheListener) {
    auto& list = Application::logMessageReceived();
    int heard = 0;
    // Declared before the lambda, which captures it by reference and reads it only once a line is
    // logged, after Subscribe has returned the token.
    CallbackToken self = 0;
    self = list.Subscribe([&](const std::string&, const std::string&, LogType) {
        ++heard;
        EXPECT_TRUE(list.Unsubscribe(self)); // must not wait for its own call
    });
    Debug::Log("one");
    Debug::Log("two");
    EXPECT_EQ(heard, 1);
    // The token was used up inside the listener, so a second removal reports false, just like a
    // number that was never handed out.
    EXPECT_FALSE(list.Unsubscribe(self));
    EXPECT_FALSE(list.Unsubscribe(987654321));
    // A null callback is not subscribed, and the returned token is 0.
    EXPECT_EQ(list.Subscribe(nullptr), 0u);
}

// Many threads log at once: the threaded listener hears every line at once on its own
// thread, in each thread's order; the main-thread listener hears them only when the main
// thread delivers the queue, also in order.
TEST_F(ServicesLog, LinesFromManyThreadsAtOnce) {
    constexpr int Threads = 8;
    constexpr int PerThread = 200;
    std::mutex mutex;
    std::map<int, std::vector<int>> threadedSeen;
    std::atomic<int> offMainThread{0};
    auto threadedToken = Application::logMessageReceivedThreaded().Subscribe(
        [&](const std::string& text, const std::string&, LogType) {
            // The main thread's "main line" reaches this listener too. It must be skipped, since
            // stoi would throw on it.
            if (text.rfind("w", 0) != 0) return;
            if (!Application::IsMainThread()) ++offMainThread;
            // For "w3:17" the colon is at index 2: substr(1, 1) gives thread 3 and substr(3) gives
            // number 17.
            int t = std::stoi(text.substr(1, text.find(':') - 1));
            int n = std::stoi(text.substr(text.find(':') + 1));
            // Several workers can be in this listener at once, so the shared map needs the lock;
            // the counter above is atomic.
            std::lock_guard lock(mutex);
            threadedSeen[t].push_back(n);
        });
    Recorder main(Application::logMessageReceived());

    testing::internal::CaptureStderr();
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([t] {
            for (int n = 0; n < PerThread; ++n) Debug::Log("w" + std::to_string(t) + ":" + std::to_string(n));
        });
    // Logged while the workers run, so that both kinds of line compete for standard error.
    for (int n = 0; n < 50; ++n) Debug::Log("main line");
    for (auto& w : workers) w.join();
    std::string err = testing::internal::GetCapturedStderr();
    // With the workers joined and the listener removed, the map can be read below without the
    // lock.
    Application::logMessageReceivedThreaded().Unsubscribe(threadedToken);

    // 8 * 200 = 1600: every worker line was heard on a thread other than the main one.
    EXPECT_EQ(offMainThread.load(), Threads * PerThread);
    ASSERT_EQ(threadedSeen.size(), static_cast<std::size_t>(Threads));
    for (auto& [t, seen] : threadedSeen) {
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(PerThread)) << "thread " << t;
        for (int n = 0; n < PerThread; ++n) ASSERT_EQ(seen[n], n);
    }
    // Whole lines on standard error, never interleaved: every line is one of the lines
    // logged, each thread's in its order.
    {
        // The number each thread's next line must carry; a missing entry starts at 0.
        std::map<int, int> nextOnStderr;
        int mainLines = 0, total = 0;
        std::vector<std::string> broken;
        std::size_t at = 0;
        while (at < err.size()) {
            std::size_t end = err.find('\n', at);
            // Without a line end the rest of the text is taken, and the next statement moves to
            // the end so that the loop stops.
            std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? err.size() : end + 1;
            ++total;
            if (end == std::string::npos) broken.push_back(line + " <no line end>");
            if (line == "[Log] main line") {
                ++mainLines;
                continue;
            }
            int t = -1, n = -1;
            char tail = 0;
            // The result is 2 only when nothing follows the second number; trailing text would
            // fill tail and give 3. The range checks on t come before the map is touched, and the
            // full comparison rejects spellings sscanf tolerates, such as "w03:1".
            if (std::sscanf(line.c_str(), "[Log] w%d:%d%c", &t, &n, &tail) != 2 || t < 0 || t >= Threads ||
                n != nextOnStderr[t]++ || line != "[Log] w" + std::to_string(t) + ":" + std::to_string(n))
                broken.push_back(line);
        }
        // The streamed message is evaluated only on failure, so front() is not called on an empty
        // vector.
        EXPECT_TRUE(broken.empty()) << broken.size() << " broken lines, the first: " << broken.front();
        EXPECT_EQ(mainLines, 50);
        EXPECT_EQ(total, 50 + Threads * PerThread);
    }

    EXPECT_EQ(main.Lines().size(), 50u); // only the main thread's own lines so far
    Debug::DeliverQueuedMessages();
    auto lines = main.Lines();
    ASSERT_EQ(lines.size(), 50u + Threads * PerThread);
    std::map<int, int> next;
    // Entries 0 to 49 are the main thread's own lines; the queued ones start at 50. Threads may
    // interleave there, but each must count up from 0.
    for (std::size_t i = 50; i < lines.size(); ++i) {
        const auto& text = lines[i].text;
        int t = std::stoi(text.substr(1, text.find(':') - 1));
        EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[t]++);
    }
}

// Once Unsubscribe returns, the listener is not running anywhere, so what it captured may
// be destroyed at once (ASan and TSan watch this).
TEST_F(ServicesLog, UnsubscribeWaitsForCallsOnOtherThreads) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) Debug::Log("busy");
        });
    testing::internal::CaptureStderr();
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
        // Heap state that is freed every round, so a late call would touch released memory, which
        // the sanitizers can report.
        auto state = std::make_unique<std::vector<int>>();
        auto* raw = state.get();
        std::mutex m;
        auto token = Application::logMessageReceivedThreaded().Subscribe(
            [raw, &m](const std::string&, const std::string&, LogType) {
                std::lock_guard lock(m);
                raw->push_back(1);
            });
        // Gives the workers a chance to be inside the new listener when it is removed.
        std::this_thread::yield();
        // Checked after the workers are joined: an assertion here would leave them running.
        if (!Application::logMessageReceivedThreaded().Unsubscribe(token)) ++refused;
        // Freed while the workers are still logging. This is valid only because Unsubscribe has
        // already returned.
        state.reset();
    }
    // Must precede the joins, as the workers loop until they see it.
    stop = true;
    for (auto& w : workers) w.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, 0);
}

} // namespace
