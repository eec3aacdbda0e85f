// The log file: rotation of earlier files, the line layout, the size cap, many writers, the
// drain at shut-down, a process killed while logging, and the frame scan over bad input.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Log/CommonLog.h"
#include "core/Log/FileLog.h"
#include "core/TimeMgr/TimeManager.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Time.h"

// Drives FileLog from start-up to shut-down on real files under a temporary data root, and tests
// its line layout and stack-frame scan as plain functions. Lines enter through LogCustom, Log,
// CommonLog or Engine::Debug and reach the file later from a queue, so a test either polls with
// WaitUntil or WaitForLines, or calls ShutDown, which drains the queue, before it reads the file
// back. The fixture resets the static state of FileLog and the player around each test and records
// engine log events under a mutex. One test runs this same executable as a child and kills it
// while it logs.
extern char** environ;

using ModuleRuntime::Log::CommonLog;
using ModuleRuntime::Log::FileLog;
using ModuleRuntime::Log::MAuthor;
using Engine::LogType;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A path that cannot be opened gives an empty string, so polling may begin before the writer has
// created the file. Binary mode keeps the bytes as written.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A closing newline adds no empty element: "a\nb\n" and "a\nb" both give two lines. A caller that
// must know whether the last line is complete has to look at the text's final character, as the
// killed-process test does.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Polls until `done` holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline is checked, so one that already holds succeeds
    // without a sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// "[MM/dd HH:mm:ss.fff]" at the start of a line.
bool HasTimeStamp(const std::string& line) {
    // Static, because compiling the expression is costly and the many-writers test checks 40000
    // lines with it.
    static const std::regex stamp(R"(^\[\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d\])");
    return std::regex_search(line, stamp);
}

// What follows the time stamp.
std::string AfterStamp(const std::string& line) { return line.size() >= 20 ? line.substr(20) : line; }

class FileLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mr-filelog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        // The data root has to be set before a test asks for the log folder or calls Startup, or
        // the files would land outside the temporary folder.
        Engine::Application::SetDataRoot(_root.string());
        Engine::Player::ResetForTests();
        FileLog::ResetForTests();
        // Events can arrive from the writer or from worker threads, so the entries are guarded by
        // the mutex.
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, LogType type) {
                std::lock_guard lock(_mutex);
                _entries.emplace_back(type, text);
            });
    }
    void TearDown() override {
        FileLog::ResetForTests();
        // The callback holds a pointer to this fixture, so it must be removed before the fixture
        // is destroyed.
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        Engine::Player::ResetForTests();
        Engine::Application::Reset();
        std::error_code ec;
        fs::remove_all(_root, ec);
    }

    fs::path LogFolder() const { return fs::path(Engine::Application::persistentDataPath()); }

    std::vector<std::string> FileLines() { return SplitLines(ReadFile(FileLog::GetCurrentLogPath())); }

    // Lines of the file whose text contains `marker`, once `count` of them are there.
    std::vector<std::string> WaitForLines(const std::string& marker, std::size_t count) {
        // The file is read again from its start at each poll, so the earlier matches are dropped
        // first. After a time-out the result is shorter than count, and it can also be longer,
        // which is why callers check the size themselves.
        std::vector<std::string> found;
        WaitUntil([&] {
            found.clear();
            for (auto& l : FileLines())
                if (l.find(marker) != std::string::npos) found.push_back(l);
            return found.size() >= count;
        });
        return found;
    }

    std::vector<std::pair<LogType, std::string>> Entries() {
        // Returns a copy, so that callers can loop over it while other threads go on logging.
        std::lock_guard lock(_mutex);
        return _entries;
    }

    fs::path _root;

private:
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<std::pair<LogType, std::string>> _entries;
};

// --- start-up ------------------------------------------------------------------------------

