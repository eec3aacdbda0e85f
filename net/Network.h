#pragma once
// One connection to the game server over one WebSocket client: connects with a time-out,
// turns each received binary message into a frame and a parsed message for the request
// layer, writes each outgoing frame as one binary message, and shuts itself down for good on
// any failure. Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <google/protobuf/message.h>

#include "net/NetworkBuffer.h"
#include "net/NetworkMessageHead.h"
#include "net/WebSocket/WebSocket.h"
#include "runtime/Task.h"

namespace ModuleRuntime::Net {

class Network : public std::enable_shared_from_this<Network> {
public:
    using MessageType = const google::protobuf::Descriptor*;
    using Command2TypeDict = std::unordered_map<std::uint32_t, MessageType>;
    using Headers = ::WebSocket::WebSocket::Headers;

    static constexpr int MessageHeadLength = 13;

    // The table is the request layer's own and is shared, not copied: it must outlive this.
    explicit Network(const Command2TypeDict& command2TypeDict);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // True once connected; false after a time-out (unscaled frame time) or a failure, both
    // of which shut the connection down. Fails while already running.
    System::Threading::Tasks::Task<bool> ConnectAsync(std::string endPointAddress, std::optional<Headers> header,
                                                      int timeoutMilli);
    void Shutdown(const std::string& reason);

    void OnReceive(const Bytes& data);
    void SendMessage(std::uint32_t command, std::uint32_t param, const Bytes& data);
    void SendMessage(std::uint32_t command, std::uint32_t param, const google::protobuf::Message& message);

    void Receiving();
    std::shared_ptr<ProtobufMessage> ReceiveMessage();
    bool isRunning() const noexcept { return _isRunning; }
    ::WebSocket::WebSocketCloseCode getSocketError() const noexcept { return _shutdownException; }

    // The current client, or null.
    const std::shared_ptr<::WebSocket::WebSocket>& Socket() const noexcept { return _socket; }

private:
    void Init();
    void OnOpen();
    void OnClose(::WebSocket::WebSocketCloseCode code);
    void Subscribe(::WebSocket::WebSocket& socket);
    void Unsubscribe(::WebSocket::WebSocket& socket);

    const Command2TypeDict& _command2TypeDict;
    bool _isRunning = false;
    NetworkBuffer _receiveBuffer;
    std::shared_ptr<std::mutex> _queueLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::deque<std::shared_ptr<ProtobufMessage>>> _receiveQueue;
    ::WebSocket::WebSocketCloseCode _shutdownException = ::WebSocket::WebSocketCloseCode::NotSet;
    std::shared_ptr<::WebSocket::WebSocket> _socket;

    ::WebSocket::WebSocketOpenEventHandler _onOpen;
    ::WebSocket::WebSocketMessageEventHandler _onReceive;
    ::WebSocket::WebSocketCloseEventHandler _onClose;
};

class IPManager {
public:
    IPManager() = delete;
    // The first IPv4 address of this host's name.
    static std::string GetLocalIPAddress();
};

} // namespace ModuleRuntime::Net
