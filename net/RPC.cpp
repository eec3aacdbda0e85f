/*
 * Sends requests over one Network and completes each caller's task when a reply, an error reply,
 * an expiry or a shutdown settles it. CallCore registers a caller under a fresh id, sends and
 * suspends; Update later pulls frames, and Deliver finds the caller by that id or fires the frame
 * as a push event. Completing a task can run the awaiting code at once, and that code may call
 * back into this object. For that reason entries leave the pending table before their task is
 * completed, and loops work on a detached copy of the table or a separate list.
 */
#include "net/RPC.h"

#include <google/protobuf/descriptor.h>

#include <exception>

#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Math.h"
#include "net/NetLog.h"
#include "net/Proto.h"
#include "net/RPCEvents.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime::Net {

using Log::CommonLog;
using System::Threading::Tasks::Task;

namespace {
RPCResponsePtr Fixed(const char* name) { return std::make_shared<const RPCResponse>(std::string(name)); }

std::string FullText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::shared_ptr<Event::IEventModule> EventModule() { return Modules::ModuleManager::GetModule<Event::IEventModule>(); }
} // namespace

Task<RPCResponsePtr> RPCCaller::Call(Network& network, const google::protobuf::Descriptor* requestType) {
    // The value stored here is the type expected of the reply, which CallCore passes as
    // responseType. It is set before sending so that the check is in place when a reply is
    // matched.
    request_type = requestType;
    if (raw)
        network.SendMessage(command, id, raw->data);
    else
        network.SendMessage(command, id, *message);
    return tcs.Task();
}

bool RPCCaller::OnMaybeRPCSuccess(const std::shared_ptr<google::protobuf::Message>& reply) {
    if (!reply) return false;
    // A null request_type accepts a reply of any type. Descriptors are compared by address, as
    // each message type has one descriptor in its pool.
    if (request_type && reply->GetDescriptor() != request_type) return false;
    // TrySetResult leaves an already settled task as it is, so the first outcome wins and a late
    // one is dropped. The return value tells that the reply was acceptable, not that it was the
    // one that settled the task.
    tcs.TrySetResult(std::make_shared<const RPCResponse>(reply, false));
    return true;
}

void RPCCaller::OnError(const std::shared_ptr<google::protobuf::Message>& errorMsg) {
    // A null message settles nothing: the caller stays pending.
    if (errorMsg) tcs.TrySetResult(std::make_shared<const RPCResponse>(errorMsg, true));
}

void RPCCaller::OnError(const RPCResponsePtr& response) {
    if (response) tcs.TrySetResult(response);
}

RPC::RPC(RPCClock clock)
    : RPCErrorClear(Fixed("RPCErrorClear")),
      RPCErrorMessageNotDefined(Fixed("RPCErrorMessageNotDefined")),
      RPCErrorNotRunning(Fixed("RPCErrorNotRunning")),
      RPCErrorOther(Fixed("RPCErrorOther")),
      RPCErrorShutdown(Fixed("RPCErrorShutdown")),
      RPCErrorTimeout(Fixed("RPCErrorTimeout")),
      _clock(clock ? std::move(clock) : RPCClock([] { return std::chrono::steady_clock::now(); })) {
    // The table builder fills three maps, but only name to command and command to type are needed
    // here; this one is discarded.
    Utility::Proto::Cls2CommandDict classes;
    Utility::Proto::GenerateProtoMappingDict(_type2CommandDict, _command2TypeDict, classes);
    Event = EventModule();
}

void RPC::SetClockForTests(RPCClock clock) {
    _clock = clock ? std::move(clock) : RPCClock([] { return std::chrono::steady_clock::now(); });
}

RPC::~RPC() {
    // Pending awaiters must not outlive the layer silently.
    if (_network) _network->Shutdown("RPC destroyed");
    auto pending = std::move(_callerDict);
    _callerDict.clear();
    // Cleared before the awaiters below resume, so a Call made from one of them gets
    // RPCErrorNotRunning instead of adding an entry to a dying table.
    _isRunning = false;
    _network.reset();
    for (auto& [id, caller] : pending) caller->OnError(RPCErrorShutdown);
}

