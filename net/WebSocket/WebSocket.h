#pragma once
// The game-server WebSocket client. Every operation on the transport runs on the client's
// own I/O thread (a Beast stream is not thread-safe); callers on other threads post to it.
// Received messages wait in a locked list until the main thread's DispatchMessageQueue;
// open, error and close notifications are raised on the main thread (PlayerLoop::Post).
//
// A client must be owned by a std::shared_ptr: work posted to the main thread holds it
// weakly. It is made for one connection and never reconnected.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/WebSocket/WebSocketTypes.h"
#include "runtime/Task.h"

namespace WebSocket {

// A lock tried with a time limit. std::timed_mutex's timed try goes through
// pthread_mutex_clocklock, which ThreadSanitizer does not see; this one is a plain mutex and
// condition variable, so the sanitizer follows it.
class TimedLock {
public:
    bool try_lock_for(std::chrono::milliseconds limit) {
        std::unique_lock guard(_mutex);
        if (!_released.wait_for(guard, limit, [this] { return !_held; })) return false;
        _held = true;
        return true;
    }
    void lock() {
        std::unique_lock guard(_mutex);
        _released.wait(guard, [this] { return !_held; });
        _held = true;
    }
    bool try_lock() {
        std::lock_guard guard(_mutex);
        if (_held) return false;
        _held = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard guard(_mutex);
            _held = false;
        }
        _released.notify_one();
    }

private:
    std::mutex _mutex;
    std::condition_variable _released;
    bool _held = false;
};

class WebSocket : public IWebSocket, public std::enable_shared_from_this<WebSocket> {
public:
    using Headers = std::map<std::string, std::string>;
    using Task = System::Threading::Tasks::Task<void>;

    // The largest message read: one frame head and the largest body. Bigger closes with 1009.
    static constexpr std::size_t MaxMessageSize = 13 + 524288;

    // The scheme must be "ws" or "wss" (ArgumentException "Unsupported protocol: <scheme>").
    explicit WebSocket(const std::string& url, Headers headers = {});
    WebSocket(const std::string& url, const std::string& subprotocol, Headers headers = {});
    WebSocket(const std::string& url, std::vector<std::string> subprotocols, Headers headers = {});
    ~WebSocket() override;
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Where wss finds the certificates it trusts: a PEM file of CAs, or empty for the
    // system store (the default). Read at each Connect.
    static void SetTrustedCaFile(std::string path);
    static std::string TrustedCaFile();

    WebSocketState State() const override;

    void add_OnOpen(const WebSocketOpenEventHandler& handler) override { OnOpen.Add(handler); }
    void remove_OnOpen(const WebSocketOpenEventHandler& handler) override { OnOpen.Remove(handler); }
    void add_OnMessage(const WebSocketMessageEventHandler& handler) override { OnMessage.Add(handler); }
    void remove_OnMessage(const WebSocketMessageEventHandler& handler) override { OnMessage.Remove(handler); }
    void add_OnError(const WebSocketErrorEventHandler& handler) override { OnError.Add(handler); }
    void remove_OnError(const WebSocketErrorEventHandler& handler) override { OnError.Remove(handler); }
    void add_OnClose(const WebSocketCloseEventHandler& handler) override { OnClose.Add(handler); }
    void remove_OnClose(const WebSocketCloseEventHandler& handler) override { OnClose.Remove(handler); }

    // Main thread. Completes (or fails with the connect error) on the main thread, after
    // OnOpen, or OnError and OnClose(1016 or 1006).
    Task Connect();
    // Starts the receive loop and returns at once.
    void Listen();
    // Block the caller until the message is written; while another send is under way the
    // message waits in the one queue and goes out, in call order, after it.
    Task Send(const Bytes& bytes);
    Task SendText(const std::string& text);
    // Main thread: every received message to OnMessage, in arrival order.
    void DispatchMessageQueue();
    // Normal closure (1000) when open; completes on the main thread.
    Task Close();
    void CancelConnection();

    // Whether a send is under way (what later sends queue behind).
    bool IsSending() const;

    const std::string& Scheme() const { return _scheme; }
    const std::string& Host() const { return _host; }
    const std::string& Port() const { return _port; }
    const std::string& Target() const { return _target; }
    const std::vector<std::string>& Subprotocols() const { return _subprotocols; }

private:
    struct Transport;
    struct WriteResult;
    struct Io;
    friend struct Io;
    struct Outgoing {
        Bytes data;
        bool text = false;
    };

    void ParseUrl(const std::string& url);
    Task SendMessage(Bytes data, bool text);
    // Writes on the I/O thread and waits; an error text on failure.
    std::string WriteBlocking(const Bytes& data, bool text);
    void CloseOnIo(int code);
    void PostToMain(std::function<void(WebSocket&)> fn);
    void RaiseError(const std::string& message);
    void StopIo() noexcept;

    std::string _scheme, _host, _port, _target;
    Headers _headers;
    std::vector<std::string> _subprotocols;

    WebSocketEvent<WebSocketOpenEventHandler> OnOpen;
    WebSocketEvent<WebSocketMessageEventHandler> OnMessage;
    WebSocketEvent<WebSocketErrorEventHandler> OnError;
    WebSocketEvent<WebSocketCloseEventHandler> OnClose;

    std::mutex IncomingMessageLock;
    std::vector<Bytes> m_MessageList;

    mutable std::mutex OutgoingMessageLock;
    std::deque<Outgoing> sendQueue;
    bool isSending = false;

    TimedLock _socketLock;
    std::atomic<WebSocketState> _state{WebSocketState::Closed};
    std::atomic<bool> _connectStarted{false};

    std::unique_ptr<Transport> _transport;
    std::thread _ioThread;
};

struct WebSocketFactory {
    WebSocketFactory() = delete;
    static std::shared_ptr<WebSocket> CreateInstance(const std::string& url);
};

} // namespace WebSocket
