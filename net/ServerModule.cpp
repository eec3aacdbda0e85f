/*
 * Connects the game to its server through the request layer, and ties the current socket's raw
 * frames and a server handle created by class name to that connection. After a successful connect
 * the frame listener is put on the current socket, then the handle is made if there is none and
 * reset. An update runs the request layer first and the handle second, so the handle works with
 * what that update brought in. While the silence flag is set, sends, pings and requests return at
 * once without reaching the request layer. Closing and clearing shut the request layer down before
 * the handle is told to leave.
 */
#include "net/ServerModule.h"

#include <google/protobuf/descriptor.h>

#include <exception>
#include <mutex>

#include "core/Log/CommonLog.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Net {

using Log::CommonLog;
using System::Threading::Tasks::Task;

namespace {
constexpr const char* ShutdownReason = "Manual Shutdown";

std::optional<std::vector<std::string>>& HandleAssemblies() {
    static std::optional<std::vector<std::string>> names;
    return names;
}

const System::Assembly* FindHandleAssembly() {
    if (const auto& names = HandleAssemblies()) {
        // Entries with another name are skipped without a lookup. A matching entry whose Find
        // gives null does not end the search; the loop goes on to the next one.
        for (const auto& name : *names)
            if (name == ServerModule::HandleAssemblyName)
                if (const auto* assembly = System::Assembly::Find(name)) return assembly;
        // A list that is set is final: without a match the loaded assemblies are not tried, so an
        // empty list makes the lookup fail.
        return nullptr;
    }
    for (const auto* assembly : System::Assembly::GetAssemblies())
        if (assembly->Name() == ServerModule::HandleAssemblyName) return assembly;
    return nullptr;
}
} // namespace

void ServerModule::SetHandleAssembliesForTests(std::optional<std::vector<std::string>> simpleNames) {
    HandleAssemblies() = std::move(simpleNames);
}

ServerModule::ServerModule() : _rpc(std::make_unique<RPC>()) {
    // One listener object, so that unsubscribing finds it. The socket dispatches only inside
    // our own update, and the destructor takes the listener off.
    _rawListener = ::WebSocket::WebSocketMessageEventHandler([this](const Bytes& data) { OnRawMessage(data); });
}

ServerModule::~ServerModule() {
    // The listener captures this, so a socket that outlives the module must not keep it. Before a
    // first connect there may be no network or no socket, hence both tests.
    if (const auto& network = _rpc->CurrentNetwork(); network && network->Socket())
        network->Socket()->remove_OnMessage(_rawListener);
}

float ServerModule::PingTime() const { return _serverHandle ? _serverHandle->PingTime() : 0.0f; }

