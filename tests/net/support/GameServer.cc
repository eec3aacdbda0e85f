/*
 * Runs a WebSocket server on one io_context thread, which test threads steer and observe from
 * outside. Accept spawns one Serve coroutine per connection; Serve does the TLS handshake if there
 * is one, reads and records the HTTP upgrade, applies the upgrade mode and delay, and passes the
 * stream to a SessionImpl. That session's ReadLoop records each message and runs the script or
 * echoes, while its replies go through a queue that one Drain coroutine writes out. Settings and
 * records are shared under Impl's mutex, and new records are announced on the condition variable
 * that WaitFor sleeps on.
 */
#include "GameServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

namespace NetTest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {
// Awaited operations return their error code as the first tuple element instead of throwing, so a
// peer that hangs up ends a coroutine through an ordinary branch.
constexpr auto tuple_awaitable = asio::as_tuple(use_awaitable);
}

struct GameServer::Impl {
    asio::io_context ioc;
    // Keeps ioc.run() from returning at moments when no operation is pending.
    asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
    ServerOptions options;
    std::unique_ptr<asio::ssl::context> ssl;
    tcp::acceptor acceptor{ioc};
    // A timer set never to expire, used as a gate: ReadLoop waits on it while paused is set, and
    // ResumeReading cancels the wait.
    asio::steady_timer gate{ioc};
    bool paused = false;  // server thread only

    // Guards the fields from mode to nextId. options and ssl need no lock, since they are set
    // before the thread starts and only read afterwards.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    UpgradeMode mode = UpgradeMode::Accept;
    std::chrono::milliseconds upgradeDelay{0};
    Script script;
    std::vector<Received> messages;
    std::vector<std::map<std::string, std::string>> upgrades;
    // Sessions stay here after their connection ends and are released only by the server's
    // destructor.
    std::vector<std::shared_ptr<Session>> sessions;
    std::size_t sessionEnds = 0;
    int nextId = 0;

    std::thread thread;

    template <class Pred>
    bool WaitFor(std::chrono::milliseconds deadline, Pred pred) const {
        // The predicate runs with the mutex held, so it may read the guarded fields directly. The
        // result is its last value: true at once if it already holds, false if it still fails at
        // the deadline.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, pred);
    }

    awaitable<void> Accept();
    template <class Stream>
    awaitable<void> Serve(Stream stream);
};

namespace {

template <class WS>
class SessionImpl final : public Session, public std::enable_shared_from_this<SessionImpl<WS>> {
public:
    using Op = std::function<awaitable<void>(WS&)>;

    // The session refers to Impl without owning it, so its methods may be called only while the
    // GameServer is alive.
    SessionImpl(GameServer::Impl& server, WS ws, int id) : _server(server), ws(std::move(ws)), _id(id) {}

