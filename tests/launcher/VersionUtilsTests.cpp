/*
 * Checks the remote file probe and the build record download against real HTTP servers on
 * loopback. Each test starts a task, then steps engine frames by hand until the task ends or a
 * given log line appears; without those frames the task would not move on. Answers are steered by
 * files under a temporary root and by faults set on the server, and the server's request log shows
 * how many attempts were made. Waits between retries are measured in game time, while deadlines
 * that guard the tests use real time. Tear-down drops client connections before the server goes.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "ContentServer.h"
#include "engine/Player.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "launcher/ResourceUpdater/VersionUtils.h"
#include "runtime/DateTime.h"
#include "runtime/Exception.h"
#include "tests/support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using ResourceUpdater::VersionUtils;
using System::Threading::Tasks::Task;

// These serve both as URL paths and, without the leading slash, as file paths below the served
// root.
constexpr const char* SignPath = "/Android/Publish/1.0_7.json";
constexpr const char* BuildPath = "/Android/Publish/buildInfo.json";

// The content server's Stop right after Start can miss a listener that has not begun yet
// (and then waits for ever): wait for its first answer.
void WaitUntilServing(const ContentServer::Server& server) {
    httplib::Client client("127.0.0.1", server.port());
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline;) {
        // Any response counts, even a 404, because the result is false only when no response came.
        // The request stays in the server's log as "HEAD /ready", which tests counting the whole
        // log must include.
        if (client.Head("/ready")) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the content server never answered";
}

// Gives each test its own served directory with a sign file and a valid build record, plus helpers
// that step frames and count log lines and requests.
class VersionUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        // mkdtemp writes the unique name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/mr-versionutils-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        _root = pattern;
        Write(SignPath, "{}");
        Write(BuildPath, R"({"appVersion":"1.0","resVersion":"7","platformType":"Android"})");
        server = std::make_unique<ContentServer::Server>(_root);
        server->Start();
        WaitUntilServing(*server);
    }
    void TearDown() override {
        // The web client is reset before the server is destroyed: a connection it keeps open would
        // make the server wait on shutdown.
        Engine::WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
        server.reset();
        // Only one test replaces the clock, but it is put back here so that an early exit from
        // that test cannot leak a fixed time into the next.
        System::DateTime::SetUtcNowSource(nullptr);
        std::error_code ec;
        // The error_code form does not throw, so a clean-up problem cannot end the test run.
        fs::remove_all(_root, ec);
    }

    void Write(const std::string& path, const std::string& text) {
        // The leading slash has to go: joining an absolute path to _root would discard _root and
        // write to the real file system root.
        fs::path file = _root / path.substr(1);
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the full text is on disk
        // before the next request can read it. An existing file is replaced.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string Url(const std::string& path) const { return server->BaseUrl() + path; }

    // Runs frames until the task ends; a deadline of real time guards the test.
    template <class T>
    int RunUntilDone(const Task<T>& task, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int frames = 0;
        // The state is tested before the first step, so a task that is complete already costs no
        // frame and returns 0.
        while (!task.IsCompleted()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the task did not end before the deadline";
                return frames;
            }
            Engine::Player::Step();
            ++frames;
            // The short sleep lets the server's threads work; without it many frames could pass
            // before a response arrives.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return frames;
    }

    // Runs frames until the log holds `count` lines containing `part`.
    void RunUntilLogged(const TestSupport::LogCapture& log, const std::string& part, int count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Returns in the very frame that brought the count up. A test can then change the
            // server while the task is still in its wait, before the next attempt.
            if (Count(log, part) >= count) return;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "never logged: " << part << "\n" << log.All();
                return;
            }
            Engine::Player::Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    static int Count(const TestSupport::LogCapture& log, const std::string& part) {
        int n = 0;
        // Adds 1 for a line that holds the text, however often it occurs in it. One log entry may
        // itself contain line breaks, as the JSON failure text does.
        for (const auto& line : log.Lines()) n += line.find(part) != std::string::npos;
        return n;
    }

    int Requests(const std::string& entry) const {
        int n = 0;
        // The comparison is on the whole entry, method and path, so "HEAD /x" does not count a GET
        // of the same path.
        for (const auto& line : server->RequestLog()) n += line == entry;
        return n;
    }

    fs::path _root;
    std::unique_ptr<ContentServer::Server> server;
};

// A free loopback port whose digits hold "404" and "410" (40410): a refused connection to it
// has both in its error text, and must still be no answer.
std::optional<int> FreePortNamed404And410() {
    for (int port : {40410, 41040, 44104}) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding without listening only asks whether the port can be had. After the close nobody
        // accepts there, so a connection is refused; another process could still take the port
        // before the test uses it.
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (free) return port;
    }
    return std::nullopt;
}

// The answer has three values: true for a file that is there, false for 404 or 410, and empty for
// anything that settles nothing. The empty value is what makes the retrying probe go on.
TEST_F(VersionUtilsTest, SingleProbeAnswersByTheResponseCodeOnly) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<ContentServer::Fault> fault;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"present", SignPath, std::nullopt, true},
        {"absent 404", "/Android/Publish/1.0_8.json", std::nullopt, false},
        {"gone 410", "/Android/Publish/gone.json", ContentServer::Fault{.status = 410}, false},
        {"204 is no answer", "/Android/Publish/204.json", ContentServer::Fault{.status = 204}, std::nullopt},
        {"403 is no answer", "/Android/Publish/403.json", ContentServer::Fault{.status = 403}, std::nullopt},
        // The address names 404 and 410, the status is 500: the text must not decide.
        {"500 with 404 in the address", "/Android/Publish/1.0_404_410.json", ContentServer::Fault{.status = 500}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fault the server answers from the files on disk, which gives the real 200 and
        // 404 of the first two rows.
        if (c.fault) server->SetFault(c.path, *c.fault);
        auto task = VersionUtils::CheckRemoteFileExistsAsync(Url(c.path), 2);
        RunUntilDone(task);
        ASSERT_TRUE(task.IsCompletedSuccessfully());
        EXPECT_EQ(task.Result(), c.expected);
        // Exactly one HEAD per case: the single probe never retries, even when it has no answer.
        EXPECT_EQ(Requests("HEAD " + c.path), 1);
    }
}

TEST_F(VersionUtilsTest, SingleProbeTrimsTheAddressAndSkipsBlankOnes) {
    auto trimmed = VersionUtils::CheckRemoteFileExistsAsync(" \t" + Url(SignPath) + "  \n", 2);
    RunUntilDone(trimmed);
    EXPECT_EQ(trimmed.Result(), std::optional<bool>(true));
    // The entry matches the exact path, so the surrounding blanks were removed before the request
    // was built.
    EXPECT_EQ(Requests(std::string("HEAD ") + SignPath), 1);

    for (const char* blank : {"", "   ", "\t\n"}) {
        auto task = VersionUtils::CheckRemoteFileExistsAsync(blank, 2);
        // No frame has been stepped, so the task must come back already complete. The request log
        // further down confirms that nothing was sent.
        ASSERT_TRUE(task.IsCompleted()) << "a blank address must answer at once";
        EXPECT_EQ(task.Result(), std::nullopt);
    }
    EXPECT_EQ(server->RequestLog().size(), 2u);  // "HEAD /ready" and the trimmed probe
    // A time-out (1 s against a server that waits 1.5 s) is no answer.
    server->SetFault(SignPath, ContentServer::Fault{.delaySeconds = 1.5});
    auto late = VersionUtils::CheckRemoteFileExistsAsync(Url(SignPath), 1);
    RunUntilDone(late);
    EXPECT_EQ(late.Result(), std::nullopt);
    // Not an address a request can take: no answer either, and no exception.
    auto ftp = VersionUtils::CheckRemoteFileExistsAsync("ftp://127.0.0.1/x", 2);
    RunUntilDone(ftp);
    EXPECT_EQ(ftp.Result(), std::nullopt);
}

// Guards against deciding by error text. The port's digits appear in the message of the refused
// connection, and a search for "404" there would wrongly report the file as absent.
TEST_F(VersionUtilsTest, RefusedConnectionIsNoAnswerWhateverDigitsItsErrorHolds) {
    auto port = FreePortNamed404And410();
    if (!port) GTEST_SKIP() << "no candidate port is free";
    auto task = VersionUtils::CheckRemoteFileExistsAsync("http://127.0.0.1:" + std::to_string(*port) + SignPath, 2);
    RunUntilDone(task);
    EXPECT_EQ(task.Result(), std::nullopt);
}

// The sequence is probe, wait, probe, wait, probe. The first two get 204, the fault is lifted
// during the second wait, and the third finds the file.
TEST_F(VersionUtilsTest, RetryingProbeWaitsTwoSecondsOfGameTimeUntilAnAnswer) {
    TestSupport::LogCapture log;
    server->SetFault(SignPath, ContentServer::Fault{.status = 204});
    auto task = VersionUtils::CheckRemoteFileExistsWithRetryAsync(Url(SignPath), 2, 2000);
    // The log line is written as a wait begins, so at the second one two probes are over and the
    // third has not been sent.
    RunUntilLogged(log, "结果不确定，等待 2000ms 后重试...", 2);
    const float secondRetryAt = Engine::Time::time();
    server->ClearFaults();
    RunUntilDone(task);
    ASSERT_TRUE(task.IsCompletedSuccessfully());
    EXPECT_TRUE(task.Result());
    // Three probes, each after a full wait of game time.
    EXPECT_EQ(Requests(std::string("HEAD ") + SignPath), 3);
    // Game time is a float built up over frames, so a millisecond of slack is allowed. Two waits
    // of 2 s put the total at 4 s or more.
    EXPECT_GE(Engine::Time::time() - secondRetryAt, 2.0f - 1e-3f);
    EXPECT_GE(Engine::Time::time(), 4.0f - 1e-3f);
    // The start line is written once per call and the wait line once per undecided probe.
    EXPECT_EQ(Count(log, "开始检查远程文件: " + Url(SignPath)), 1);
    EXPECT_EQ(Count(log, "结果不确定，等待 2000ms 后重试..."), 2);
    EXPECT_EQ(Count(log, "远程文件检查结果: 存在"), 1);
}

// 410 is a definite no, so the loop ends after the first probe: game time stays below one wait and
// no retry line is logged.
TEST_F(VersionUtilsTest, RetryingProbeReportsAnAbsentFileAtOnce) {
    TestSupport::LogCapture log;
    server->SetFault(SignPath, ContentServer::Fault{.status = 410});
    auto task = VersionUtils::CheckRemoteFileExistsWithRetryAsync(Url(SignPath), 2, 2000);
    RunUntilDone(task);
    ASSERT_TRUE(task.IsCompletedSuccessfully());
    EXPECT_FALSE(task.Result());
    EXPECT_LT(Engine::Time::time(), 2.0f);
    EXPECT_EQ(Count(log, "远程文件检查结果: 不存在"), 1);
    EXPECT_EQ(Count(log, "重试"), 0);
}

TEST_F(VersionUtilsTest, RetryingProbeOutlastsAServerThatIsDownAtStart) {
    TestSupport::LogCapture log;
    // The port is read before the stop, because the second server must come up at the same address
    // the task keeps asking.
    const int port = server->port();
    server->Stop();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + SignPath;
    auto task = VersionUtils::CheckRemoteFileExistsWithRetryAsync(url, 2, 2000);
    // Two wait lines mean two refused connections, so the task has survived more than one failure
    // before the server returns.
    RunUntilLogged(log, "结果不确定，等待 2000ms 后重试...", 2);
    EXPECT_FALSE(task.IsCompleted());
    server = std::make_unique<ContentServer::Server>(_root);
    try {
        server->Start("127.0.0.1", port);
    } catch (const std::exception&) {
        // The released port may be claimed by another process. That says nothing about the retry
        // loop, so the test is skipped, not failed.
        GTEST_SKIP() << "port " << port << " was taken meanwhile";
    }
    WaitUntilServing(*server);
    RunUntilDone(task);
    EXPECT_TRUE(task.Result());
}

TEST_F(VersionUtilsTest, DownloadReadsTheBuildRecord) {
    auto task = VersionUtils::DownloadBuildInfoInternal(Url(BuildPath));
    RunUntilDone(task);
    ASSERT_TRUE(task.IsCompletedSuccessfully());
    auto record = task.Result();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->appVersion, "1.0");
    EXPECT_EQ(record->resVersion, "7");
    EXPECT_EQ(record->platformType, "Android");
    EXPECT_EQ(Requests(std::string("GET ") + BuildPath), 1);
}

// Each failure has to reach the caller as a faulted task with a fixed text: HTTP status, empty
// content, or a JSON problem with the received text appended.
TEST_F(VersionUtilsTest, DownloadFailuresCarryTheirTexts) {
    struct Case {
        const char* name;
        std::string body;  // written to the build path; empty: the file is empty
        std::optional<int> status;
        std::string message;
        std::string innerMessage;  // empty: no inner System::Exception expected
    };
    const Case cases[] = {
        {"not found", "", 404, "网络请求失败: HTTP/1.1 404 Not Found (状态码: 404)", ""},
        {"server error", "", 500, "网络请求失败: HTTP/1.1 500 Internal Server Error (状态码: 500)", ""},
        {"empty body", "", std::nullopt, "下载的内容为空", ""},
        {"literal null", "null", std::nullopt, "JSON解析失败: JSON反序列化失败，结果为null\nJSON内容: null",
         "JSON反序列化失败，结果为null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->ClearFaults();
        Write(BuildPath, c.body);
        // A status overrides the file, so the empty body of the first two rows plays no part. In
        // the third row the same empty file is served normally and leads to the "empty content"
        // message.
        if (c.status) server->SetFault(BuildPath, ContentServer::Fault{.status = *c.status});
        auto task = VersionUtils::DownloadBuildInfoInternal(Url(BuildPath));
        RunUntilDone(task);
        ASSERT_TRUE(task.IsFaulted());
        try {
            // Result() on a faulted task rethrows its exception, which is how the texts become
            // readable here.
            task.Result();
        } catch (const System::Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            if (!c.innerMessage.empty()) {
                // In the literal null case the text appears twice: alone in the inner exception,
                // and inside the outer one between the prefix and the JSON.
                ASSERT_NE(e.InnerException(), nullptr);
                EXPECT_EQ(e.InnerException()->Message(), c.innerMessage);
            }
        }
    }

    // JSON the reader rejects: its own message inside the wrapper, then the text.
    server->ClearFaults();
    // An object cut off after its first key, so the parser itself fails, unlike "null", which
    // parses and is rejected afterwards.
    Write(BuildPath, "{\"appVersion\": ");
    auto broken = VersionUtils::DownloadBuildInfoInternal(Url(BuildPath));
    RunUntilDone(broken);
    ASSERT_TRUE(broken.IsFaulted());
    try {
        broken.Result();
    } catch (const System::Exception& e) {
        const std::string message = e.Message();
        // The parser's own words in the middle are not compared. Only the fixed prefix and the
        // appended JSON are, so the test does not depend on the JSON reader's wording.
        EXPECT_EQ(message.rfind("JSON解析失败: ", 0), 0u) << message;
        const std::string tail = "\nJSON内容: {\"appVersion\": ";
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
        // The pointer form is checked because the inner exception may be of a type other than
        // System::Exception.
        EXPECT_NE(e.InnerExceptionPtr(), nullptr);
    }
}

TEST_F(VersionUtilsTest, RetryingDownloadRepeatsUntilTheRecordArrives) {
    TestSupport::LogCapture log;
    // "null" is valid JSON but no record, so the first attempt fails after a successful transfer
    // and the retry has to cover that as well.
    Write(BuildPath, "null");
    auto task = VersionUtils::DownloadRemoteBuildInfoAsync(Url(BuildPath), 2000);
    RunUntilLogged(log, "等待 2000ms 后重试...", 1);
    EXPECT_EQ(Count(log, "下载PackageInfo失败: JSON解析失败: JSON反序列化失败，结果为null\nJSON内容: null"), 1) << log.All();
    // The file is replaced during the wait, so the second attempt, and not the first, reads the
    // new record.
    Write(BuildPath, R"({"appVersion":"2.1","resVersion":"9"})");
    RunUntilDone(task);
    ASSERT_TRUE(task.IsCompletedSuccessfully());
    EXPECT_EQ(task.Result()->appVersion, "2.1");
    EXPECT_GE(Engine::Time::time(), 2.0f - 1e-3f);
    // Each attempt adds a time stamp to its address, yet both match the bare path, so the request
    // log holds paths without the query.
    EXPECT_EQ(Requests(std::string("GET ") + BuildPath), 2);
    EXPECT_EQ(Count(log, "开始下载远程PackageInfo: " + Url(BuildPath)), 1);
    EXPECT_EQ(Count(log, "成功下载远程PackageInfo - 版本: 2.1, 资源版本: 9"), 1);
}

// Each attempt stamps its own address with the Unix time in milliseconds.
std::int64_t g_clockTicks = 0;
// Returns a global because the clock source is given as a plain function, which can't carry a
// captured value.
std::int64_t TestClock() { return g_clockTicks; }

// Uses a small server of its own, since the query value "t" is needed and the handler can store
// it. The first request gets 503 and the second a record, so exactly two stamps are expected.
TEST_F(VersionUtilsTest, EachAttemptCarriesItsOwnTimeStamp) {
    httplib::Server stamps;
    std::mutex lock;
    std::vector<std::string> seen;
    int answered = 0;
    stamps.Get("/buildInfo.json", [&](const httplib::Request& request, httplib::Response& response) {
        // The handler runs on a server thread, so the shared list and counter are touched under
        // the lock.
        std::lock_guard guard(lock);
        seen.push_back(request.get_param_value("t"));
        if (++answered == 1) {
            response.status = 503;
        } else {
            response.set_content(R"({"appVersion":"1","resVersion":"2"})", "application/json");
        }
    });
    const int port = stamps.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop, so it needs a thread. Binding first on this thread
    // makes the port known before anyone listens.
    std::thread thread([&] { stamps.listen_after_bind(); });
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !stamps.is_running() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // 2026-01-01T00:00:00.000Z, then one millisecond later for the second attempt.
    const std::int64_t start = System::DateTime(2026, 1, 1, 0, 0, 0, System::DateTimeKind::Utc).Ticks();
    g_clockTicks = start;
    System::DateTime::SetUtcNowSource(&TestClock);
    TestSupport::LogCapture log;
    auto task = VersionUtils::DownloadRemoteBuildInfoAsync("http://127.0.0.1:" + std::to_string(port) + "/buildInfo.json", 2000);
    RunUntilLogged(log, "等待 2000ms 后重试...", 1);
    // A tick is 100 nanoseconds, so 10000 ticks are one millisecond. Moved on during the wait, the
    // clock gives the second attempt 1767225600001; a stamp made once per call would repeat the
    // first value.
    g_clockTicks = start + 10000;
    RunUntilDone(task);
    Engine::WebRequest::ResetForTests();  // closes the kept connection the server would wait on
    stamps.stop();
    thread.join();
    ASSERT_TRUE(task.IsCompletedSuccessfully());
    std::lock_guard guard(lock);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "1767225600000");
    EXPECT_EQ(seen[1], "1767225600001");
}

} // namespace
