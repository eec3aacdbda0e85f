#pragma once
// Loopback HTTP and HTTPS servers for the web-request tests, a throw-away CA with a
// localhost certificate made on first use (in a temporary folder, never in the tree), and a
// helper that runs player frames until a task ends or a deadline passes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/Player.h"
#include "engine/WebRequest.h"
#include "runtime/Task.h"

namespace WebTestSupport {

namespace fs = std::filesystem;

// ca.pem signs server.pem (DNS:localhost only, so 127.0.0.1 is a wrong host name).
struct TestCa {
    fs::path dir;
    std::string caFile, certFile, keyFile;

    static const TestCa& Get() {
        static TestCa ca = Make();
        return ca;
    }

    TestCa() = default;
    TestCa(TestCa&& other) noexcept
        : dir(std::move(other.dir)), caFile(std::move(other.caFile)), certFile(std::move(other.certFile)),
          keyFile(std::move(other.keyFile)) {
        other.dir.clear();
    }
    TestCa& operator=(TestCa&&) = delete;
    // The keys are made per run; leave nothing behind in /tmp.
    ~TestCa() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

private:
    static TestCa Make() {
        char pattern[] = "/tmp/mr-webtest-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        TestCa ca;
        ca.dir = pattern;
        const std::string d = ca.dir.string();
        std::ofstream(ca.dir / "san.cnf") << "subjectAltName=DNS:localhost\n"
                                             "basicConstraints=CA:FALSE\n";
        const std::string script =
            "cd '" + d + "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
            "-subj '/CN=ModuleRuntime Test CA' >/dev/null 2>&1 && "
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
            "-subj '/CN=localhost' >/dev/null 2>&1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
            "-days 2 -extfile san.cnf >/dev/null 2>&1";
        if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make the test CA");
        ca.caFile = (ca.dir / "ca.pem").string();
        ca.certFile = (ca.dir / "server.pem").string();
        ca.keyFile = (ca.dir / "server.key").string();
        return ca;
    }
};

// A server on a free 127.0.0.1 port, listening on its own thread until destroyed. Register
// the handlers on server() before Start().
class LoopbackServer {
public:
    explicit LoopbackServer(bool tls = false) : _tls(tls) {
        if (tls) {
            const auto& ca = TestCa::Get();
            _server = std::make_unique<httplib::SSLServer>(ca.certFile.c_str(), ca.keyFile.c_str());
        } else {
            _server = std::make_unique<httplib::Server>();
        }
    }
    ~LoopbackServer() { Stop(); }

    httplib::Server& server() { return *_server; }

    void Start() {
        _port = _server->bind_to_any_port("127.0.0.1");
        if (_port <= 0) throw std::runtime_error("no free port");
        _thread = std::thread([this] { _server->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!_server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Drops the client's kept-alive connections first, so that the server's workers end now.
    void Stop() {
        if (_thread.joinable()) {
            Engine::WebRequest::ResetForTests();
            _server->stop();
            _thread.join();
        }
    }

    int port() const { return _port; }
    // "http://127.0.0.1:port" (or https with host "localhost" for TLS).
    std::string Url(const std::string& path, const char* host = nullptr) const {
        std::string h = host ? host : (_tls ? "localhost" : "127.0.0.1");
        return std::string(_tls ? "https://" : "http://") + h + ":" + std::to_string(_port) + path;
    }

private:
    bool _tls;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
};

// Runs player frames until the task ends; fails the test (and returns false) at the deadline.
template <class T>
bool RunUntilDone(const System::Threading::Tasks::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!task.IsCompleted()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the task did not end before the deadline";
            return false;
        }
        Engine::Player::Step();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace WebTestSupport
