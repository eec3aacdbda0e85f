#pragma once
// The development content server: plain static files under one root over HTTP, as any
// static server or CDN would serve the remote content tree. GET and HEAD only (405 for the
// other methods), 404 for anything missing, for folders (no listings) and for any path that
// would leave the root ("..", encoded dots, links pointing out). An optional throttle paces
// every body to a number of bytes per second.
//
// Tests run it in-process and give it faults per path (a status, a delay, a body cut short
// or corrupted, a dropped connection); every request is logged as "METHOD /path".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib { class Server; }

namespace ContentServer {

struct Fault {
    int status = 0;              // answer this status with an empty body instead of the file
    double delaySeconds = 0;     // wait this long before answering
    std::int64_t cutAfter = -1;  // send only this many bytes of the body, then drop the connection
    bool corrupt = false;        // flip one byte in the middle of the body
    bool drop = false;           // drop the connection without answering
};

class Server {
public:
    Server(std::filesystem::path root, std::uint64_t throttleBytesPerSecond = 0);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds (port 0: a free one) and serves on a thread of its own; the port bound.
    // std::runtime_error when it cannot bind.
    int Start(const std::string& host = "127.0.0.1", int port = 0);
    void Stop();
    int port() const noexcept { return _port; }
    std::string BaseUrl() const;

    void SetFault(const std::string& path, Fault fault);
    void ClearFaults();
    std::vector<std::string> RequestLog() const;

    // The file a request path names inside the root, or nullopt when it names none.
    std::optional<std::filesystem::path> Resolve(const std::string& requestPath) const;

private:
    std::optional<Fault> FaultFor(const std::string& path) const;

    std::filesystem::path _root;
    std::uint64_t _throttle;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    std::string _host;
    int _port = 0;
    mutable std::mutex _mutex;
    std::map<std::string, Fault> _faults;
    std::vector<std::string> _log;
};

} // namespace ContentServer
