// "ProjectRuntime.Net.ServerHandle": what the sample game adds on top of the connection. The
// server module makes it after the first connect and drives it every frame.
#include "core/Log/CommonLog.h"
#include "net/IServerHandle.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace ProjectRuntime::Net {

class ServerHandle final : public System::Object, public virtual ModuleRuntime::Net::IServerHandle {
public:
    ServerHandle() = default;
    ~ServerHandle() override;

    void Start() override { ModuleRuntime::Log::CommonLog::Log("[ServerHandle] Start"); }
    void Update() override { ++_updates; }
    void Leave() override { ModuleRuntime::Log::CommonLog::Log("[ServerHandle] Leave"); }
    void Reset() override { ModuleRuntime::Log::CommonLog::Log("[ServerHandle] Reset"); }
    // The sample measures no round trips.
    float PingTime() const override { return 0; }

private:
    long _updates = 0;
};

ServerHandle::~ServerHandle() = default;

} // namespace ProjectRuntime::Net

MR_REGISTER_TYPE(ProjectRuntime::Net::ServerHandle, ModuleRuntime::Net::IServerHandle)
