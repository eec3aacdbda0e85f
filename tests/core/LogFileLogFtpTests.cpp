// TryFolder against a real FTP server (Debian's pyftpdlib) on a loopback port: a new folder,
// one that exists, a wrong password that must not reach the log, and paths that try to slip
// in another command.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Log/FileLog.h"
#include "engine/Application.h"
#include "runtime/Exception.h"

// Runs FileLog::TryFolder against a pyftpdlib child process that serves a temporary folder, then
// checks the result on disk and in the log. SetUp makes the folders, invents a password and starts
// the server; a test builds addresses with Url, calls TryFolder and looks under Served(). A
// subscription to the engine's threaded log event gathers lines behind a mutex, and Lines hands
// out a copy. TearDown unsubscribes first, then stops the child and deletes the folder. The last
// test stands outside the fixture, because its addresses are refused with exceptions and need no
// server.
extern char** environ;

using ModuleRuntime::Log::FileLog;
using ModuleRuntime::Log::NetworkCredential;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back. The
// socket is closed before the server binds, so another process can take the port in between; that
// is why SetUp allows three attempts, each with a new port.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

// Readiness probe: a connection succeeds once something listens on the loopback port, and it is
// dropped without a word of FTP.
bool Accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

// The alphabet is lower-case letters and digits, so the text can stand in the password part of an
// address without percent-encoding.
std::string RandomText(const char* prefix) {
    std::random_device rd;
    std::string out = prefix;
    for (int i = 0; i < 12; ++i) out.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36]);
    return out;
}

// pyftpdlib serving a temporary folder to one user, started with Debian's own Python.
class FtpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here still runs TearDown, which therefore has to cope with a token of 0, a pid
        // of -1 and an empty _dir.
        if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "Debian's python3 is not installed";
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/mr-ftp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
        fs::create_directory(_dir / "served");
        fs::create_directory(_dir / "data");
        Engine::Application::SetDataRoot((_dir / "data").string());
        _user = "tester";
        _password = RandomText("pw-");
        for (int attempt = 0; attempt < 3 && !_running; ++attempt) Start();
        ASSERT_TRUE(_running) << "pyftpdlib did not start";
        // The callback runs on whichever thread logs, hence the lock. Text and trace are joined so
        // that the password search covers both.
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string& trace, Engine::LogType) {
                std::lock_guard lock(_mutex);
                _lines.push_back(text + "\n" + trace);
            });
    }
    void TearDown() override {
        if (_token) Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        if (_pid > 0) {
            // The wait after the signal reaps the child and makes sure the server is gone before
            // its folder is deleted.
            kill(_pid, SIGTERM);
            int status = 0;
            waitpid(_pid, &status, 0);
        }
        Engine::Application::Reset();
        std::error_code ec;
        if (!_dir.empty()) fs::remove_all(_dir, ec);
    }

    // The path is appended as it stands, with no escaping, so tests can pass raw control
    // characters or their own percent codes.
    std::string Url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(_port) + "/" + path;
    }
    NetworkCredential Good() const { return {_user, _password}; }
    fs::path Served() const { return _dir / "served"; }
    std::vector<std::string> Lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

    std::string _user, _password;

private:
    // One attempt at starting the server: it ends with _running set, or with _pid back at -1 so
    // that TearDown signals nothing.
    void Start() {
        _port = FreePort();
        // -w grants the user write permission, which creating a folder requires.
        std::vector<std::string> args = {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1",
                                         "-p", std::to_string(_port), "-u", _user, "-P", _password,
                                         "-w", "-d", Served().string()};
        std::vector<char*> argv;
        // argv only points into args, so args must stay unchanged until posix_spawn returns; the
        // list has to end in a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            _pid = -1;
            return;
        }
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts(_port)) {
                _running = true;
                return;
            }
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) break;  // lost the port to someone else
            std::this_thread::sleep_for(20ms);
        }
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

    fs::path _dir;
    int _port = 0;
    pid_t _pid = -1;
    bool _running = false;
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

