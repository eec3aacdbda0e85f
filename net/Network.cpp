/*
 * Runs one WebSocket connection on behalf of the request layer. A successful connect sets the
 * running flag and makes a fresh queue; received messages reach OnReceive through the subscribed
 * handlers, are parsed there and wait in that queue until ReceiveMessage takes them one by one.
 * Outgoing data goes the other way as a head and body joined in a single send. Exceptions caught
 * while connecting, receiving or sending end in Shutdown, so callers learn of them from isRunning
 * and not from a throw. The host address lookup at the end stands alone.
 */
#include "net/Network.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

#include "core/Log/CommonLog.h"
#include "net/NetLog.h"
#include "net/Proto.h"
#include "runtime/Cancellation.h"
#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime::Net {

using Log::CommonLog;
using ::WebSocket::WebSocketCloseCode;
using ::WebSocket::WebSocketState;
namespace Tasks = System::Threading::Tasks;

namespace {

std::string MessageOf(const std::exception& e) { return e.what(); }

std::string FullText(const std::exception& e) {
    if (auto* ex = dynamic_cast<const System::Exception*>(&e)) return ex->ToString();
    return e.what();
}

} // namespace

Network::Network(const Command2TypeDict& command2TypeDict) : _command2TypeDict(command2TypeDict) {}

// The handlers hold only weak pointers, which have expired by now, so no event can run on the
// object while it is being destroyed.
Network::~Network() {
    if (_socket) {
        Unsubscribe(*_socket);
        _socket->CancelConnection();
    }
}

// Replaces the queue, so messages left over from an earlier connection are dropped. Until the
// first call there is no queue, and OnReceive discards what it parses.
void Network::Init() { _receiveQueue = std::make_shared<std::deque<std::shared_ptr<ProtobufMessage>>>(); }

void Network::Subscribe(::WebSocket::WebSocket& socket) {
    // The handlers are built once and kept as members, so that Unsubscribe hands back the same
    // objects that were added, also after a reconnect to a new client.
    if (!_onOpen) {
        // A strong pointer here would make the object own itself through its own handler members,
        // and it would never be destroyed.
        std::weak_ptr<Network> weak = weak_from_this();
        _onOpen = ::WebSocket::WebSocketOpenEventHandler([weak] {
            if (auto self = weak.lock()) self->OnOpen();
        });
        _onReceive = ::WebSocket::WebSocketMessageEventHandler([weak](const Bytes& data) {
            if (auto self = weak.lock()) self->OnReceive(data);
        });
        _onClose = ::WebSocket::WebSocketCloseEventHandler([weak](WebSocketCloseCode code) {
            if (auto self = weak.lock()) self->OnClose(code);
        });
    }
    socket.add_OnOpen(_onOpen);
    socket.add_OnMessage(_onReceive);
    socket.add_OnClose(_onClose);
}

void Network::Unsubscribe(::WebSocket::WebSocket& socket) {
    if (!_onOpen) return;
    socket.remove_OnOpen(_onOpen);
    socket.remove_OnMessage(_onReceive);
    socket.remove_OnClose(_onClose);
}

