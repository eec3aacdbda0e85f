/*
 * Runs a WebSocket client whose network work happens on one thread of its own, inside an
 * io_context. Connect builds the stream, starts that thread and spawns the handshake; Listen then
 * spawns the read loop, which queues messages until DispatchMessageQueue raises them on its
 * caller's thread. A sender blocks until the I/O thread has written its message, unless another
 * send is under way, in which case the message is queued. Stream state is reached by posting to
 * the io_context rather than by locking, and connection events and task results travel back
 * through the player loop.
 */
#include "net/WebSocket/WebSocket.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <future>

#include "runtime/PlayerLoop.h"

namespace WebSocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using System::Threading::Tasks::PlayerLoop;
using System::Threading::Tasks::TaskCompletionSource;

namespace {

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

constexpr const char* ConnectFailure = "Unable to connect to the remote server";

// The path is shared by all sockets in the process, hence a lock of its own. Function-local
// statics exist at first use, whatever the order of static initialisation.
std::mutex& CaMutex() {
    static std::mutex m;
    return m;
}
std::string& CaFile() {
    static std::string path;
    return path;
}

bool IsIpLiteral(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

} // namespace

// The outcome of one write, handed from the I/O thread to the blocked sender. An atomic
// wait spins briefly before sleeping: a loopback write ends within microseconds.
struct WebSocket::WriteResult {
    std::atomic<int> state{0};
    std::string error;
    void Set(std::string text) {
        // The text is written before the release store and read after the acquire wait, so the
        // plain string needs no lock.
        error = std::move(text);
        state.store(1, std::memory_order_release);
        state.notify_one();
    }
    std::string Wait() {
        state.wait(0, std::memory_order_acquire);
        // An empty text means success. It is moved out, so a result can be waited for once.
        return std::move(error);
    }
};

// What the I/O thread works on for one connection; the scheme decides whether plain or tls is
// filled. The order of the members matters: they are destroyed in reverse, so the streams and the
// resolver go before the context and io_context they refer to.
struct WebSocket::Transport {
    asio::io_context ioc;
    // Keeps run() from returning while nothing is pending, for instance between the end of Connect
    // and the call to Listen. StopIo resets it so that the thread can end.
    asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
    std::unique_ptr<asio::ssl::context> ssl;
    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<TlsStream> tls;
    std::unique_ptr<tcp::resolver> resolver;
    // I/O thread only.
    bool canceled = false;
    bool writing = false;
    bool closing = false;
    bool closed = false;
    // The close code put off until the current write ends; 0 means that none is waiting.
    int pendingClose = 0;
    int active = 0;         // coroutines running on the streams
    bool stopping = false;  // the client is going away
    std::vector<TaskCompletionSource<void>> closeWaiters;

    // Once nothing runs on them, the streams go: with them go Beast's timeout timers, which
    // would otherwise hold the I/O thread for their full length.
    void DropStreamsWhenIdle() {
        if (!stopping || active != 0) return;
        plain.reset();
        tls.reset();
        resolver.reset();
    }

    // Calls f with the stream that exists and does nothing once the streams are dropped, so a
    // caller that needs an answer must cover that case itself. f has to be generic because the two
    // streams differ in type.
    template <class F>
    void With(F&& f) {
        if (tls)
            f(*tls);
        else if (plain)
            f(*plain);
    }
    // Cuts the TCP connection without a closing handshake. Pending operations then end with an
    // error, which is how their coroutines come to unwind.
    void Abort() {
        if (resolver) resolver->cancel();
        With([](auto& ws) {
            beast::error_code ec;
            beast::get_lowest_layer(ws).socket().close(ec);
        });
    }
};

struct WebSocket::Io {
    // Counts a coroutine working on the streams for the length of its frame.
    struct Active {
        Transport& tr;
        explicit Active(Transport& t) : tr(t) { ++tr.active; }
        ~Active() {
            --tr.active;
            // Posted instead of called: this destructor runs while the coroutine is still
            // unwinding out of a stream operation, so the stream must outlast it. The posted
            // handler tests the count again.
            if (tr.stopping && tr.active == 0) asio::post(tr.ioc, [t = &tr] { t->DropStreamsWhenIdle(); });
        }
    };

