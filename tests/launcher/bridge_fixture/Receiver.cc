// A stand-in "ProjectRuntime" assembly whose bridge receiver writes each call to the engine
// log ("receiver <call>"), so the bridge's tests can read what reached it.
#include <string>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/HostMessages.h"
#include "launcher/Bridge/BridgeInterfaces.h"
#include "runtime/Type.h"

namespace ProjectRuntime::BridgeMessageHandle {

// Each override writes one log line, with a string payload appended unchanged after a space. A
// call of P2U_EnterReplay("x") logs "receiver P2U_EnterReplay x", so a test can match the whole
// line.
class BridgeMessageHandle : public Engine::MonoBehaviour, public virtual ModuleRuntime::Bridge::IBridgeMessageHandle {
public:
    void Init() override { Engine::Debug::Log("receiver Init"); }
    void Clear() override { Engine::Debug::Log("receiver Clear"); }
    void P2U_EnterBattlefield(const std::string& msg) override { Engine::Debug::Log("receiver P2U_EnterBattlefield " + msg); }
    void P2U_ExitBattlefield() override { Engine::Debug::Log("receiver P2U_ExitBattlefield"); }
    void P2U_OnFBOSizeChange(const std::string& msg) override { Engine::Debug::Log("receiver P2U_OnFBOSizeChange " + msg); }
    void P2U_EnterReplay(const std::string& msg) override { Engine::Debug::Log("receiver P2U_EnterReplay " + msg); }
};

namespace {
// The host reaches exactly these methods.
const bool registered = [] {
    using Engine::HostMessages;
    // This runs in the initialiser of a namespace-scope constant, so the names are registered as
    // the library loads. Init and Clear are left out, so no message name registered here leads to
    // them.
    HostMessages::Register<BridgeMessageHandle>("P2U_EnterBattlefield", &BridgeMessageHandle::P2U_EnterBattlefield);
    HostMessages::Register<BridgeMessageHandle>("P2U_ExitBattlefield", &BridgeMessageHandle::P2U_ExitBattlefield);
    HostMessages::Register<BridgeMessageHandle>("P2U_OnFBOSizeChange", &BridgeMessageHandle::P2U_OnFBOSizeChange);
    HostMessages::Register<BridgeMessageHandle>("P2U_EnterReplay", &BridgeMessageHandle::P2U_EnterReplay);
    return true;
}();
} // namespace

} // namespace ProjectRuntime::BridgeMessageHandle

// Listing the interface as a base is what sets this type apart from the component that
// PlainComponent.cc registers under the same name. Without it the registration would not mention
// the receiver interface.
MR_REGISTER_TYPE(ProjectRuntime::BridgeMessageHandle::BridgeMessageHandle, Engine::MonoBehaviour,
                 ModuleRuntime::Bridge::IBridgeMessageHandle)