TEST_F(FtpServerTest, CreatesANewFolderAndIgnoresOneThatExists) {
    FileLog::TryFolder(Url("logs"), Good());
    EXPECT_TRUE(fs::is_directory(Served() / "logs"));
    // Covers a nested path with a trailing slash, inside the folder made by the call before.
    FileLog::TryFolder(Url("logs/2024-03-14/"), Good());
    EXPECT_TRUE(fs::is_directory(Served() / "logs" / "2024-03-14"));
    FileLog::TryFolder(Url("logs"), Good());  // 550: already there
    FileLog::TryFolder(Url("with space"), Good());
    EXPECT_TRUE(fs::is_directory(Served() / "with space"));
    FileLog::TryFolder(Url("%E6%97%A5%E5%BF%97"), Good());  // percent-encoded UTF-8
    EXPECT_TRUE(fs::is_directory(Served() / "日志"));
    // The streamed front() is evaluated only when the expectation fails, so an empty vector is not
    // read.
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

TEST_F(FtpServerTest, FailureIsLoggedWithoutThePassword) {
    const std::string inAddress = RandomText("addr-");
    struct Case {
        std::string url;
        NetworkCredential credential;
    };
    const Case cases[] = {
        {Url("denied"), {_user, "wrong-" + _password}},
        {"ftp://" + _user + ":" + inAddress + "@127.0.0.1:" + Url("denied2").substr(std::string("ftp://127.0.0.1:").size()),
         {_user, "wrong-" + _password}},
    };
    for (const auto& c : cases) FileLog::TryFolder(c.url, c.credential);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_NE(line.find("System.Net.WebException"), std::string::npos) << line;
        // 530 is the FTP reply for a failed login.
        EXPECT_NE(line.find("(530)"), std::string::npos) << line;
        EXPECT_EQ(line.find(_password), std::string::npos) << line;
        EXPECT_EQ(line.find(inAddress), std::string::npos) << line;
    }
    EXPECT_FALSE(fs::exists(Served() / "denied"));
    EXPECT_FALSE(fs::exists(Served() / "denied2"));
}

TEST_F(FtpServerTest, PathsWithLineBreaksAreRefusedBeforeAnythingIsSent) {
    // The bait: a DELE command smuggled in through a path would remove this file.
    std::ofstream(Served() / "x") << "keep me";
    // The NUL case gives its length of 8, since a plain literal would end at the NUL. The
    // percent-encoded forms show that the check must also hold for the decoded path.
    const std::string paths[] = {
        Url("a\r\nDELE x"), Url("a\nDELE x"), Url("a\rDELE x"), Url(std::string("a\0DELE x", 8)),
        Url("a%0D%0ADELE%20x"), Url("a%0aDELE%20x"), Url("a%00"),
    };
    for (const auto& path : paths) {
        EXPECT_THROW(FileLog::TryFolder(path, Good()), System::ArgumentException) << path;
    }
    EXPECT_TRUE(fs::exists(Served() / "x"));
    EXPECT_FALSE(fs::exists(Served() / "a"));
    EXPECT_TRUE(Lines().empty());
}

// Three kinds of refusal: another scheme, text that is no address, and an FTP address that names
// no folder.
TEST(FileLogTryFolder, OnlyFtpAddressesAreAccepted) {
    NetworkCredential credential{"u", "p"};
    EXPECT_THROW(FileLog::TryFolder("http://127.0.0.1:1/x", credential), System::NotSupportedException);
    EXPECT_THROW(FileLog::TryFolder("file:///tmp/x", credential), System::NotSupportedException);
    EXPECT_THROW(FileLog::TryFolder("not a url", credential), System::FormatException);
    EXPECT_THROW(FileLog::TryFolder("ftp://127.0.0.1:1/", credential), System::ArgumentException);
}

} // namespace
