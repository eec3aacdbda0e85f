#pragma once
// A loopback game server for the connection's tests and benchmarks: Beast on its own thread,
// 127.0.0.1 on a free port. It records each upgrade's headers and every message, and answers
// by script. Every wait takes a deadline.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NetTest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct Received {
    Bytes data;
    bool text = false;
    int connection = 0;
};

enum class UpgradeMode { Accept, Refuse403, NeverAnswer };

class GameServer;

// What a script may do on one connection. Any thread may call; the work runs in order on the
// server's thread.
class Session {
public:
    virtual ~Session() = default;
    virtual void SendBinary(Bytes data) = 0;
    virtual void SendText(std::string text) = 0;
    // One message in frames of `chunk` bytes.
    virtual void SendFragmented(Bytes data, std::size_t chunk) = 0;
    // Bytes straight onto the connection, outside any WebSocket framing.
    virtual void SendRaw(Bytes data) = 0;
    virtual void Close(int code) = 0;
    virtual int Id() const = 0;
};

struct ServerOptions {
    bool tls = false;
    std::string certFile, keyFile;  // PEM, for tls
    int receiveBufferBytes = 0;     // SO_RCVBUF of accepted connections; 0 keeps the default
};

class GameServer {
public:
    using Script = std::function<void(Session&, const Received&)>;

    explicit GameServer(ServerOptions options = {});
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    unsigned short Port() const { return _port; }
    std::string Url() const;  // ws://127.0.0.1:P (wss for tls)

    void SetUpgradeMode(UpgradeMode mode);
    // Accept mode answers each upgrade only after this long.
    void SetUpgradeDelay(std::chrono::milliseconds delay);
    // Runs on the server's thread for every message; the default echoes it back.
    void SetScript(Script script);
    // Stops (and resumes) reading from connections, so that a client's writes back up.
    void PauseReading();
    void ResumeReading();

    std::vector<Received> Messages() const;
    std::vector<std::map<std::string, std::string>> UpgradeHeaders() const;
    // The latest accepted WebSocket connection, or null.
    std::shared_ptr<Session> LastSession() const;

    bool WaitForMessages(std::size_t count, std::chrono::milliseconds deadline = 5000ms) const;
    bool WaitForUpgrades(std::size_t count, std::chrono::milliseconds deadline = 5000ms) const;
    bool WaitForSessions(std::size_t count, std::chrono::milliseconds deadline = 5000ms) const;
    // Connections that ended (after a WebSocket session began).
    bool WaitForSessionEnds(std::size_t count, std::chrono::milliseconds deadline = 5000ms) const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
    unsigned short _port = 0;
};

// A self-signed certificate and its key, written as PEM files into `directory`: subject CN
// `commonName`, subject-alternative names `dnsNames` and IP 127.0.0.1.
struct TestCertificate {
    std::string certFile, keyFile;
};
TestCertificate MakeSelfSignedCertificate(const std::string& directory, const std::string& commonName,
                                          const std::vector<std::string>& dnsNames);

// A fresh directory under the system's temporary directory.
std::string MakeTempDirectory();

} // namespace NetTest