    // Goes through name lookup, TCP, TLS for the TLS stream, and the WebSocket handshake; the
    // first failure is kept as text and skips the later steps. as_tuple delivers errors as values,
    // so a failed step does not throw. Each outcome ends in one post to the main thread, which
    // completes tcs.
    template <class S>
    static asio::awaitable<void> Connect(WebSocket& self, S& ws, TaskCompletionSource<void> tcs) {
        auto& tr = *self._transport;
        Active active(tr);
        std::string failure;
        bool tcpFailure = false;
        {
            auto [ec, results] =
                co_await tr.resolver->async_resolve(self._host, self._port, asio::as_tuple(asio::use_awaitable));
            // CancelConnection can run on this thread while the coroutine is suspended. If the
            // operation had already succeeded by then, the cancel shows in the flag alone and not
            // in ec.
            if (ec || tr.canceled) {
                failure = ConnectFailure;
                tcpFailure = true;
            } else {
                // One limit of 30 seconds, counted from here, covers the TCP connect over all
                // resolved endpoints and the TLS handshake together. The name lookup before it is
                // not included.
                beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
                auto [cec, endpoint] =
                    co_await beast::get_lowest_layer(ws).async_connect(results, asio::as_tuple(asio::use_awaitable));
                if (cec || tr.canceled) {
                    failure = ConnectFailure;
                    tcpFailure = true;
                } else {
                    // Game traffic is small request and reply frames: no Nagle delay.
                    beast::error_code ignored;
                    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
                }
            }
        }
        if (failure.empty()) {
            // The plain stream's next layer has no handshake, so this branch must not even be
            // compiled for it.
            if constexpr (std::is_same_v<S, TlsStream>) {
                auto [ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                                                     asio::as_tuple(asio::use_awaitable));
                if (ec) failure = "TLS handshake failed: " + ec.message();
            }
        }
        if (failure.empty()) {
            // The 30-second limit must be lifted before the WebSocket layer's own timeouts take
            // over; left in place, it would also cut a connection that is already open.
            beast::get_lowest_layer(ws).expires_never();
            ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
            // A longer incoming message ends the read with message_too_big, which Read reports as
            // TooBig.
            ws.read_message_max(MaxMessageSize);
            // The headers are copied into the decorator. req.set replaces a field of the same name
            // instead of adding a second one.
            ws.set_option(websocket::stream_base::decorator([headers = self._headers](websocket::request_type& req) {
                for (const auto& [name, value] : headers) req.set(name, value);
            }));
            // ParseUrl strips the brackets from an IPv6 host, and they must come back here, or the
            // host's colons would run into the one before the port. The port is sent even when it
            // is the default: host "h" under wss gives "h:443".
            std::string host = self._host.find(':') != std::string::npos ? "[" + self._host + "]" : self._host;
            auto [ec] = co_await ws.async_handshake(host + ":" + self._port, self._target,
                                                    asio::as_tuple(asio::use_awaitable));
            if (ec) failure = ec == beast::error::timeout ? "The operation has timed out." : ec.message();
        }
        // Tested before failure, because the abort made by a cancel also shows up as an error. The
        // task has to end as cancelled, without OnError or OnClose.
        if (tr.canceled) {
            // Cancelled while connecting: a connection that came up late is closed at once.
            tr.Abort();
            self._state = WebSocketState::Closed;
            self.PostToMain([tcs](WebSocket&) mutable { tcs.TrySetCanceled(); });
            co_return;
        }
        if (!failure.empty()) {
            tr.Abort();
            self._state = WebSocketState::Closed;
            // Failures up to the TCP connect count as ConnectServerError; a failed TLS or
            // WebSocket handshake counts as Abnormal.
            auto code = tcpFailure ? WebSocketCloseCode::ConnectServerError : WebSocketCloseCode::Abnormal;
            // The events are raised before the task fails, so listeners have run by the time the
            // awaiting code goes on.
            self.PostToMain([tcs, failure, code](WebSocket& s) mutable {
                s.RaiseError(failure);
                s.OnClose.Raise(code);
                tcs.TrySetException(System::Exception(failure));
            });
            co_return;
        }
        // The state turns Open on the I/O thread, before OnOpen is raised on the main thread, so
        // another thread may send in between.
        self._state = WebSocketState::Open;
        self.PostToMain([tcs](WebSocket& s) mutable {
            s.OnOpen.Raise();
            tcs.TrySetResult();
        });
    }