TEST_F(FileLogTest, StartupKeepsTheFourNewestEarlierFilesAndTouchesNothingElse) {
    fs::path folder = LogFolder();
    // The files are written from A to F, so order by age and order by name agree and the test
    // holds for either.
    for (char c = 'A'; c <= 'F'; ++c) std::ofstream(folder / ("gamelog_" + std::string(1, c) + ".log")) << c;
    std::ofstream(folder / "other.log") << "other";
    // This file has the prefix but another extension, and the folder below has both prefix and
    // extension but is no file; rotation must leave the two alone.
    std::ofstream(folder / "gamelog_note.txt") << "not a log";
    fs::create_directory(folder / "gamelog_x.log");
    std::ofstream(folder / "gamelog_x.log" / "inside.log") << "inside";

    FileLog::Startup();
    ASSERT_TRUE(FileLog::IsEnable());
    // Six earlier files shrink to four: A and B are deleted, C to F stay beside the new file.
    for (char c = 'A'; c <= 'F'; ++c)
        EXPECT_EQ(fs::exists(folder / ("gamelog_" + std::string(1, c) + ".log")), c >= 'C') << c;
    EXPECT_TRUE(fs::exists(folder / "other.log"));
    EXPECT_TRUE(fs::exists(folder / "gamelog_note.txt"));
    EXPECT_TRUE(fs::exists(folder / "gamelog_x.log" / "inside.log"));

    const std::string path = FileLog::GetCurrentLogPath();
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    static const std::regex name(R"(gamelog_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)");
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), name)) << path;
    EXPECT_EQ(fs::path(path).filename().string(), FileLog::GetLogNameWithStartTime());
}

TEST_F(FileLogTest, FolderFollowsThePlatformAndTheEditor) {
    struct Case {
        Engine::RuntimePlatform platform;
        std::string expected;
    };
    // Both paths are read before the loop starts to change the platform.
    const std::string data = Engine::Application::dataPath();
    const std::string persistent = Engine::Application::persistentDataPath();
    // Phone and desktop players log to the persistent folder, the two editors to a Logs folder
    // beside the data folder, and WebGL to the data folder itself.
    const Case cases[] = {
        {Engine::RuntimePlatform::Android, persistent},      {Engine::RuntimePlatform::IPhonePlayer, persistent},
        {Engine::RuntimePlatform::LinuxPlayer, persistent},  {Engine::RuntimePlatform::WindowsPlayer, persistent},
        {Engine::RuntimePlatform::LinuxEditor, data + "/../Logs"}, {Engine::RuntimePlatform::OSXEditor, data + "/../Logs"},
        {Engine::RuntimePlatform::WebGLPlayer, data},
    };
    for (const auto& c : cases) {
        Engine::Application::SetPlatform(c.platform);
        EXPECT_EQ(FileLog::GetFolder(), c.expected) << Engine::ToString(c.platform);
    }
}

// --- layout --------------------------------------------------------------------------------