Tasks::Task<bool> Network::ConnectAsync(std::string endPointAddress, std::optional<Headers> header, int timeoutMilli) {
    // Subscribe depends on weak_from_this, so an object without a shared owner is refused up
    // front. The strong reference taken next keeps the object alive while the coroutine is
    // suspended.
    if (weak_from_this().expired())
        throw System::InvalidOperationException("A Network must be owned by a std::shared_ptr.");
    auto self = shared_from_this();
    if (_isRunning) {
        CommonLog::Error("Network Connect isRunning");
        throw System::InvalidOperationException("Network Connect isRunning");
    }
    std::string failure;
    bool timedOut = false;
    try {
        // On a reconnect the previous client may still be held; detaching it keeps its late events
        // from acting on the new connection.
        if (_socket) Unsubscribe(*_socket);
        _socket = std::make_shared<::WebSocket::WebSocket>(endPointAddress, header.value_or(Headers{}));
        Subscribe(*_socket);
        // A local reference, because a close event during the wait can run Shutdown, which empties
        // _socket.
        auto socket = _socket;
        auto connect = socket->Connect();
        System::Threading::CancellationTokenSource timer;
        // Unscaled: a paused game (time scale 0) must still give up on a dead server.
        auto delay = Tasks::Delay(timeoutMilli / 1000.0, Tasks::DelayType::UnscaledDeltaTime,
                                  Tasks::PlayerLoopTiming::Update, timer.Token());
        // Index 0 is the connect, 1 the timer; a timeoutMilli of 5000 waits 5.0 seconds. If the
        // timer wins but the connect has completed as well, the attempt counts as connected and
        // not as timed out.
        int winner = co_await Tasks::WhenAny(connect, delay);
        if (winner == 1 && !connect.IsCompleted()) {
            timedOut = true;
            // Stop the attempt, so that a late connection neither reaches us nor stays open.
            Unsubscribe(*socket);
            socket->CancelConnection();
        } else {
            timer.Cancel();
            // Awaited again for its outcome: a failed attempt throws here and lands in the catch
            // below.
            co_await connect;
        }
    } catch (const std::exception& e) {
        failure = MessageOf(e);
    }
    if (timedOut) {
        Shutdown("socket connect timeout, endPoint=" + endPointAddress);
        co_return false;
    }
    if (!failure.empty()) {
        Shutdown("Network ConnectAsync Exception " + failure);
        co_return false;
    }
    CommonLog::Log("connected to server " + endPointAddress);
    _isRunning = true;
    Init();
    co_return true;
}

// Does not touch the receive queue, so messages parsed before the shutdown can still be taken. A
// client that is neither connecting nor open is left in _socket.
void Network::Shutdown(const std::string& reason) {
    CommonLog::Log(reason);
    _isRunning = false;
    if (_socket) {
        auto state = _socket->State();
        if (state == WebSocketState::Connecting || state == WebSocketState::Open) {
            // Taken out of the member before Close, so that a close event raised during that call
            // finds no socket and cannot close it a second time.
            auto socket = std::move(_socket);
            _socket = nullptr;
            // The client stays alive until its close completes.
            auto closing = socket->Close();
            if (!closing.IsCompleted()) {
                // The client and the task are passed as parameters because those are copied into
                // the coroutine frame. Captures would live in the temporary lambda, which is gone
                // once this statement ends.
                [](std::shared_ptr<::WebSocket::WebSocket> keep, Tasks::Task<void> task) -> Tasks::Task<void> {
                    co_await task;
                    (void)keep;
                }(std::move(socket), std::move(closing)).Forget();
            }
        }
    }
}

void Network::OnOpen() {
    if (_socket) _socket->Listen();
}

void Network::OnClose(WebSocketCloseCode code) {
    if (code == WebSocketCloseCode::ConnectServerError) return;
    // The first close code is kept and is not reset by a later connect; getSocketError reports it.
    if (_shutdownException == WebSocketCloseCode::NotSet) _shutdownException = code;
    Shutdown(System::String::Format("Network Connect Closed {0}", System::Enum::ToString(code)));
}

