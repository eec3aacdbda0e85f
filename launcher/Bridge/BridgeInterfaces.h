#pragma once
// The host bridge's contracts. U2P_ messages go from the game to the host, P2U_ messages
// from the host to the game. The receiver side (IBridgeReceiver, IBridgeMessageHandle) is
// implemented by the hot-update code's component "ProjectRuntime.BridgeMessageHandle.
// BridgeMessageHandle".

#include <cstdint>
#include <memory>
#include <string>

#include <boost/describe/enum.hpp>

#include "core/Modules/IModule.h"
#include "runtime/Enum.h"

namespace ModuleRuntime::Bridge {

enum class Back2ReactErrorCode : std::int32_t {
    EngineBundle = 1,
    InitialWebSocket = 2,
    ReplayException = 3,
};
BOOST_DESCRIBE_ENUM(Back2ReactErrorCode, EngineBundle, InitialWebSocket, ReplayException)

class IBridgeSend {
public:
    virtual ~IBridgeSend() = default;
    virtual void U2P_EngineReady() = 0;
    virtual void U2P_GameEnd() = 0;
    virtual void U2P_Back2React() = 0;
    virtual void U2P_Back2React(Back2ReactErrorCode errorCode, const std::string& message) = 0;
    virtual void U2P_GameStateReady() = 0;
};

class IBridgeEntity : public virtual IBridgeSend {
public:
    ~IBridgeEntity() override = default;
    virtual void Init() = 0;
    virtual void Clear() = 0;
};

class IBridgeReceiver {
public:
    virtual ~IBridgeReceiver() = default;
    virtual void P2U_EnterBattlefield(const std::string& msg) = 0;
    virtual void P2U_ExitBattlefield() = 0;
    virtual void P2U_OnFBOSizeChange(const std::string& msg) = 0;
    virtual void P2U_EnterReplay(const std::string& msg) = 0;
};

class IBridgeMessageHandle : public virtual IBridgeReceiver {
public:
    ~IBridgeMessageHandle() override = default;
    virtual void Init() = 0;
    virtual void Clear() = 0;
};

class IBridgeModule : public virtual Modules::IModule {
public:
    ~IBridgeModule() override = default;
    // The platform's bridge entity; null until the module has initialised.
    virtual std::shared_ptr<IBridgeEntity> workerEntity() const = 0;
};

} // namespace ModuleRuntime::Bridge