TEST(FileLogLayout, LinesByKind) {
    // Stamps are printed in local time, so the zone is pinned to UTC to make 15:09:26.535 come out
    // unchanged. tzset makes the C library read the variable again.
    setenv("TZ", "UTC", 1);
    tzset();
    using namespace std::chrono;
    const auto at = sys_days(year(2024) / 3 / 14) + 15h + 9min + 26s + 535ms;
    using M = FileLog::Message;
    using T = FileLog::MessageType;
    // Content and path are optional because null and empty differ: null content drops the last
    // field and its bar ("5\n"), while empty content keeps the bar ("5|\n").
    auto make = [&](T type, std::optional<std::string> content, std::optional<std::string> path, int line,
                    LogType kind = LogType::Log) {
        M m;
        m.realTime = time_point_cast<system_clock::duration>(at);
        m.frame = 5;
        m.content = std::move(content);
        m.callFilePath = std::move(path);
        m.callFileLine = line;
        m.messageType = type;
        m.engineLogType = kind;
        return m;
    };
    struct Case {
        const char* name;
        M message;
        std::string expected;
    };
    // For Default messages callFilePath is a source path, cut to its last part; for Engine
    // messages it holds the stack trace, from which the first frame outside the logging code is
    // taken. LogType::Log prints as [Verbose], and a kind outside the enum leaves its field empty,
    // as in "5||a".
    const Case cases[] = {
        {"custom", make(T::Custom, "x", std::nullopt, 0), "[03/14 15:09:26.535]5|x\n"},
        {"default", make(T::Default, "x", "Assets/Scripts/Foo", 12), "[03/14 15:09:26.535]5|Foo:12|x\n"},
        {"default, bare name", make(T::Default, "x", "Foo.cpp", 3), "[03/14 15:09:26.535]5|Foo.cpp:3|x\n"},
        {"default, null path", make(T::Default, "x", std::nullopt, 12), "[03/14 15:09:26.535]5|:12|x\n"},
        {"engine without a frame", make(T::Engine, "text", "no frame here", 0, LogType::Warning),
         "[03/14 15:09:26.535]5|[Warning]|text\n"},
        {"engine with a frame", make(T::Engine, "[frame1234]opened", "void Game::Panel::Open() (at Game/Panel.cpp:88)", 0),
         "[03/14 15:09:26.535]5|[Verbose]|Panel.cpp:88|[frame1234]opened\n"},
        {"engine, machinery frames skipped",
         make(T::Engine, "e",
              "Engine.Debug:LogError (at Engine/Engine.Debug.cs:9)\nLog::CommonLog::Error (at Log/CommonLog.cpp:117)\n"
              "Game::Shop::Buy (at Game/Shop.cpp:40)",
              0, LogType::Error),
         "[03/14 15:09:26.535]5|[Error]|Shop.cpp:40|e\n"},
        {"engine, each kind's tag", make(T::Engine, "a", "", 0, LogType::Assert), "[03/14 15:09:26.535]5|[Assert]|a\n"},
        {"engine exception", make(T::Engine, "boom", "", 0, LogType::Exception),
         "[03/14 15:09:26.535]5|[Exception]|boom\n"},
        {"engine, unknown kind", make(T::Engine, "a", "", 0, static_cast<LogType>(9)), "[03/14 15:09:26.535]5||a\n"},
        {"null content", make(T::Engine, std::nullopt, "", 0, LogType::Warning), "[03/14 15:09:26.535]5|[Warning]\n"},
        {"null content, custom", make(T::Custom, std::nullopt, std::nullopt, 0), "[03/14 15:09:26.535]5\n"},
        {"empty content", make(T::Custom, "", std::nullopt, 0), "[03/14 15:09:26.535]5|\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        // AppendLine adds to the string it is given, so each case starts with an empty one.
        FileLog::AppendLine(out, c.message);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    EXPECT_EQ(FileLog::format_time(time_point_cast<system_clock::duration>(at)), "2024-03-14_15-09-26");
    unsetenv("TZ");
    tzset();
}

TEST_F(FileLogTest, EngineAndDirectLinesReachTheFileWithTheirFrames) {
    Engine::Player::RunFrames(7);
    FileLog::Startup();
    // __LINE__ + 1 names the line of the CommonLog call, whose position the log reports. The call
    // must stay directly below this line; anything put between them breaks the expected text.
    const int line = __LINE__ + 1;
    CommonLog::Log("opened");
    FileLog::LogCustom("custom");
    FileLog::Log("direct", "Assets/Scripts/Foo", 12);
    // Each of the three lines contains a bar, so this marker matches them all.
    auto lines = WaitForLines("|", 3);
    ASSERT_EQ(lines.size(), 3u);
    for (auto& l : lines) EXPECT_TRUE(HasTimeStamp(l)) << l;
    // The number before the first bar comes from the file layout, while "[frame7]" is part of the
    // message that CommonLog passes to the engine.
    EXPECT_EQ(AfterStamp(lines[0]), "7|[Verbose]|LogFileLogTests.cpp:" + std::to_string(line) + "|[frame7]opened");
    EXPECT_EQ(AfterStamp(lines[1]), "7|custom");
    EXPECT_EQ(AfterStamp(lines[2]), "7|Foo:12|direct");
}

// Engine lines take the time module's frame while it is initialised, from any thread.
TEST_F(FileLogTest, EngineLinesTakeThePublishedFrameOfTheTimeModule) {
    auto time = std::make_shared<ModuleRuntime::TimeMgr::TimeManager>();
    Engine::Player::RunFrames(3);
    time->Update(0.016f, 0.016f, nullptr);  // initialises and publishes frame 3
    Engine::Player::RunFrames(2);           // the engine is at 5, the module still at 3
    FileLog::Startup();
    // The join makes sure the worker's line is logged before Clear withdraws the module's frame.
    std::thread([] { Engine::Debug::LogWarning("from a worker"); }).join();
    time->Clear();
    Engine::Debug::LogWarning("after clear");
    auto worker = WaitForLines("from a worker", 1);
    auto after = WaitForLines("after clear", 1);
    ASSERT_EQ(worker.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    // "3|[Warning]|" is 12 characters long; comparing just those leaves out the call position and
    // the text.
    EXPECT_EQ(AfterStamp(worker[0]).substr(0, 12), "3|[Warning]|");
    EXPECT_EQ(AfterStamp(after[0]).substr(0, 12), "5|[Warning]|");
}

// --- the size cap ----------------------------------------------------------------------------

TEST_F(FileLogTest, FileOfExactlyTheCapIsKeptOneByteMoreIsEmptied) {
    FileLog::Startup();
    const std::string path = FileLog::GetCurrentLogPath();
    // "[MM/dd HH:mm:ss.fff]0|x\n": 24 bytes at frame 0.
    constexpr std::int64_t Line = 24;
    { std::ofstream(path, std::ios::binary); }
    // Leaves room for exactly one line: the stamp takes 20 bytes and "0|x\n" takes 4, so the next
    // write ends precisely at MAX_FILE_BYTE.
    fs::resize_file(path, FileLog::MAX_FILE_BYTE - Line);  // sparse
    FileLog::LogCustom("x");
    ASSERT_TRUE(WaitUntil([&] { return static_cast<std::int64_t>(fs::file_size(path)) >= FileLog::MAX_FILE_BYTE; }));
    // Another batch must pass with the file at the cap before the next line.
    FileLog::LogCustom(std::nullopt);  // 22 bytes: the file now crosses the cap
    // The cap is far above 4096 bytes, so a size below that can only mean the file was emptied.
    ASSERT_TRUE(WaitUntil([&] { return fs::file_size(path) < 4096; }));
    // The size can be seen at zero between the emptying and the next write, so the notice is
    // waited for before the file is read.
    EXPECT_TRUE(WaitUntil([&] { return fs::file_size(path) > 0; }));
    auto lines = SplitLines(ReadFile(path));
    ASSERT_GE(lines.size(), 1u);
    // The [Verbose] tag shows that the notice travels through the engine log and back into the
    // file as an ordinary line.
    EXPECT_NE(lines[0].find("|[Verbose]|"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("#Orvik# event log file size out of range, clear"), std::string::npos) << lines[0];
}

TEST_F(FileLogTest, FileAtTheCapIsNotEmptied) {
    FileLog::Startup();
    const std::string path = FileLog::GetCurrentLogPath();
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, FileLog::MAX_FILE_BYTE - 24);
    FileLog::LogCustom("x");
    // Reaching the cap is allowed; the file is emptied only once it has grown past it.
    ASSERT_TRUE(WaitUntil([&] { return static_cast<std::int64_t>(fs::file_size(path)) == FileLog::MAX_FILE_BYTE; }));
    FileLog::ShutDown();  // every queued line is written; nothing more comes
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), FileLog::MAX_FILE_BYTE);
    for (auto& e : Entries()) EXPECT_EQ(e.second.find("size out of range"), std::string::npos);
}

// --- many writers ------------------------------------------------------------------------------

TEST_F(FileLogTest, ManyThreadsEachLineOnceInOrderNoneTorn) {
    FileLog::Startup();
    constexpr int Threads = 8, PerThread = 5000;
    // The latch holds every thread until the last has started, so that their calls really overlap.
    std::latch start(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            // Padding differs by thread, with lengths 0, 7, 14, 21, 28, 35, 2 and 9, so a line
            // pieced together from two threads shows up as the wrong length.
            const std::string pad(t * 7 % 40, 'p');
            for (int i = 0; i < PerThread; ++i)
                FileLog::LogCustom("t" + std::to_string(t) + " " + std::to_string(i) + " " + pad);
        });
    for (auto& w : workers) w.join();
    // The file is complete only after the drain, so it must not be read before this call.
    FileLog::ShutDown();
    std::vector<int> next(Threads, 0);
    int total = 0;
    for (const auto& line : FileLines()) {
        ASSERT_TRUE(HasTimeStamp(line)) << line;
        std::string rest = AfterStamp(line);
        ASSERT_EQ(rest.rfind("0|t", 0), 0u) << line;
        // Skips "0|t", which leaves the thread number at the front of the text to parse.
        std::istringstream in(rest.substr(3));
        int t = -1, i = -1;
        std::string pad;
        in >> t >> i;
        // The rest of the line begins with the space that follows the index, so the expected
        // padding begins with one too.
        std::getline(in, pad);
        ASSERT_TRUE(t >= 0 && t < Threads) << line;
        // Threads may interleave freely, but each thread's indices must run 0, 1, 2 and so on. A
        // lost, repeated or reordered line breaks this at once.
        ASSERT_EQ(i, next[t]) << line;
        ASSERT_EQ(pad, " " + std::string(t * 7 % 40, 'p')) << line;
        ++next[t];
        ++total;
    }
    EXPECT_EQ(total, Threads * PerThread);
}

