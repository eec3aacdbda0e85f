/*
 * Declares the three parts of a request's life: RPC owns the connection and the table of pending
 * requests, an RPCCaller holds one request with its deadline and task, and an RPCResponse carries
 * the outcome. ConnectAsync must have succeeded before Send or Call does anything useful. After
 * that, replies, pushes and timeouts are handled only inside Update, so a layer that is not
 * updated leaves its requests waiting. Failures of the layer itself arrive as responses with
 * isError set, so awaiting code should test that flag before reading message.
 */
#pragma once
// The request layer: numbers requests, matches replies by the id in the frame head's param,
// delivers pushes as events and fails what is pending with one of six fixed responses.
// Main thread only; Update runs once per frame.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <google/protobuf/message.h>

#include "core/Event/IEventModule.h"
#include "net/Network.h"
#include "runtime/Task.h"

namespace ModuleRuntime::Net {

// isError decides which fields count. A success fills message, an error reply from the server
// fills error, and a failure of the layer itself fills only errorStr, leaving error null.
struct RPCResponse {
    std::shared_ptr<google::protobuf::Message> error;
    std::string errorStr;
    bool isError = false;
    std::shared_ptr<google::protobuf::Message> message;

    RPCResponse() = default;
    explicit RPCResponse(std::string text) : errorStr(std::move(text)), isError(true) {}
    // The conditional picks the member to assign to: (pb, true) stores into error and (pb, false)
    // into message, while the other stays null.
    RPCResponse(std::shared_ptr<google::protobuf::Message> pb, bool isErrorReply) : isError(isErrorReply) {
        (isErrorReply ? error : message) = std::move(pb);
    }
};
using RPCResponsePtr = std::shared_ptr<const RPCResponse>;
using RPCClock = std::function<std::chrono::steady_clock::time_point()>;

// One pending request. The table and the suspended CallCore frame share ownership, so it outlives
// its removal from the table.
class RPCCaller {
public:
    std::uint32_t command = 0;
    std::chrono::steady_clock::time_point expireTime;
    std::uint32_t id = 0;
    std::shared_ptr<const google::protobuf::Message> message;
    std::shared_ptr<const RawMessage> raw;  // set instead of message for a pre-encoded body
    // Settled through TrySetResult, so competing outcomes such as a reply and a timeout are
    // harmless: the first one counts.
    System::Threading::Tasks::TaskCompletionSource<RPCResponsePtr> tcs;
    // The expected type of the reply; null accepts any type.
    const google::protobuf::Descriptor* request_type = nullptr;

    System::Threading::Tasks::Task<RPCResponsePtr> Call(Network& network, const google::protobuf::Descriptor* requestType);
    bool OnMaybeRPCSuccess(const std::shared_ptr<google::protobuf::Message>& reply);
    void OnError(const std::shared_ptr<google::protobuf::Message>& errorMsg);
    void OnError(const RPCResponsePtr& response);
};

class RPC {
public:
    using Headers = Network::Headers;
    static constexpr std::uint32_t ErrorCommand = 1050;

    // `clock` reads the expiry time; the steady clock when empty.
    explicit RPC(RPCClock clock = {});
    ~RPC();
    RPC(const RPC&) = delete;
    RPC& operator=(const RPC&) = delete;

    System::Threading::Tasks::Task<bool> ConnectAsync(std::string endPoint, std::optional<Headers> header, int timeoutMilli);
    // True when the frame's work was done, also if a completion stopped the layer midway. False
    // when not connected, locked, just disconnected or after an exception.
    bool Update();
    bool Send(const google::protobuf::Message& message);
    bool Send(const RawMessage& message);
    System::Threading::Tasks::Task<RPCResponsePtr> Call(std::shared_ptr<const google::protobuf::Message> message,
                                                        int timeoutMill = 30000,
                                                        const google::protobuf::Descriptor* responseType = nullptr);
    // For a pre-encoded body; the command comes from the message's id instead of the name table.
    System::Threading::Tasks::Task<RPCResponsePtr> Call(std::shared_ptr<const RawMessage> message, int timeoutMill = 30000,
                                                        const google::protobuf::Descriptor* responseType = nullptr);
    void Shutdown(const std::string& reason);
    void Clear();

    bool isRunning() const noexcept { return _isRunning; }
    // Counts requests whose entry is still in the table; an entry leaves it just before its task
    // is completed.
    bool HasWaitRpcRequest() const noexcept { return !_callerDict.empty(); }
    bool TryGetMsgID(const std::string& messageName, std::uint32_t& command) const;
    const google::protobuf::Descriptor* GetMessageType(std::uint32_t command) const;
    const std::shared_ptr<Network>& CurrentNetwork() const noexcept { return _network; }

    // Created once per RPC and handed out as the same objects, so a caller can tell the cause by
    // comparing pointers as well as by errorStr.
    const RPCResponsePtr RPCErrorClear, RPCErrorMessageNotDefined, RPCErrorNotRunning, RPCErrorOther, RPCErrorShutdown,
        RPCErrorTimeout;

    // While set, Update leaves frames unread and lets no request expire.
    bool rpcLock = false;

    // Test seams: the expiry clock (the steady clock when empty), the id the next request follows.
    void SetClockForTests(RPCClock clock);
    // Passing 9 makes the next id 10; passing 4294967295 makes it 1, as 0 is skipped.
    void SetUniqueIdForTests(std::uint32_t last) noexcept { _uniqueId = last; }

private:
    std::shared_ptr<RPCCaller> newCaller(std::uint32_t command, std::chrono::steady_clock::time_point expireTime);
    System::Threading::Tasks::Task<RPCResponsePtr> CallCore(std::shared_ptr<const google::protobuf::Message> message,
                                                            std::shared_ptr<const RawMessage> raw, std::uint32_t command,
                                                            std::string name, int timeoutMill,
                                                            const google::protobuf::Descriptor* responseType);
    void OnShutdown(const std::string& reason);
    void FireWait(bool isSend, const RPCCaller& caller);
    void Deliver(const std::shared_ptr<ProtobufMessage>& received);
    void RemoveIfSame(const std::shared_ptr<RPCCaller>& caller);

    // Pending requests by id. The map is ordered, so Clear and shutdown fail them from the lowest
    // id up.
    std::map<std::uint32_t, std::shared_ptr<RPCCaller>> _callerDict;
    // Handed to each Network that ConnectAsync creates.
    Network::Command2TypeDict _command2TypeDict;
    std::unordered_map<std::string, std::uint32_t> _type2CommandDict;
    // Scratch list for Update, kept as a member so its storage is reused; empty between normal
    // updates.
    std::vector<std::shared_ptr<RPCCaller>> cachesExpiredList;
    bool _isRunning = false;
    std::shared_ptr<Network> _network;
    // The last id given out. It is raised before use, so the first request gets 2.
    std::uint32_t _uniqueId = 1;
    // Looked up in the constructor and again on each call that gets sent; events are skipped while
    // it is null.
    std::shared_ptr<Event::IEventModule> Event;
    RPCClock _clock;
};

} // namespace ModuleRuntime::Net