    void SendBinary(Bytes data) override {
        Enqueue([data = std::move(data)](WS& ws) -> awaitable<void> {
            // The message type is a setting of the stream that outlives one write, so each send
            // sets it again; a text message may have gone out just before.
            ws.binary(true);
            co_await ws.async_write(asio::buffer(data), tuple_awaitable);
        });
    }
    void SendText(std::string text) override {
        Enqueue([text = std::move(text)](WS& ws) -> awaitable<void> {
            ws.text(true);
            co_await ws.async_write(asio::buffer(text), tuple_awaitable);
        });
    }
    void SendFragmented(Bytes data, std::size_t chunk) override {
        Enqueue([data = std::move(data), chunk](WS& ws) -> awaitable<void> {
            ws.binary(true);
            // Without this Beast may split the writes into frames of its own size. With 8 bytes
            // and a chunk of 3 the loop writes frames of 3, 3 and 2 bytes, the last with fin set.
            // Empty data still sends one empty final frame, because the body runs before the test.
            // chunk must be at least 1, or `at` would not advance.
            ws.auto_fragment(false);
            std::size_t at = 0;
            do {
                std::size_t n = std::min(chunk, data.size() - at);
                bool fin = at + n == data.size();
                auto [ec, w] = co_await ws.async_write_some(fin, asio::buffer(data.data() + at, n), tuple_awaitable);
                if (ec) break;
                at += n;
            } while (at < data.size());
        });
    }
    void SendRaw(Bytes data) override {
        Enqueue([data = std::move(data)](WS& ws) -> awaitable<void> {
            // next_layer is the stream under the WebSocket, so on a wss connection these bytes are
            // still encrypted by TLS. Going through the queue keeps them from landing in the
            // middle of another queued send.
            co_await asio::async_write(ws.next_layer(), asio::buffer(data), tuple_awaitable);
        });
    }
    void Close(int code) override {
        Enqueue([code](WS& ws) -> awaitable<void> {
            // Queued like the sends, so messages sent earlier are written before the close frame.
            co_await ws.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)), tuple_awaitable);
        });
    }
    int Id() const override { return _id; }

    awaitable<void> ReadLoop() {
        auto self = this->shared_from_this();
        for (;;) {
            // The flag is looked at only between messages: a read already waiting when
            // PauseReading is called still completes, and its message is recorded.
            if (_server.paused) {
                _server.gate.expires_at(asio::steady_timer::time_point::max());
                co_await _server.gate.async_wait(tuple_awaitable);
                continue;
            }
            beast::flat_buffer buffer;
            auto [ec, n] = co_await ws.async_read(buffer, tuple_awaitable);
            // A normal close arrives as an error code too, so this is the way out of the loop for
            // both closed and broken connections.
            if (ec) break;
            Received r;
            auto data = buffer.cdata();
            r.data.assign(static_cast<const std::uint8_t*>(data.data()),
                          static_cast<const std::uint8_t*>(data.data()) + data.size());
            r.text = ws.got_text();
            r.connection = _id;
            GameServer::Script script;
            {
                // The script is copied out so that it runs without the mutex; it can then call
                // Messages or SetScript without locking the mutex twice. The message is recorded
                // first, so WaitForMessages may return before the reply has been sent.
                std::lock_guard lock(_server.mutex);
                _server.messages.push_back(r);
                script = _server.script;
            }
            _server.changed.notify_all();
            if (script)
                script(*this, r);
            else if (r.text)
                SendText(std::string(r.data.begin(), r.data.end()));
            else
                SendBinary(r.data);
        }
        {
            std::lock_guard lock(_server.mutex);
            ++_server.sessionEnds;
        }
        _server.changed.notify_all();
    }

    WS& Stream() { return ws; }

private:
    // Hands the operation to the server's thread, the only one that touches _ops and _draining, so
    // neither needs a lock. One Drain at a time also means that two queued writes never overlap,
    // which Beast does not allow on one stream.
    void Enqueue(Op op) {
        auto self = this->shared_from_this();
        asio::post(_server.ioc, [self, op = std::move(op)]() mutable {
            self->_ops.push_back(std::move(op));
            if (!self->_draining) {
                self->_draining = true;
                asio::co_spawn(self->_server.ioc, self->Drain(), asio::detached);
            }
        });
    }
    awaitable<void> Drain() {
        auto self = this->shared_from_this();
        while (!_ops.empty()) {
            // The lambda's captures live in this function object and not in the coroutine it
            // starts, so op must stay alive here until the await is over.
            auto op = std::move(_ops.front());
            _ops.pop_front();
            co_await op(ws);
        }
        // Nothing suspends between the empty check and this line, so an operation queued later
        // finds the flag cleared and starts a new Drain.
        _draining = false;
    }

    GameServer::Impl& _server;
    WS ws;
    int _id;
    std::deque<Op> _ops;
    bool _draining = false;
};

} // namespace

awaitable<void> GameServer::Impl::Accept() {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(tuple_awaitable);
        if (ec) co_return;
        // Sends small frames at once instead of letting TCP hold them back to merge them.
        socket.set_option(tcp::no_delay(true), ec);
        if (options.tls) {
            beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *ssl);
            asio::co_spawn(ioc, Serve(std::move(stream)), asio::detached);
        } else {
            asio::co_spawn(ioc, Serve(beast::tcp_stream(std::move(socket))), asio::detached);
        }
    }
}