// --- start and stop ------------------------------------------------------------------------------

TEST_F(FileLogTest, ShutDownWritesEverythingQueuedBeforeIt) {
    FileLog::LogCustom("before startup");  // nowhere to go
    FileLog::Startup();
    for (int i = 0; i < 200; ++i) FileLog::LogCustom("line " + std::to_string(i));
    Engine::Debug::Log("engine line");
    FileLog::ShutDown();
    EXPECT_FALSE(FileLog::IsEnable());
    FileLog::LogCustom("after shutdown");
    Engine::Debug::Log("after shutdown");
    auto lines = FileLines();
    // 200 direct lines and one engine line. Those logged before start-up and after shut-down are
    // dropped, not kept for later.
    ASSERT_EQ(lines.size(), 201u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(AfterStamp(lines[i]), "0|line " + std::to_string(i));
    EXPECT_NE(lines[200].find("|engine line"), std::string::npos);
}

// A start is accepted once: a second is refused while the log runs, and also after ShutDown. Only
// ResetForTests opens the way for the next test.
TEST_F(FileLogTest, SecondStartupIsRefusedWithOneLine) {
    FileLog::Startup();
    const std::string path = FileLog::GetCurrentLogPath();
    auto refusals = [&] {
        int n = 0;
        // The comparison adds 1 for each matching entry, so this counts the refusals logged so
        // far.
        for (auto& e : Entries()) n += e.second.find("FileLog.Startup refused") != std::string::npos;
        return n;
    };
    FileLog::Startup();
    EXPECT_EQ(refusals(), 1);
    EXPECT_TRUE(FileLog::IsEnable());
    EXPECT_EQ(FileLog::GetCurrentLogPath(), path);
    FileLog::ShutDown();
    FileLog::Startup();
    // The entries still hold the first refusal, so the second brings the count to two.
    EXPECT_EQ(refusals(), 2);
    EXPECT_FALSE(FileLog::IsEnable());
    FileLog::LogCustom("not written");
    FileLog::ShutDown();
    // The refusal written while the log ran reached the file; nothing after the shut-down did.
    auto lines = SplitLines(ReadFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("FileLog.Startup refused"), std::string::npos);
}

TEST_F(FileLogTest, FailedStartIsLoggedAndDirectLinesAreIgnored) {
    // A file where the log folder should be.
    fs::path persistent = LogFolder();
    // The folder goes first, because a plain file can take its name only when the path is free.
    fs::remove_all(persistent);
    std::ofstream(persistent) << "in the way";
    FileLog::Startup();
    EXPECT_FALSE(FileLog::IsEnable());
    bool logged = false;
    for (auto& e : Entries())
        logged = logged || (e.first == LogType::Error &&
                            e.second.find("failed to create event log file , exception ") != std::string::npos);
    EXPECT_TRUE(logged);
    FileLog::LogCustom("ignored");
    FileLog::ShutDown();
    // The obstacle must still be an ordinary file: a failed start does not replace it with a
    // folder.
    EXPECT_TRUE(fs::is_regular_file(persistent));
}

TEST_F(FileLogTest, WriteFailureStopsTheWriterAndTheQueue) {
    FileLog::Startup();
    const std::string path = FileLog::GetCurrentLogPath();
    FileLog::LogCustom("first");
    ASSERT_EQ(WaitForLines("first", 1).size(), 1u);
    // The path becomes a folder: the next open fails.
    fs::remove(path);
    fs::create_directory(path);
    FileLog::LogCustom("second");
    // Waits until the failure has been reported, so that "third" is certain to be logged after the
    // writer has stopped.
    ASSERT_TRUE(WaitUntil([&] {
        for (auto& e : Entries())
            if (e.first == LogType::Exception) return true;
        return false;
    }));
    FileLog::LogCustom("third");
    // With the path free again, a writer that was still active would create the file anew, and the
    // check below would see it.
    fs::remove(path);
    FileLog::ShutDown();  // nothing queued after the failure, nothing written now
    EXPECT_FALSE(fs::exists(path));
}

// --- a killed process --------------------------------------------------------------------------

// The child half: started by the test below with the folder in the environment; logs until
// it is killed. Disabled, so that ctest never runs it on its own.
TEST(FileLogKillChild, DISABLED_LogsUntilKilled) {
    // A second guard beside the DISABLED_ prefix: if disabled tests are run by hand, the endless
    // loop below is not entered.
    const char* root = std::getenv("MR_FILELOG_KILL_ROOT");
    if (!root) GTEST_SKIP() << "runs as the child of FileLogKill";
    Engine::Application::SetDataRoot(root);
    FileLog::Startup();
    const std::string pad(100, 'k');
    for (long i = 0;; ++i) {
        FileLog::LogCustom("n " + std::to_string(i) + " " + pad);
        // A short pause after every 64 lines gives the writer time to keep up with the queue.
        if (i % 64 == 0) std::this_thread::sleep_for(1ms);
    }
}

TEST_F(FileLogTest, KilledWhileLoggingLeavesWholeLines) {
    // The link names the running test binary, so the child is the same build wherever it is
    // stored.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=FileLogKillChild.DISABLED_LogsUntilKilled", "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env;
    // The child gets the whole environment plus one variable. The list must be complete before
    // pointers into it are taken, since adding a string can move the others.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("MR_FILELOG_KILL_ROOT=" + _root.string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Parent and child share this folder, but the parent does not call Startup in this test, so a
    // file with the log prefix belongs to the child.
    fs::path folder = _root / "PersistentData";
    auto logFile = [&]() -> fs::path {
        std::error_code ec;
        // With the error code, a folder that does not exist yet gives an empty loop instead of an
        // exception, and polling goes on.
        for (auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().rfind("gamelog_", 0) == 0) return e.path();
        return {};
    };
    // Each line is close to 130 bytes, so 200000 bytes are some 1500 lines, well above the 100
    // demanded below.
    bool written = WaitUntil([&] {
        fs::path p = logFile();
        std::error_code ec;
        return !p.empty() && fs::file_size(p, ec) > 200000;
    });
    // SIGKILL cannot be caught, so the child gets no chance to flush. It is killed and reaped
    // before the assertions, so a failed one leaves no process behind.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(written);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string text = ReadFile(logFile());
    auto lines = SplitLines(text);
    // The kill may land in the middle of a write, so the last line may be cut; it is the only one
    // excused from the checks.
    const bool lastCut = !text.empty() && text.back() != '\n';
    const std::size_t whole = lines.size() - (lastCut ? 1 : 0);
    ASSERT_GT(whole, 100u);
    const std::string pad(100, 'k');
    for (std::size_t i = 0; i < whole; ++i) {
        ASSERT_TRUE(HasTimeStamp(lines[i])) << i;
        // The numbers must run from 0 without a gap, so a lost line is caught as well as a torn
        // one.
        ASSERT_EQ(AfterStamp(lines[i]), "0|n " + std::to_string(i) + " " + pad) << i;
    }
}

// --- the frame scan ------------------------------------------------------------------------------

// The scan reads traces as the pattern "\(at .+?([^\/]*?)\)" does; the standard library's
// regular expressions serve as the reference on small random traces.
std::string_view ReferenceFrame(const std::string& trace, std::string& storage) {
    static const std::regex pattern(R"(\(at .+?([^\/]*?)\))");
    // Walks the successive matches from left to right; a match whose group names the logging code
    // is passed over and the next one is tried.
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), pattern); it != std::sregex_iterator(); ++it) {
        std::string group = (*it)[1].str();
        if (group.find("Engine.Debug") == std::string::npos && group.find("CommonLog") == std::string::npos) {
            // The returned view needs text that outlives this loop, so the group is copied into
            // the caller's storage.
            storage = group;
            return storage;
        }
    }
    return {};
}

