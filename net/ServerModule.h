#pragma once
// The server module (slot 6): owns the request layer, connects with a time-out, sends, pings
// and requests, hands every raw frame to game code's handler, and makes and drives the game's
// server handle. It sends no heartbeat and never reconnects by itself; that is the handle's.
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "core/Modules/ModuleBase.h"
#include "net/IServerHandle.h"
#include "net/IServerModule.h"
#include "net/RPC.h"
#include "net/WebSocket/WebSocketTypes.h"

namespace ModuleRuntime::Net {

class ServerModule : public Modules::ModuleBase, public virtual IServerModule {
public:
    static constexpr int DefaultTimeOut = 30000;
    static constexpr const char* HandleAssemblyName = "ProjectRuntime";
    static constexpr const char* HandleClassName = "ProjectRuntime.Net.ServerHandle";

    ServerModule();
    ~ServerModule() override;

    bool IsConnecting() const override { return _isConnecting; }
    bool IsNetworkNormal() const override { return _rpc->isRunning(); }
    float PingTime() const override;
    const std::optional<std::string>& LastServerAddress() const override { return _lastServerAddress; }
    System::Threading::Tasks::Task<bool> ConnectAsync(std::string serverAddress, std::optional<Headers> header,
                                                      int timeoutMilli) override;
    void Close() override;
    bool Send(const google::protobuf::Message& message) override;
    // A pre-encoded body has no name to look up: refused by the request layer.
    bool Send(const RawMessage& message);
    bool Ping(const google::protobuf::Message& pingMessage) override;
    const google::protobuf::Descriptor* GetMessageType(std::uint32_t command) const override;
    System::Threading::Tasks::Task<RequestResult> _Request(MessagePtr message,
                                                           const google::protobuf::Descriptor* request_type) override;
    System::Threading::Tasks::Task<RequestResult> _Request(RawMessagePtr message,
                                                           const google::protobuf::Descriptor* request_type) override;
    void OnApplicationPause(bool pause) override;
    void SetGameId(const std::string&, const std::string&) override {}
    std::optional<std::string> GetGameId(const std::string&) override { return std::nullopt; }
    void RegisterMessageHandle(MessageHandler handler) override { _messageHandler = std::move(handler); }

    void Lock(bool isLock) noexcept { _rpc->rpcLock = isLock; }
    bool TryGetMsgID(const std::string& messageName, std::uint32_t& command) const {
        return _rpc->TryGetMsgID(messageName, command);
    }
    bool Silence() const noexcept { return _silence; }
    void SetSilence(bool value) noexcept { _silence = value; }

    // The current server handle, or null.
    const std::shared_ptr<IServerHandle>& ServerHandle() const noexcept { return _serverHandle; }

    // Test seams: the request layer's expiry clock, and the assemblies (simple names, in this
    // order) searched for the server handle instead of the loaded ones (nullopt restores them).
    void SetClockForTests(RPCClock clock) { _rpc->SetClockForTests(std::move(clock)); }
    RPC& RequestLayerForTests() noexcept { return *_rpc; }
    static void SetHandleAssembliesForTests(std::optional<std::vector<std::string>> simpleNames);

protected:
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnClear() override;

private:
    static System::Threading::Tasks::Task<RequestResult> RequestCore(
        System::Threading::Tasks::Task<RPCResponsePtr> call, std::string typeName);
    void CreateServerHandle();
    void OnRawMessage(const Bytes& data);
    void DropHandle();

    std::unique_ptr<RPC> _rpc;
    std::optional<std::string> _lastServerAddress;
    std::shared_ptr<IServerHandle> _serverHandle;
    bool _silence = false;
    bool _isConnecting = false;
    MessageHandler _messageHandler;
    ::WebSocket::WebSocketMessageEventHandler _rawListener;
};

} // namespace ModuleRuntime::Net