// The stream is taken by value so that the coroutine's frame owns it; Accept moves on to the next
// connection while this one is suspended.
template <class Stream>
awaitable<void> GameServer::Impl::Serve(Stream stream) {
    // Resolved at compile time, because a plain tcp_stream has no async_handshake to compile.
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, tuple_awaitable);
        if (ec) co_return;
    }
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    {
        auto [ec, n] = co_await http::async_read(stream, buffer, request, tuple_awaitable);
        if (ec) co_return;
    }
    UpgradeMode upgradeMode;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex);
        std::map<std::string, std::string> headers;
        // Names keep the spelling the client sent, so lookups in the map are case-sensitive. If a
        // field is repeated, the last value wins.
        for (const auto& field : request) headers[std::string(field.name_string())] = std::string(field.value());
        // Recorded before the mode is applied, so refused and unanswered upgrades count for
        // WaitForUpgrades as well. The mode and delay copied here hold for this connection even if
        // a test changes them later.
        upgrades.push_back(std::move(headers));
        upgradeMode = mode;
        delay = upgradeDelay;
    }
    changed.notify_all();
    if (upgradeMode == UpgradeMode::Refuse403) {
        http::response<http::string_body> response{http::status::forbidden, request.version()};
        response.set(http::field::content_type, "text/plain");
        response.body() = "forbidden";
        // Fills in Content-Length from the body, so the client knows where the response ends.
        response.prepare_payload();
        co_await http::async_write(stream, response, tuple_awaitable);
        beast::error_code ec;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
        co_return;
    }
    if (upgradeMode == UpgradeMode::NeverAnswer) {
        // Suspending here keeps the stream open, so the client meets silence rather than a closed
        // connection.
        asio::steady_timer hold(ioc, asio::steady_timer::time_point::max());
        co_await hold.async_wait(tuple_awaitable);
        co_return;
    }
    if (delay.count() > 0) {
        asio::steady_timer wait(ioc, delay);
        co_await wait.async_wait(tuple_awaitable);
    }
    using WS = websocket::stream<Stream>;
    int id;
    {
        std::lock_guard lock(mutex);
        // Numbers start at 1 and are taken before the WebSocket handshake, so a handshake that
        // fails leaves a gap.
        id = ++nextId;
    }
    auto session = std::make_shared<SessionImpl<WS>>(*this, WS(std::move(stream)), id);
    // Raises Beast's limit on one incoming message to 256 * 1,048,576 = 268,435,456 bytes, so
    // large test messages are not refused.
    session->Stream().read_message_max(256u << 20);
    {
        // The upgrade request has already been read off the stream, so it is passed in rather than
        // awaited again.
        auto [ec] = co_await session->Stream().async_accept(request, tuple_awaitable);
        if (ec) co_return;
    }
    {
        std::lock_guard lock(mutex);
        // Published only after the handshake, so a session obtained from LastSession can send
        // right away.
        sessions.push_back(session);
    }
    changed.notify_all();
    co_await session->ReadLoop();
}

// Everything is set up on the caller's thread, and the server thread starts last. A certificate
// that cannot be loaded or a failed bind therefore throws here, before there is a thread to join.
GameServer::GameServer(ServerOptions options) : _impl(std::make_unique<Impl>()) {
    auto& impl = *_impl;
    impl.options = std::move(options);
    if (impl.options.tls) {
        impl.ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl.ssl->use_certificate_chain_file(impl.options.certFile);
        impl.ssl->use_private_key_file(impl.options.keyFile, asio::ssl::context::pem);
    }
    // Port 0 lets the system choose a free port, which is read back after the bind.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl.acceptor.open(endpoint.protocol());
    impl.acceptor.set_option(asio::socket_base::reuse_address(true));
    // Set on the listening socket before listen, because accepted sockets inherit the size from
    // it.
    if (impl.options.receiveBufferBytes > 0)
        impl.acceptor.set_option(asio::socket_base::receive_buffer_size(impl.options.receiveBufferBytes));
    impl.acceptor.bind(endpoint);
    impl.acceptor.listen();
    _port = impl.acceptor.local_endpoint().port();
    asio::co_spawn(impl.ioc, impl.Accept(), asio::detached);
    impl.thread = std::thread([&impl] { impl.ioc.run(); });
}