TEST(FileLogFrameScan, MatchesThePatternOnRandomTraces) {
    // The frame opener, slash and bracket are listed twice to make them more frequent. Loose
    // pieces such as "(", "a", "t" and " " yield near misses and can also join into a real opener.
    const std::vector<std::string> tokens = {"(at ", "(at ", "/", "/", ")", ")", "\n", "x", "Foo.cpp:1", " ",
                                             "(", "a", "t", "CommonLog", "Engine.Debug", ":"};
    // A fixed seed repeats the same traces on each run, so a failure can be reproduced.
    std::mt19937 rng(20240314);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string trace;
        for (int n = length(rng); n > 0; --n) trace += tokens[pick(rng)];
        std::string storage;
        ASSERT_EQ(FileLog::FindFirstStackFrame(trace), ReferenceFrame(trace, storage)) << "trace: [" << trace << "]";
    }
}

TEST(FileLogFrameScan, VeryLongTraces) {
    struct Case {
        const char* name;
        std::string trace;
        std::string expected;
    };
    // About a million characters: a scan that went back to the start of the text for each opener
    // would take very long here.
    const std::size_t n = 1 << 20;
    std::string ignoredThenGame;
    for (int i = 0; i < 20000; ++i) ignoredThenGame += "Log.CommonLog:Log (at core/Log/CommonLog.cpp:88)\n";
    ignoredThenGame += "Game.Shop:Buy (at Game/Shop.cpp:40)";
    std::string newlineBeforeSlash;
    // The unit is 6 characters long, so n / 6 repeats fill about n. The pattern needs one
    // character other than a line break right after "(at ", so none of these openers can match.
    for (std::size_t i = 0; i < n / 6; ++i) newlineBeforeSlash += "(at \n/";
    newlineBeforeSlash += ")";
    const Case cases[] = {
        {"opening parts without a close", [&] {
             std::string t;
             for (std::size_t i = 0; i < n / 4; ++i) t += "(at ";
             return t;
         }(), ""},
        {"one long frame", "(at " + std::string(n, 'd') + "/File.cpp:1)", "File.cpp:1"},
        {"long folder chain", "(at " + [&] {
             std::string t;
             for (std::size_t i = 0; i < n / 2; ++i) t += "a/";
             return t;
         }() + "Leaf.cpp:9)", "Leaf.cpp:9"},
        {"machinery frames, then the game's", ignoredThenGame, "Shop.cpp:40"},
        {"line breaks before every slash", newlineBeforeSlash, ""},
        {"slashes only", std::string(n, '/'), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileLog::FindFirstStackFrame(c.trace), c.expected) << c.name;
}

} // namespace
