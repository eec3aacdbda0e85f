/*
 * Serves the files under one root over HTTP from a background thread, with optional pacing and
 * faults set per path. Start registers the handlers, binds the port and launches the listener;
 * Stop ends it and joins the thread. A GET or HEAD is logged, checked for a fault, resolved to a
 * file inside the root and then answered from memory. The fault table and the log are shared
 * between the handlers and the owner's calls, so both are touched only under _mutex.
 */
#include "ContentServer.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <httplib.h>

namespace ContentServer {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened or read gives nullopt, which the handler turns into the same 404 as
// a missing one.
std::optional<std::string> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

} // namespace

Server::Server(fs::path root, std::uint64_t throttleBytesPerSecond)
    : _root(fs::weakly_canonical(root)), _throttle(throttleBytesPerSecond) {}

Server::~Server() { Stop(); }

// Rebuilds the path from its segments, then checks where it really leads. Empty segments are
// skipped, so "/a//b" becomes a/b, while "/" leaves nothing and is refused.
std::optional<fs::path> Server::Resolve(const std::string& requestPath) const {
    // httplib has decoded the path already; a decoded "%2e%2e" is caught here as "..".
    if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
    // A NUL would cut the name short in system calls, and a backslash separates folders on some
    // platforms.
    if (requestPath.find('\0') != std::string::npos || requestPath.find('\\') != std::string::npos) return std::nullopt;
    fs::path relative;
    std::size_t at = 1;
    while (at <= requestPath.size()) {
        std::size_t end = requestPath.find('/', at);
        if (end == std::string::npos) end = requestPath.size();
        std::string segment = requestPath.substr(at, end - at);
        if (segment == "." || segment == "..") return std::nullopt;
        if (!segment.empty()) relative /= segment;
        at = end + 1;
    }
    if (relative.empty()) return std::nullopt;
    std::error_code ec;
    // canonical fails for a path that does not exist, so a missing file ends here as well.
    fs::path real = fs::canonical(_root / relative, ec);
    if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
    // A link may point anywhere: what it resolves to must still be inside the root.
    auto [rootEnd, realIt] = std::mismatch(_root.begin(), _root.end(), real.begin(), real.end());
    if (rootEnd != _root.end()) return std::nullopt;
    return real;
}

// The path must equal the decoded request path, leading slash included. The fault applies to each
// later request until it is replaced or cleared.
void Server::SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(_mutex);
    _faults[path] = fault;
}

void Server::ClearFaults() {
    std::lock_guard lock(_mutex);
    _faults.clear();
}

std::vector<std::string> Server::RequestLog() const {
    std::lock_guard lock(_mutex);
    return _log;
}

// Returns a copy, so a handler can sleep through a delay without holding the lock.
std::optional<Fault> Server::FaultFor(const std::string& path) const {
    std::lock_guard lock(_mutex);
    auto it = _faults.find(path);
    if (it == _faults.end()) return std::nullopt;
    return it->second;
}

std::string Server::BaseUrl() const { return "http://" + _host + ":" + std::to_string(_port); }

int Server::Start(const std::string& host, int port) {
    _server = std::make_unique<httplib::Server>();
    auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(_mutex);
            _log.push_back(request.method + " " + request.path);
        }
        // The delay comes first and combines with the other faults. After it, drop wins over
        // status, and status wins over cutAfter and corrupt.
        auto fault = FaultFor(request.path);
        if (fault && fault->delaySeconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(fault->delaySeconds));
        if (fault && fault->drop) {
            // An answer the client cannot read: the connection closes with nothing sent.
            response.set_content_provider(
                1, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (fault && fault->status != 0) {
            response.status = fault->status;
            return;
        }
        auto path = Resolve(request.path);
        auto bytes = path ? ReadAll(*path) : std::nullopt;
        if (!bytes) {
            response.status = 404;
            return;
        }
        // The length stays the same, so a client notices only by checking the content. In a
        // 10-byte file the byte at index 5 changes.
        if (fault && fault->corrupt && !bytes->empty()) (*bytes)[bytes->size() / 2] ^= 0x5a;
        // The provider below runs after this handler has returned; its copy of the shared pointer
        // keeps the bytes alive.
        auto body = std::make_shared<std::string>(std::move(*bytes));
        const std::size_t total = body->size();
        const std::size_t cut = fault && fault->cutAfter >= 0 ? static_cast<std::size_t>(fault->cutAfter) : total;
        const std::uint64_t throttle = _throttle;
        if (request.method == "HEAD") {
            response.set_header("Content-Length", std::to_string(total));
            return;
        }
        // The full length is announced even when cut is smaller, so the client can tell that the
        // body ended early.
        response.set_content_provider(
            total, "application/octet-stream",
            [body, cut, throttle, start = std::chrono::steady_clock::now()](std::size_t offset, std::size_t length,
                                                                             httplib::DataSink& sink) {
                // Returning false makes httplib give up the connection. Past this test, cut -
                // offset is above zero.
                if (offset >= cut) return false;
                std::size_t chunk = std::min<std::size_t>({length, cut - offset, 64 * 1024});
                if (throttle > 0) {
                    // A paced chunk is at most a twentieth of a second's worth, and at least one
                    // byte so that slow rates still advance. At 100000 bytes per second that is
                    // 5000 bytes, the first due 0.05 seconds after the start. Due times count from
                    // the start, so late wake-ups do not add up.
                    chunk = std::min<std::size_t>(chunk, std::max<std::uint64_t>(throttle / 20, 1));
                    auto due = start + std::chrono::duration<double>(static_cast<double>(offset + chunk) /
                                                                     static_cast<double>(throttle));
                    std::this_thread::sleep_until(due);
                }
                return sink.write(body->data() + offset, chunk);
            });
    };
    auto refuse = [this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(_mutex);
            _log.push_back(request.method + " " + request.path);
        }
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
    };
    _server->Get(".*", serve);
    _server->Post(".*", refuse);
    _server->Put(".*", refuse);
    _server->Delete(".*", refuse);
    _server->Patch(".*", refuse);
    _server->Options(".*", refuse);
    _host = host;
    // Binding happens on the caller's thread, so the real port is known and a failure can be
    // thrown before a thread exists.
    _port = port == 0 ? _server->bind_to_any_port(host) : (_server->bind_to_port(host, port) ? port : -1);
    if (_port <= 0) throw std::runtime_error("cannot bind " + host + ":" + std::to_string(port));
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // A stop before the loop runs would be lost and the loop would never end: wait for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return _port;
}

// The thread runs inside _server, so it must be joined before the object is destroyed. A second
// call finds nothing to stop, which lets the destructor call this again.
void Server::Stop() {
    if (_server) _server->stop();
    if (_thread.joinable()) _thread.join();
    _server.reset();
}

} // namespace ContentServer