GameServer::~GameServer() {
    // stop makes run return without finishing pending operations, and after the join no handler
    // can be running. The sessions are then released while ioc, which their streams belong to,
    // still exists.
    _impl->ioc.stop();
    _impl->thread.join();
    {
        std::lock_guard lock(_impl->mutex);
        _impl->sessions.clear();
        _impl->script = nullptr;
    }
}

std::string GameServer::Url() const {
    return std::string(_impl->options.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(_port);
}

void GameServer::SetUpgradeMode(UpgradeMode mode) {
    std::lock_guard lock(_impl->mutex);
    _impl->mode = mode;
}

void GameServer::SetUpgradeDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(_impl->mutex);
    _impl->upgradeDelay = delay;
}

void GameServer::SetScript(Script script) {
    std::lock_guard lock(_impl->mutex);
    _impl->script = std::move(script);
}

// Returns only once the server's thread has set the flag, which also keeps `done` alive for the
// handler. It must not be called from a script: that thread would wait for itself.
void GameServer::PauseReading() {
    std::promise<void> done;
    asio::post(_impl->ioc, [this, &done] {
        _impl->paused = true;
        done.set_value();
    });
    done.get_future().wait();
}

// Does not wait. Posted work runs in order, so this takes effect after an earlier PauseReading.
void GameServer::ResumeReading() {
    asio::post(_impl->ioc, [this] {
        _impl->paused = false;
        _impl->gate.cancel();
    });
}

std::vector<Received> GameServer::Messages() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->messages;
}

std::vector<std::map<std::string, std::string>> GameServer::UpgradeHeaders() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->upgrades;
}

// The session may already have ended, since ended ones stay in the list.
std::shared_ptr<Session> GameServer::LastSession() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->sessions.empty() ? nullptr : _impl->sessions.back();
}

// The counts run from the server's start, not from this call: to wait for a second message, pass
// 2.
bool GameServer::WaitForMessages(std::size_t count, std::chrono::milliseconds deadline) const {
    return _impl->WaitFor(deadline, [&] { return _impl->messages.size() >= count; });
}
bool GameServer::WaitForUpgrades(std::size_t count, std::chrono::milliseconds deadline) const {
    return _impl->WaitFor(deadline, [&] { return _impl->upgrades.size() >= count; });
}
bool GameServer::WaitForSessions(std::size_t count, std::chrono::milliseconds deadline) const {
    return _impl->WaitFor(deadline, [&] { return _impl->sessions.size() >= count; });
}
bool GameServer::WaitForSessionEnds(std::size_t count, std::chrono::milliseconds deadline) const {
    return _impl->WaitFor(deadline, [&] { return _impl->sessionEnds >= count; });
}

TestCertificate MakeSelfSignedCertificate(const std::string& directory, const std::string& commonName,
                                          const std::vector<std::string>& dnsNames) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("key generation failed");
    X509* cert = X509_new();
    // The result is at least 1, so the serial number is never zero.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::rand() & 0x7fffffff) + 1);
    // Valid from an hour ago, which tolerates small clock differences, until 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    std::string san = "IP:127.0.0.1";
    for (const auto& dns : dnsNames) san += ",DNS:" + dns;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // CA:TRUE and keyCertSign let a client load this same certificate as its trusted root.
    for (auto [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, san},
                              {NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        // The certificate stores its own copy, so the extension is freed here.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field set above.
    X509_sign(cert, key, EVP_sha256());
    TestCertificate out{directory + "/cert.pem", directory + "/key.pem"};
    FILE* f = std::fopen(out.certFile.c_str(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(out.keyFile.c_str(), "wb");
    // No cipher or passphrase is given, so the key is written unencrypted and the server can load
    // it without a prompt.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

std::string MakeTempDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mr-net-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

} // namespace NetTest