void Network::OnReceive(const Bytes& data) {
    if (!_socket || _socket->State() != WebSocketState::Open) {
        Shutdown("Receiving socket not connected");
        return;
    }
    // Declared outside the try so that the error line can name the type; it is still null if the
    // failure comes before the lookup.
    MessageType type = nullptr;
    try {
        // Decode reads 13 bytes without checking, so the length is tested first. Exactly 13 bytes
        // pass and give an empty body.
        if (data.size() < static_cast<std::size_t>(MessageHeadLength))
            throw System::ArgumentException(System::String::Format(
                "Message of {0} bytes is shorter than the {1}-byte head", data.size(), MessageHeadLength));
        NetworkMessageHead head;
        head.Decode(data.data());
        auto stream = std::make_shared<NetworkMessageStream>(head.flag, head.command, head.param,
                                                             Bytes(data.begin() + MessageHeadLength, data.end()));
        auto message = std::make_shared<ProtobufMessage>();
        message->Raw = stream;
        auto it = _command2TypeDict.find(head.command);
        // An unknown command costs only this message and the connection stays up, whereas a short
        // or unparsable message shuts it down.
        if (it == _command2TypeDict.end() || !it->second) {
            CommonLog::Error(System::String::Format("NetWork Receiving command not defined cmd {0}", head.command));
            return;
        }
        type = it->second;
        auto pb = Utility::Proto::NewMessage(type);
        // The optional is always filled here, even for an empty body, so the dereference holds. An
        // empty body skips parsing and leaves the new message at its defaults.
        const Bytes& body = *stream->data;
        if (!body.empty() &&
            !Utility::Proto::MergeBytes(*pb, body.data(), body.size()))
            throw System::InvalidOperationException("Failed to parse " + type->full_name());
        message->PB = std::move(pb);
        if (_receiveQueue) {
            std::lock_guard lock(*_queueLock);
            _receiveQueue->push_back(std::move(message));
        }
    } catch (const std::exception& e) {
        CommonLog::Error(System::String::Format("Network Receiving Exception {0} receive data : {1} commandType : {2}",
                                                MessageOf(e), NetLog::DescribeBytes(data.data(), data.size()),
                                                Utility::Proto::TypeName(type)));
        Shutdown("Network Receiving Exception " + FullText(e));
    }
}

// Builds the whole frame first: a 5-byte body gives 18 bytes, with 5 in the head's bodyLength.
// Errors are not returned to the caller.
void Network::SendMessage(std::uint32_t command, std::uint32_t param, const Bytes& data) {
    try {
        Bytes frame(MessageHeadLength + data.size());
        NetworkMessageHead(NetworkMessageHead::MessageFlagNone, command, param, static_cast<std::uint32_t>(data.size()))
            .Encode(frame.data());
        if (!data.empty()) std::memcpy(frame.data() + MessageHeadLength, data.data(), data.size());
        // After a shutdown has released the client, this leads to the catch, where Shutdown then
        // only logs and clears the running flag.
        if (!_socket) throw System::NullReferenceException();
        auto sent = _socket->Send(frame);
        // Rethrowing brings a failure stored in the task onto the same path as one thrown
        // directly.
        if (sent.IsFaulted()) std::rethrow_exception(sent.Exception());
    } catch (const std::exception& e) {
        Shutdown(FullText(e));
    }
}

void Network::SendMessage(std::uint32_t command, std::uint32_t param, const google::protobuf::Message& message) {
    std::string body = message.SerializeAsString();
    SendMessage(command, param, Bytes(body.begin(), body.end()));
}

void Network::Receiving() {
    if (_socket) _socket->DispatchMessageQueue();
}

// Oldest message first. Null means either that nothing is waiting or that no connection has
// succeeded yet.
std::shared_ptr<ProtobufMessage> Network::ReceiveMessage() {
    if (!_receiveQueue) return nullptr;
    std::lock_guard lock(*_queueLock);
    if (_receiveQueue->empty()) return nullptr;
    auto next = std::move(_receiveQueue->front());
    _receiveQueue->pop_front();
    return next;
}

std::string IPManager::GetLocalIPAddress() {
    char name[256] = {};
    // One byte less than the zeroed array is offered, so the name stays terminated even if it is
    // cut short.
    if (gethostname(name, sizeof name - 1) != 0)
        throw System::Exception("No network adapters with an IPv4 address in the system!");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        throw System::Exception("No network adapters with an IPv4 address in the system!");
    std::string out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        out = text;
        break;
    }
    // Freed before the check below, so that the throw does not leak the list.
    freeaddrinfo(list);
    if (out.empty()) throw System::Exception("No network adapters with an IPv4 address in the system!");
    return out;
}

} // namespace ModuleRuntime::Net