Task<bool> RPC::ConnectAsync(std::string endPoint, std::optional<Headers> header, int timeoutMilli) {
    // A running connection has to be shut down first; only an unfinished connect may be replaced.
    if (_isRunning) throw System::InvalidOperationException("RPC Connect isRunning");
    // A connect still under way is dropped with its socket, not left running beside the new one.
    if (auto older = std::exchange(_network, nullptr)) older->Shutdown("RPC ConnectAsync replaced");
    auto network = std::make_shared<Network>(_command2TypeDict);
    _network = network;
    bool ok = co_await network->ConnectAsync(std::move(endPoint), std::move(header), timeoutMilli);
    // Say connect A is waiting when connect B starts: B puts its own network in the member, so A
    // wakes to a different pointer and returns false without touching the state that now belongs
    // to B.
    if (_network != network) co_return false;  // replaced or shut down meanwhile
    if (!ok) _network = nullptr;
    _isRunning = ok;
    co_return ok;
}

bool RPC::TryGetMsgID(const std::string& messageName, std::uint32_t& command) const {
    auto it = _type2CommandDict.find(messageName);
    if (it == _type2CommandDict.end()) return false;
    // The output is written only on a hit; on a miss the caller's value stays as it was.
    command = it->second;
    return true;
}

const google::protobuf::Descriptor* RPC::GetMessageType(std::uint32_t command) const {
    auto it = _command2TypeDict.find(command);
    if (it != _command2TypeDict.end()) return it->second;
    CommonLog::Error(System::String::Format("NetWork Receiving command not defined cmd {0}", command));
    return nullptr;
}

bool RPC::Send(const google::protobuf::Message& message) {
    const std::string& name = message.GetDescriptor()->full_name();
    std::uint32_t command = 0;
    // The name is checked before the connection, so an unknown message is reported as such even
    // while the layer is stopped.
    if (!TryGetMsgID(name, command)) {
        CommonLog::Error("RPC Send message not define messageName " + name);
        return false;
    }
    if (!_isRunning) {
        CommonLog::Warning("RPC Send not Running messageName " + name);
        return false;
    }
    if (!_network) {
        CommonLog::Warning("RPC Send network is null messageName " + name);
        return false;
    }
    // Id 0 marks a message that expects no reply, so no caller is registered. The true returned
    // below means handed to the network, not delivered.
    _network->SendMessage(command, 0, message);
    return true;
}

bool RPC::Send(const RawMessage&) {
    // A pre-encoded body has no message name to look up; it goes through Call.
    CommonLog::Error("RPC Send message not define messageName raw_message");
    return false;
}

std::shared_ptr<RPCCaller> RPC::newCaller(std::uint32_t command, std::chrono::steady_clock::time_point expireTime) {
    ++_uniqueId;
    // After 4294967295 the increment wraps to 0, and this second step makes the id 1.
    if (_uniqueId == 0) ++_uniqueId;  // 0 marks a push
    auto caller = std::make_shared<RPCCaller>();
    caller->id = _uniqueId;
    caller->command = command;
    caller->expireTime = expireTime;
    _callerDict[caller->id] = caller;
    return caller;
}

Task<RPCResponsePtr> RPC::Call(std::shared_ptr<const google::protobuf::Message> message, int timeoutMill,
                               const google::protobuf::Descriptor* responseType) {
    // This overload is not a coroutine, so a null message throws right at the call and not through
    // the task.
    if (!message) throw System::ArgumentNullException("message");
    std::string name = message->GetDescriptor()->full_name();
    std::uint32_t command = 0;
    if (!TryGetMsgID(name, command)) {
        CommonLog::Error("RPC Call message not define messageName " + name);
        return Task<RPCResponsePtr>::FromResult(RPCErrorMessageNotDefined);
    }
    return CallCore(std::move(message), nullptr, command, std::move(name), timeoutMill, responseType);
}

Task<RPCResponsePtr> RPC::Call(std::shared_ptr<const RawMessage> message, int timeoutMill,
                               const google::protobuf::Descriptor* responseType) {
    if (!message) throw System::ArgumentNullException("message");
    // A raw message brings its own command number, which is not checked against the table; the
    // name "raw_message" serves only the log lines.
    std::uint32_t command = message->id;
    return CallCore(nullptr, std::move(message), command, "raw_message", timeoutMill, responseType);
}