    // Reads until the connection ends and then raises OnClose with a code derived from how it
    // ended. For a connection that was open, this loop is the source of OnClose, so without Listen
    // that event does not come.
    template <class S>
    static asio::awaitable<void> Read(WebSocket& self, S& ws) {
        auto& tr = *self._transport;
        Active active(tr);
        auto code = WebSocketCloseCode::Abnormal;
        beast::flat_buffer buffer;
        while (ws.is_open()) {
            auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            if (!ec) {
                auto data = buffer.cdata();
                Bytes message(static_cast<const std::uint8_t*>(data.data()),
                              static_cast<const std::uint8_t*>(data.data()) + data.size());
                // A finished read has put one whole message in the buffer. Without emptying it,
                // the next message would be appended to this one.
                buffer.consume(buffer.size());
                // The lock ends with this pass of the loop, so it is not held across the next
                // wait.
                std::lock_guard lock(self.IncomingMessageLock);
                self.m_MessageList.push_back(std::move(message));
                continue;
            }
            // The peer closed. A close frame without a status gives NoStatus, 1001 keeps its
            // value, and an application code such as 4000 becomes Undefined.
            if (ec == websocket::error::closed) {
                int status = ws.reason().code;
                code = status == 0 ? WebSocketCloseCode::NoStatus : WebSocketHelpers::ParseCloseCodeEnum(status);
            } else if (tr.closing) {
                // Our own close: the read ends when the handshake does, with the peer's echo.
                int status = ws.reason().code;
                code = status == 0 ? WebSocketCloseCode::Normal : WebSocketHelpers::ParseCloseCodeEnum(status);
            } else if (ec == websocket::error::message_too_big) {
                // Beast has sent the 1009 close and torn the connection down.
                code = WebSocketCloseCode::TooBig;
            }
            break;
        }
        // Closed is set before the close waiters are posted, so code that goes on after Close
        // reads the final state.
        self._state = WebSocketState::Closed;
        tr.closed = true;
        tr.Abort();
        Io::FinishClose(self);
        self.PostToMain([code](WebSocket& s) { s.OnClose.Raise(code); });
    }

    template <class S>
    static asio::awaitable<void> Write(WebSocket& self, S& ws, const Bytes& data, bool text,
                                       std::shared_ptr<WriteResult> done) {
        auto& tr = *self._transport;
        Active active(tr);
        // Tested again on the I/O thread, since the connection may have ended or begun closing
        // after the sender's own check.
        if (!ws.is_open() || tr.closing || tr.closed) {
            done->Set("WebSocket is not connected.");
            co_return;
        }
        // While this is set, CloseOnIo stores its code instead of starting a close in the middle
        // of the write.
        tr.writing = true;
        ws.text(text);
        auto [ec, n] = co_await ws.async_write(asio::buffer(data), asio::as_tuple(asio::use_awaitable));
        tr.writing = false;
        // data refers to the sender's buffer, which is valid just until this call wakes the
        // sender. Nothing below may touch it.
        done->Set(ec ? ec.message() : std::string());
        // Starts a close that was asked for during the write. writing is already false, so
        // CloseOnIo goes ahead instead of storing the code again.
        if (tr.pendingClose) self.CloseOnIo(std::exchange(tr.pendingClose, 0));
    }