// A refused or failed connect is logged and gives false. An empty address ends in an exception
// instead, and so does a handle that cannot be made, since that step lies outside both try blocks.
Task<bool> ServerModule::ConnectAsync(std::string serverAddress, std::optional<Headers> header, int timeoutMilli) {
    if (serverAddress.empty()) throw System::InvalidOperationException("Empty server ip!");
    if (_isConnecting) {
        // The connect under way goes on; this one did not connect anything.
        CommonLog::Error("Server ConnectAsync _isConnecting");
        co_return false;
    }
    // Kept alive until the connect has ended: the table may drop the module meanwhile.
    auto self = weak_from_this().lock();
    // Set before the first wait, so a second call made meanwhile is turned away above. Each return
    // below is preceded by clearing it; otherwise no later connect could start.
    _isConnecting = true;
    std::exception_ptr failure;
    bool connected = false;
    try {
        auto connecting = _rpc->ConnectAsync(std::move(serverAddress), std::move(header), timeoutMilli);
        connected = co_await connecting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !connected) {
        CommonLog::Error("Failed to connect to server");
        _isConnecting = false;
        co_return false;
    }
    if (!failure) {
        try {
            const auto& network = _rpc->CurrentNetwork();
            if (!network || !network->Socket()) throw System::NullReferenceException();
            // Taking the listener off first keeps a reused socket from carrying it twice, which
            // would hand each frame to game code twice.
            network->Socket()->remove_OnMessage(_rawListener);
            network->Socket()->add_OnMessage(_rawListener);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        CommonLog::Error(System::String::Format("Failed to connect to server, Exception {0}", System::ExceptionText(failure)));
        _isConnecting = false;
        co_return false;
    }
    // Cleared before the handle is made and reset, so code run by Start or Reset already sees the
    // connect as over.
    _isConnecting = false;
    CommonLog::Log("Server Connect Success");
    CreateServerHandle();
    // The local copy keeps the handle alive even if Reset leads back into Close, which empties the
    // member. A first connect runs Start and then Reset; a reconnect with the handle still in
    // place runs just Reset.
    if (auto handle = _serverHandle) handle->Reset();
    co_return true;
}

// Keeps an existing handle, so a later connect does not start a second one. The class is looked up
// by name, which spares this module a compile-time dependency on game code; a missing assembly, a
// missing type or a wrong interface each throws its own message.
void ServerModule::CreateServerHandle() {
    if (_serverHandle) return;
    const System::Assembly* assembly = FindHandleAssembly();
    if (!assembly)
        throw System::InvalidOperationException(std::string("Cannot find assembly for ") + HandleAssemblyName + ".");
    const System::Type* type = assembly->GetType(HandleClassName);
    if (!type)
        throw System::InvalidOperationException(std::string("Cannot find type ") + HandleClassName + " in " +
                                                HandleAssemblyName + ".");
    auto instance = type->CreateInstance();
    auto handle = std::dynamic_pointer_cast<IServerHandle>(instance);
    if (!handle)
        throw System::InvalidOperationException(std::string(HandleClassName) + " does not implement IServerHandle.");
    // Stored before Start, so code that Start calls can already find it through ServerHandle().
    _serverHandle = handle;
    handle->Start();
}

void ServerModule::OnRawMessage(const Bytes& data) {
    // A copy: the handler may replace itself.
    if (auto handler = _messageHandler) handler(data);
}

void ServerModule::DropHandle() {
    // The member is emptied before Leave runs, so a Leave that calls Close again finds null and is
    // not entered twice.
    if (auto handle = std::exchange(_serverHandle, nullptr)) handle->Leave();
}

void ServerModule::Close() {
    _rpc->Shutdown(ShutdownReason);
    DropHandle();
}

// Exceptions from the request layer become a logged false here, while the raw overload and Ping
// let them through.
bool ServerModule::Send(const google::protobuf::Message& message) {
    if (_silence) return false;
    try {
        return _rpc->Send(message);
    } catch (...) {
        CommonLog::Error(System::String::Format("send message failed {0}", System::ExceptionText(std::current_exception())));
        return false;
    }
}

bool ServerModule::Send(const RawMessage& message) {
    if (_silence) return false;
    return _rpc->Send(message);
}

bool ServerModule::Ping(const google::protobuf::Message& pingMessage) {
    if (_silence) return false;
    return _rpc->Send(pingMessage);
}

const google::protobuf::Descriptor* ServerModule::GetMessageType(std::uint32_t command) const {
    return _rpc->GetMessageType(command);
}

// Not a coroutine itself, so a null message throws straight at the caller. Silence is tested
// first: a silenced module answers even a null message, with a null result and the error flag off.
Task<IServerModule::RequestResult> ServerModule::_Request(MessagePtr message,
                                                          const google::protobuf::Descriptor* request_type) {
    if (_silence) return Task<RequestResult>::FromResult(RequestResult{nullptr, false});
    if (!message) throw System::ArgumentNullException("message");
    // Read before the message is moved into the call; the name is needed later for the error log.
    std::string typeName = message->GetDescriptor()->name();
    return RequestCore(_rpc->Call(std::move(message), DefaultTimeOut, request_type), std::move(typeName));
}

Task<IServerModule::RequestResult> ServerModule::_Request(RawMessagePtr message,
                                                          const google::protobuf::Descriptor* request_type) {
    if (_silence) return Task<RequestResult>::FromResult(RequestResult{nullptr, false});
    if (!message) throw System::ArgumentNullException("message");
    return RequestCore(_rpc->Call(std::move(message), DefaultTimeOut, request_type), "RawMessage");
}

Task<IServerModule::RequestResult> ServerModule::RequestCore(Task<RPCResponsePtr> call, std::string typeName) {
    // Touches no member after the wait: the module may be gone when the call ends.
    RPCResponsePtr response = co_await call;
    // An error without text is passed on through isError but leaves no log line.
    if (response->isError && !response->errorStr.empty())
        CommonLog::Error("Server RPC " + typeName + " error " + response->errorStr);
    co_return RequestResult{response->message, response->isError};
}

// The argument is ignored, so the handle is reset on pausing and on resuming alike.
void ServerModule::OnApplicationPause(bool) {
    if (auto handle = _serverHandle) handle->Reset();
}

void ServerModule::OnUpdate(float, float) {
    _rpc->Update();
    if (auto handle = _serverHandle) handle->Update();
}

void ServerModule::OnClear() {
    CommonLog::Log(ShutdownReason);
    _rpc->Shutdown(ShutdownReason);
    _rpc->Clear();
    DropHandle();
}

} // namespace ModuleRuntime::Net

MR_REGISTER_INTERFACE(ModuleRuntime::Net::IServerModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_INTERFACE(ModuleRuntime::Net::IServerHandle)
MR_REGISTER_TYPE(ModuleRuntime::Net::ServerModule, ModuleRuntime::Modules::ModuleBase, ModuleRuntime::Net::IServerModule)