void RPC::FireWait(bool isSend, const RPCCaller& caller) {
    if (!Event) return;
    Event->Fire(nullptr, RPCWaitEventArgs::Create([&](const std::shared_ptr<RPCWaitEventArgs>& e) {
        e->isSend = isSend;
        e->message = caller.message;
        e->messageType = caller.command;
        e->sequenceID = caller.id;
    }));
}

// Parameters are taken by value because the coroutine frame must own them across the suspension.
// The two early returns register no caller and fire no wait events.
Task<RPCResponsePtr> RPC::CallCore(std::shared_ptr<const google::protobuf::Message> message,
                                   std::shared_ptr<const RawMessage> raw, std::uint32_t command, std::string name,
                                   int timeoutMill, const google::protobuf::Descriptor* responseType) {
    if (!_isRunning) {
        CommonLog::Warning("RPC Call not Running messageName " + name);
        co_return RPCErrorNotRunning;
    }
    if (!_network) {
        CommonLog::Warning("RPC Call network is null messageName " + name);
        co_return RPCErrorNotRunning;
    }
    // The entry is in the table before anything is sent, so a reply can be matched from the first
    // moment. With the clock at 5000 ms and a timeout of 30000, the request expires after 35000
    // ms.
    auto caller = newCaller(command, _clock() + std::chrono::milliseconds(timeoutMill));
    caller->message = std::move(message);
    caller->raw = std::move(raw);
    Event = EventModule();
    // Held by the frame: the layer may be gone when the reply resumes us.
    std::shared_ptr<Event::IEventModule> events = Event;
    // The failure is stored rather than handled in the catch blocks, so that the finishing event
    // below fires for failed and answered requests alike.
    std::exception_ptr failure;
    RPCResponsePtr response;
    Task<RPCResponsePtr> waiting;
    try {
        FireWait(true, *caller);
        waiting = caller->Call(*_network, responseType);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            response = co_await waiting;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (events)
        events->Fire(nullptr, RPCWaitEventArgs::Create([&](const std::shared_ptr<RPCWaitEventArgs>& e) {
            e->isSend = false;
            e->message = caller->message;
            e->messageType = caller->command;
            e->sequenceID = caller->id;
        }));
    if (failure) {
        CommonLog::Error(FullText(failure));
        // A send that throws leaves the entry newCaller added, which would otherwise count as
        // pending until it expired.
        _callerDict.erase(caller->id);
        co_return RPCErrorOther;
    }
    co_return response;
}

void RPC::RemoveIfSame(const std::shared_ptr<RPCCaller>& caller) {
    auto it = _callerDict.find(caller->id);
    // The pointer is compared as well as the id, so a caller that was already taken out cannot
    // remove another one stored under the same id.
    if (it != _callerDict.end() && it->second == caller) _callerDict.erase(it);
}

void RPC::Deliver(const std::shared_ptr<ProtobufMessage>& received) {
    // A frame without Raw counts as a push with command 0. PB must not be null here; Update
    // filters such frames out.
    const std::uint32_t param = received->Raw ? received->Raw->param : 0;
    const std::uint32_t command = received->Raw ? received->Raw->command : 0;
    if (param != 0) {
        std::string line = " " + std::to_string(param) + " param msg: " + Utility::Proto::TypeName(received->PB->GetDescriptor());
        // Replies may carry session data: their text only at the verbose switch.
        if (NetLog::VerboseBytes) line += " " + received->PB->ShortDebugString();
        CommonLog::Log(line, Engine::Color(1, 0, 1, 1));
        auto it = _callerDict.find(param);
        // Reached when a reply comes after its request expired or was cleared; the frame is
        // dropped with a warning.
        if (it == _callerDict.end()) {
            CommonLog::Warning(System::String::Format("RPC Update caller not exists id{0} command {1}", param, command));
            return;
        }
        // This copy keeps the caller alive while event handlers run and while its table entry, and
        // with it the iterator, goes away.
        std::shared_ptr<RPCCaller> caller = it->second;
        // Tested before the reply type, since an error message would seldom have the type the
        // request expects and would be dropped by that check.
        if (command == ErrorCommand) {
            if (Event)
                Event->Fire(nullptr, RPCErroMsgEventArgs::Create([&](const std::shared_ptr<RPCErroMsgEventArgs>& e) {
                    e->message = received->PB;
                    e->messageType = command;
                }));
            // An error reply ends the request as a success does.
            RemoveIfSame(caller);
            caller->OnError(received->PB);
        } else {
            // A reply of another type is ignored and the entry stays, so a later frame with this
            // id can still answer the request, or it expires.
            if (caller->request_type && received->PB->GetDescriptor() != caller->request_type) return;
            RemoveIfSame(caller);
            caller->OnMaybeRPCSuccess(received->PB);
        }
        return;
    }
    if (Event)
        Event->Fire(nullptr, GameServerMessageEvent::Create([&](const std::shared_ptr<GameServerMessageEvent>& e) {
            e->message = received->PB;
            e->messageType = command;
        }));
}

bool RPC::Update() {
    if (!_isRunning || !_network) return false;
    try {
        if (!_network->isRunning()) {
            // Read before OnShutdown, which drops the member's hold on the network.
            auto code = _network->getSocketError();
            // The layer is stopped before the event fires, so a handler finds it not running and
            // can connect again.
            OnShutdown("network not running");
            if (Event)
                Event->Fire(nullptr, GameServerLostConnectEvent::Create([&](const std::shared_ptr<GameServerLostConnectEvent>& e) {
                    e->isForceClose = code == ::WebSocket::WebSocketCloseCode::Away ||
                                      code == ::WebSocket::WebSocketCloseCode::ServerError;
                }));
            return false;
        }
        // While locked, frames are not pulled and requests do not expire, but a lost connection is
        // still noticed by the check above.
        if (rpcLock) return false;
        // Completions resume their awaiters at once, which may shut us down or reconnect:
        // the connection is held here and checked again after each message.
        std::shared_ptr<Network> network = _network;
        network->Receiving();
        while (_isRunning && _network == network) {
            auto received = network->ReceiveMessage();
            if (!received) break;
            if (!received->PB) continue;
            Deliver(received);
        }
        if (!_isRunning) return true;
        auto now = _clock();
        cachesExpiredList.clear();
        // Expired callers are collected first because completing one can add or erase table
        // entries, which would disturb this loop. The comparison is strict: a request due at
        // exactly the current time waits for a later frame.
        for (const auto& [id, caller] : _callerDict)
            if (caller->expireTime < now) cachesExpiredList.push_back(caller);
        for (const auto& caller : cachesExpiredList) {
            RemoveIfSame(caller);
            // If an earlier completion in this loop already settled this caller, say through
            // Clear, the timeout has no effect.
            caller->OnError(RPCErrorTimeout);
        }
        cachesExpiredList.clear();
        return true;
    } catch (const std::exception& e) {
        CommonLog::Error(std::string("RPC Update Exception ") + e.what());
        return false;
    }
}

void RPC::OnShutdown(const std::string& reason) {
    CommonLog::Log("RPC Shutdown OnShutdown " + reason);
    // Flag and table first: code resumed below sees a stopped layer and cannot add to it.
    _network = nullptr;
    _isRunning = false;
    auto pending = std::move(_callerDict);
    // A moved-from map has no guaranteed content, so it is emptied explicitly.
    _callerDict.clear();
    try {
        for (auto& [id, caller] : pending) caller->OnError(RPCErrorShutdown);
    } catch (const std::exception& e) {
        CommonLog::Error(System::String::Format("RPC Shutdown OnShutdown Exception {0}", std::string(e.what())));
    }
    CommonLog::Log("RPC Shutdown OnShutdown Success");
}

void RPC::Shutdown(const std::string& reason) {
    if (!_isRunning) {
        CommonLog::Warning("RPC Shutdown not running");
        return;
    }
    // The socket is closed first, then OnShutdown drops it and settles the pending requests.
    if (_network) _network->Shutdown(reason);
    OnShutdown(reason);
    CommonLog::Log("RPC Shutdown " + reason + " End");
}

void RPC::Clear() {
    if (!_isRunning) {
        CommonLog::Warning("RPC Clear not running");
        return;
    }
    // The connection stays up. Detaching the table first means that requests made by resumed
    // awaiters go into the emptied table and are not failed by this loop.
    auto pending = std::move(_callerDict);
    _callerDict.clear();
    for (auto& [id, caller] : pending) caller->OnError(RPCErrorClear);
    CommonLog::Log("RPC Clear End");
}

} // namespace ModuleRuntime::Net