    template <class S>
    static asio::awaitable<void> CloseStream(WebSocket& self, S& ws, int code) {
        auto& tr = *self._transport;
        Active active(tr);
        // Set before the wait: from here new writes are refused and a second close request starts
        // nothing.
        tr.closing = true;
        self._state = WebSocketState::Closing;
        auto [ec] = co_await ws.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)),
                                            asio::as_tuple(asio::use_awaitable));
        (void)ec;
        // If the read loop ended first, it has already set the final state and this leaves it
        // alone.
        if (!tr.closed && !ws.is_open()) self._state = WebSocketState::Closed;
        FinishClose(self);
    }

    static void FinishClose(WebSocket& self) {
        // The list is taken out first. Both the read loop and CloseStream get here at the end of a
        // close; the first completes the waiters and the second finds none. The clear is there
        // because a moved-from vector has unspecified content.
        auto waiters = std::move(self._transport->closeWaiters);
        self._transport->closeWaiters.clear();
        for (auto& w : waiters)
            self.PostToMain([w](WebSocket&) mutable { w.TrySetResult(); });
    }
};

WebSocket::WebSocket(const std::string& url, Headers headers) : _headers(std::move(headers)) { ParseUrl(url); }

WebSocket::WebSocket(const std::string& url, const std::string& subprotocol, Headers headers)
    : _headers(std::move(headers)), _subprotocols{subprotocol} {
    ParseUrl(url);
}

WebSocket::WebSocket(const std::string& url, std::vector<std::string> subprotocols, Headers headers)
    : _headers(std::move(headers)), _subprotocols(std::move(subprotocols)) {
    ParseUrl(url);
}

WebSocket::~WebSocket() { StopIo(); }

void WebSocket::StopIo() noexcept {
    if (!_transport) return;
    auto* tr = _transport.get();
    if (_ioThread.joinable() && _ioThread.get_id() == std::this_thread::get_id()) {
        tr->work.reset();
        _ioThread.detach();
        return;
    }
    if (_ioThread.joinable()) {
        // Abort everything on the I/O thread; the thread ends once the aborted work has
        // unwound and the streams are gone.
        asio::post(tr->ioc, [tr] {
            tr->canceled = true;
            tr->stopping = true;
            tr->Abort();
            tr->DropStreamsWhenIdle();
        });
        // The abort is posted before the guard is dropped, so run() cannot return without handling
        // it. After the join no handler is left on this thread, which is why the posted lambdas
        // can hold a plain this.
        tr->work.reset();
        _ioThread.join();
    }
}

