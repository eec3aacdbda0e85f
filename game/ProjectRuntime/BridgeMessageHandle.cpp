// "ProjectRuntime.BridgeMessageHandle.BridgeMessageHandle": the sample game's receiver of the
// host's P2U_ messages. The bridge module adds it to the "BridgeMessageHandle" object.
#include <string>

#include "core/Log/CommonLog.h"
#include "engine/Component.h"
#include "engine/HostMessages.h"
#include "launcher/Bridge/BridgeInterfaces.h"
#include "runtime/Type.h"

namespace ProjectRuntime::BridgeMessageHandle {

// The four P2U_ handlers can be reached two ways: as overrides through IBridgeMessageHandle, and
// by name through the HostMessages table filled below. Both end in the same method, and here each
// handler only writes its name and payload to the log.
class BridgeMessageHandle : public Engine::MonoBehaviour, public virtual ModuleRuntime::Bridge::IBridgeMessageHandle {
public:
    // Copy-constructs as BridgeMessageHandle exactly, so a derived class must override this again
    // or its own part is sliced off.
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<BridgeMessageHandle>(*this); }

    void Init() override { Log("Init"); }
    void Clear() override { Log("Clear"); }
    void P2U_EnterBattlefield(const std::string& msg) override { Log("P2U_EnterBattlefield " + msg); }
    void P2U_ExitBattlefield() override { Log("P2U_ExitBattlefield"); }
    void P2U_OnFBOSizeChange(const std::string& msg) override { Log("P2U_OnFBOSizeChange " + msg); }
    void P2U_EnterReplay(const std::string& msg) override { Log("P2U_EnterReplay " + msg); }

private:
    static void Log(const std::string& what) { ModuleRuntime::Log::CommonLog::Log("[BridgeMessageHandle] " + what); }
};

namespace {
// The host reaches exactly these methods; registered with the type, after the loader's checks.
[[maybe_unused]] const bool handlers = Engine::HotUpdate::Detail::Defer(+[]() -> bool {
    using Engine::HostMessages;
    // The string is the lookup key and must match what the host sends letter for letter; the
    // compiler checks only the method pointer. A new handler needs its own line here as well as
    // the override.
    HostMessages::Register<BridgeMessageHandle>("P2U_EnterBattlefield", &BridgeMessageHandle::P2U_EnterBattlefield);
    // This handler takes no argument, unlike the other three.
    HostMessages::Register<BridgeMessageHandle>("P2U_ExitBattlefield", &BridgeMessageHandle::P2U_ExitBattlefield);
    HostMessages::Register<BridgeMessageHandle>("P2U_OnFBOSizeChange", &BridgeMessageHandle::P2U_OnFBOSizeChange);
    HostMessages::Register<BridgeMessageHandle>("P2U_EnterReplay", &BridgeMessageHandle::P2U_EnterReplay);
    return true;
});
} // namespace

} // namespace ProjectRuntime::BridgeMessageHandle

MR_REGISTER_TYPE(ProjectRuntime::BridgeMessageHandle::BridgeMessageHandle, Engine::MonoBehaviour,
                 ModuleRuntime::Bridge::IBridgeMessageHandle)
