#pragma once
// The request layer's events: pooled, fired through the event module in the default mode.

#include <cstdint>
#include <memory>

#include <google/protobuf/message.h>

#include "core/Event/BaseEventArgs.h"

namespace ModuleRuntime::Net {

// A request sent (isSend) and finished (!isSend).
class RPCWaitEventArgs : public Event::BaseEventArgs<RPCWaitEventArgs> {
public:
    bool isSend = false;
    std::shared_ptr<const google::protobuf::Message> message;
    std::uint32_t messageType = 0;
    std::uint32_t sequenceID = 0;
    void Clear() override { isSend = false, message.reset(), messageType = 0, sequenceID = 0; }
};

// An error reply (command 1050) for a pending request.
class RPCErroMsgEventArgs : public Event::BaseEventArgs<RPCErroMsgEventArgs> {
public:
    std::shared_ptr<google::protobuf::Message> message;
    std::uint32_t messageType = 0;
    void Clear() override { message.reset(), messageType = 0; }
};

// A frame with request id 0.
class GameServerMessageEvent : public Event::BaseEventArgs<GameServerMessageEvent> {
public:
    std::shared_ptr<google::protobuf::Message> message;
    std::uint32_t messageType = 0;
    void Clear() override { message.reset(), messageType = 0; }
};

// The connection stopped by itself; isForceClose for a server going away or failing.
class GameServerLostConnectEvent : public Event::BaseEventArgs<GameServerLostConnectEvent> {
public:
    bool isForceClose = false;
    void Clear() override { isForceClose = false; }
};

} // namespace ModuleRuntime::Net