void WebSocket::ParseUrl(const std::string& url) {
    auto sep = url.find("://");
    if (sep == std::string::npos || sep == 0)
        throw System::FormatException("Invalid URI: The format of the URI could not be determined.");
    _scheme = url.substr(0, sep);
    std::transform(_scheme.begin(), _scheme.end(), _scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (_scheme != "ws" && _scheme != "wss") throw System::ArgumentException("Unsupported protocol: " + _scheme);
    std::string rest = url.substr(sep + 3);
    auto slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    _target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (auto hash = _target.find('#'); hash != std::string::npos) _target.resize(hash);
    // With "h:81?a=1#b" after the scheme, the authority is "h:81" and the target starts as
    // "?a=1#b". The fragment is cut off and the missing slash put in front, giving "/?a=1".
    if (_target.empty() || _target[0] != '/') _target.insert(0, "/");
    // User information up to the last '@' is dropped and takes no part in the connection.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        // Inside brackets the colons belong to the host, so a port is looked for just after the
        // closing one. The host is kept without brackets, as the resolver needs it.
        auto close = authority.find(']');
        if (close == std::string::npos) throw System::FormatException("Invalid URI: The hostname could not be parsed.");
        _host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else {
        // Without a colon, rfind gives npos and substr takes the whole authority as the host.
        auto colon = authority.rfind(':');
        _host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (_host.empty()) throw System::FormatException("Invalid URI: The hostname could not be parsed.");
    // The length test comes before std::stoi, which therefore sees at most five digits and cannot
    // overflow: 99999 is parsed and then refused, 65535 passes. A bare colon, as in "h:", leaves
    // the port empty and takes the default.
    if (!port.empty()) {
        bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || std::stoi(port) > 65535) throw System::FormatException("Invalid URI: Invalid port specified.");
        _port = port;
    } else {
        _port = _scheme == "wss" ? "443" : "80";
    }
}

// Connect reads the path when it sets up TLS, so a change reaches sockets connected afterwards and
// not those already running.
void WebSocket::SetTrustedCaFile(std::string path) {
    std::lock_guard lock(CaMutex());
    CaFile() = std::move(path);
}

std::string WebSocket::TrustedCaFile() {
    std::lock_guard lock(CaMutex());
    return CaFile();
}

WebSocketState WebSocket::State() const { return _state.load(); }

bool WebSocket::IsSending() const {
    std::lock_guard lock(OutgoingMessageLock);
    return isSending;
}

// The queued action holds a weak reference, so it does not keep the socket alive and is skipped
// once the socket is gone. While fn runs, the locked pointer holds the socket.
void WebSocket::PostToMain(std::function<void(WebSocket&)> fn) {
    std::weak_ptr<WebSocket> weak = weak_from_this();
    PlayerLoop::Current().Post([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(*self);
    });
}

void WebSocket::RaiseError(const std::string& message) { OnError.Raise(message); }

WebSocket::Task WebSocket::Connect() {
    // Without a shared owner, weak_from_this would be empty and PostToMain would skip each
    // callback, so the returned task could not complete.
    if (weak_from_this().expired())
        throw System::InvalidOperationException("A WebSocket client must be owned by a std::shared_ptr.");
    // The exchange lets one of two concurrent callers through. The flag is not cleared when a
    // connect fails or the connection closes, so another attempt needs a new object.
    if (_connectStarted.exchange(true))
        throw WebSocketInvalidStateException("WebSocket is already connected or in connecting state.");
    _state = WebSocketState::Connecting;
    TaskCompletionSource<void> tcs;
    auto task = tcs.Task();
    _transport = std::make_unique<Transport>();
    auto& tr = *_transport;
    tr.resolver = std::make_unique<tcp::resolver>(tr.ioc);
    std::string tlsError;
    if (_scheme == "wss") {
        // A failure in the TLS setup is kept as text and reported below through the events and the
        // task, like any other failed connect, instead of being thrown at the caller.
        try {
            tr.ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
            tr.ssl->set_verify_mode(asio::ssl::verify_peer);
            std::string ca = TrustedCaFile();
            if (ca.empty())
                tr.ssl->set_default_verify_paths();
            else
                tr.ssl->load_verify_file(ca);
            tr.tls = std::make_unique<TlsStream>(tr.ioc, *tr.ssl);
            auto& stream = tr.tls->next_layer();
            // The TLS server name may be a DNS name but not an IP address. It travels in the first
            // handshake message, so it must be set beforehand.
            if (!IsIpLiteral(_host)) SSL_set_tlsext_host_name(stream.native_handle(), _host.c_str());
            // Peer verification by itself checks the certificate chain; this callback also matches
            // the certificate against the host.
            stream.set_verify_callback(asio::ssl::host_name_verification(_host));
        } catch (const std::exception& e) {
            tlsError = std::string("TLS setup failed: ") + e.what();
        }
    } else {
        tr.plain = std::make_unique<PlainStream>(tr.ioc);
    }
    _ioThread = std::thread([t = _transport.get()] { t->ioc.run(); });
    if (!tlsError.empty()) {
        _state = WebSocketState::Closed;
        PostToMain([tcs, tlsError](WebSocket& s) mutable {
            s.RaiseError(tlsError);
            s.OnClose.Raise(WebSocketCloseCode::Abnormal);
            tcs.TrySetException(System::Exception(tlsError));
        });
        return task;
    }
    // The I/O thread is running by now and the streams belong to it, so the coroutine is spawned
    // there and not on the caller's thread.
    asio::post(tr.ioc, [this, tcs] {
        _transport->With([&](auto& ws) { asio::co_spawn(_transport->ioc, Io::Connect(*this, ws, tcs), asio::detached); });
    });
    return task;
}

// Call it once, after the task of Connect has succeeded. Before that the stream is not open, so
// the loop would end at once, mark the socket Closed and abort the connect; a second loop would
// start overlapping reads, which Beast does not allow.
void WebSocket::Listen() {
    if (!_transport) return;
    asio::post(_transport->ioc, [this] {
        _transport->With([&](auto& ws) { asio::co_spawn(_transport->ioc, Io::Read(*this, ws), asio::detached); });
    });
}

void WebSocket::DispatchMessageQueue() {
    std::vector<Bytes> messages;
    {
        // Tested under the lock: the I/O thread appends concurrently.
        std::lock_guard lock(IncomingMessageLock);
        if (m_MessageList.empty()) return;
        // The swap keeps the lock short and lets handlers run without it, so the I/O thread can go
        // on appending. Messages that arrive meanwhile wait for the next call.
        messages.swap(m_MessageList);
    }
    for (const auto& message : messages) OnMessage.Raise(message);
}

WebSocket::Task WebSocket::Send(const Bytes& bytes) { return SendMessage(bytes, false); }

WebSocket::Task WebSocket::SendText(const std::string& text) { return SendMessage(Bytes(text.begin(), text.end()), true); }

// The first sender becomes the writer and also writes what others queue meanwhile: if B sends
// while A's message is being written, B gets a completed task at once and A writes B's message
// before returning. An error on a queued message therefore reaches OnError and A's task, not B's.
// Empty data is not sent.
WebSocket::Task WebSocket::SendMessage(Bytes data, bool text) {
    if (data.empty()) return System::Threading::Tasks::CompletedTask();
    {
        std::lock_guard lock(OutgoingMessageLock);
        if (isSending) {
            sendQueue.push_back({std::move(data), text});
            return System::Threading::Tasks::CompletedTask();
        }
        isSending = true;
    }
    std::exception_ptr first;
    Outgoing current{std::move(data), text};
    for (;;) {
        std::unique_lock socketLock(_socketLock, std::defer_lock);
        if (!socketLock.try_lock_for(std::chrono::milliseconds(1000))) {
            // The transport is wedged: close it with 1011; this message is dropped.
            if (_transport) asio::post(_transport->ioc, [this] { CloseOnIo(1011); });
            std::lock_guard lock(OutgoingMessageLock);
            isSending = false;
            break;
        }
        std::string error = WriteBlocking(current.data, current.text);
        socketLock.unlock();
        if (!error.empty()) {
            // The task carries the first error, while each error, later ones included, is raised
            // through OnError.
            if (!first) first = std::make_exception_ptr(WebSocketException(error));
            if (PlayerLoop::Current().IsMainThread())
                RaiseError(error);
            else
                PostToMain([error](WebSocket& s) { s.RaiseError(error); });
        }
        // The queue test and the clearing of isSending share one lock. With a gap between them,
        // another thread could queue a message that no writer would pick up.
        std::lock_guard lock(OutgoingMessageLock);
        if (sendQueue.empty()) {
            isSending = false;
            break;
        }
        current = std::move(sendQueue.front());
        sendQueue.pop_front();
    }
    if (first) return System::Threading::Tasks::Task<void>::FromException(first);
    return System::Threading::Tasks::CompletedTask();
}

// Blocks until the I/O thread reports the result, so it must not run on that thread, which would
// then wait for its own work. Because it waits, the handler can use data by reference.
std::string WebSocket::WriteBlocking(const Bytes& data, bool text) {
    if (!_transport || State() != WebSocketState::Open) return "WebSocket is not connected.";
    // Shared: the I/O thread may still be inside notify when the sender wakes and returns.
    auto done = std::make_shared<WriteResult>();
    asio::post(_transport->ioc, [this, &data, text, done] {
        // The streams may be gone by the time this handler runs. With would then do nothing, and
        // the sender would wait for a result that does not come.
        if (!_transport->plain && !_transport->tls) {
            done->Set("WebSocket is not connected.");
            return;
        }
        _transport->With(
            [&](auto& ws) { asio::co_spawn(_transport->ioc, Io::Write(*this, ws, data, text, done), asio::detached); });
    });
    return done->Wait();
}

// Runs on the I/O thread and starts at most one closing handshake, however many requests arrive.
void WebSocket::CloseOnIo(int code) {
    auto& tr = *_transport;
    // While a close is under way, its end completes the waiters. Once the connection is closed
    // nothing else would, so it is done here.
    if (tr.closed || tr.closing) {
        if (tr.closed) Io::FinishClose(*this);
        return;
    }
    // Write calls back with the stored code when it ends. A later request during the same write
    // replaces the earlier code.
    if (tr.writing) {
        tr.pendingClose = code;
        return;
    }
    bool open = false;
    tr.With([&](auto& ws) { open = ws.is_open(); });
    // There is no open connection to shake hands on, so just the waiters are released.
    if (!open) {
        Io::FinishClose(*this);
        return;
    }
    tr.With([&](auto& ws) { asio::co_spawn(tr.ioc, Io::CloseStream(*this, ws, code), asio::detached); });
}

WebSocket::Task WebSocket::Close() {
    if (State() != WebSocketState::Open || !_transport) return System::Threading::Tasks::CompletedTask();
    TaskCompletionSource<void> tcs;
    auto task = tcs.Task();
    asio::post(_transport->ioc, [this, tcs] {
        // The waiter is listed before CloseOnIo runs, because a path that finishes at once
        // completes just those already in the list.
        _transport->closeWaiters.push_back(tcs);
        CloseOnIo(1000);
    });
    return task;
}

void WebSocket::CancelConnection() {
    if (!_transport) return;
    asio::post(_transport->ioc, [this] {
        auto& tr = *_transport;
        tr.canceled = true;
        // Open gets a normal closing handshake. A connection still being set up is cut off, and
        // Connect turns the resulting error into a cancelled task.
        if (_state.load() == WebSocketState::Open)
            CloseOnIo(1000);
        else if (!tr.closed)
            tr.Abort();
    });
}

std::shared_ptr<WebSocket> WebSocketFactory::CreateInstance(const std::string& url) {
    return std::make_shared<WebSocket>(url);
}

// A code outside the list, for example 1012, becomes Undefined instead of an enum value without a
// name.
WebSocketCloseCode WebSocketHelpers::ParseCloseCodeEnum(int closeCode) {
    switch (closeCode) {
    case 0: case 1000: case 1001: case 1002: case 1003: case 1004: case 1005: case 1006: case 1007: case 1008:
    case 1009: case 1010: case 1011: case 1015: case 1016:
        return static_cast<WebSocketCloseCode>(closeCode);
    default: return WebSocketCloseCode::Undefined;
    }
}

// Returns the exception instead of throwing it and passes inner along. A code outside -1 to -7
// gives "Unknown error."
std::exception_ptr WebSocketHelpers::GetErrorMessageFromCode(int errorCode, std::exception_ptr inner) {
    switch (errorCode) {
    case -1: return std::make_exception_ptr(WebSocketUnexpectedException("WebSocket instance not found.", inner));
    case -2:
        return std::make_exception_ptr(
            WebSocketInvalidStateException("WebSocket is already connected or in connecting state.", inner));
    case -3: return std::make_exception_ptr(WebSocketInvalidStateException("WebSocket is not connected.", inner));
    case -4: return std::make_exception_ptr(WebSocketInvalidStateException("WebSocket is already closing.", inner));
    case -5: return std::make_exception_ptr(WebSocketInvalidStateException("WebSocket is already closed.", inner));
    case -6: return std::make_exception_ptr(WebSocketInvalidStateException("WebSocket is not in open state.", inner));
    case -7:
        return std::make_exception_ptr(WebSocketInvalidArgumentException(
            "Cannot close WebSocket. An invalid code was specified or reason is too long.", inner));
    default: return std::make_exception_ptr(WebSocketUnexpectedException("Unknown error.", inner));
    }
}

} // namespace WebSocket
