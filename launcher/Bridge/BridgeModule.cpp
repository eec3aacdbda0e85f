/*
 * Selects one bridge entity from the running platform, initialises it, and passes the module's
 * clear on to it. All the work happens inside the OnInitAsync call itself, so the returned task is
 * already complete.
 */
#include "launcher/Bridge/BridgeModule.h"

#include "core/Log/CommonLog.h"
#include "engine/Application.h"
#include "launcher/Bridge/BridgeEntities.h"
#include "launcher/Bridge/ReactBridgeSetting.h"
#include "runtime/Format.h"
#include "runtime/Task.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Bridge {

BridgeModule::~BridgeModule() = default;

std::shared_ptr<IBridgeEntity> BridgeModule::CreateEntityForPlatform() {
    using Engine::RuntimePlatform;
    const RuntimePlatform platform = Engine::Application::platform();
    switch (platform) {
    case RuntimePlatform::OSXEditor:
    case RuntimePlatform::WindowsEditor: return std::make_shared<BridgeEditor>();
    case RuntimePlatform::WindowsPlayer: return std::make_shared<BridgeWindows>();
    case RuntimePlatform::IPhonePlayer: return std::make_shared<BridgeIphone>();
    case RuntimePlatform::Android: return std::make_shared<BridgeAndroid>();
    case RuntimePlatform::WebGLPlayer:
        // The React setting is read only for the web player and decides whether messages reach the
        // page or are just logged.
        if (IsUseReactBridge()) return std::make_shared<BridgeWebGLReact>();
        return std::make_shared<BridgeWebGL>();
    default:
        Log::CommonLog::Error(System::String::Format("Unknown Platform={0}", Engine::ToString(platform)));
        return std::make_shared<BridgeDefault>();
    }
}

BridgeModule::Task<> BridgeModule::OnInitAsync() {
    // Stored before its Init runs, so workerEntity() already returns it during that call. An
    // exception from Init leaves this method directly, not through the task.
    _workerEntity = CreateEntityForPlatform();
    _workerEntity->Init();
    return System::Threading::Tasks::CompletedTask();
}

void BridgeModule::OnClear() {
    ModuleBase::OnClear();
    // Without an earlier init there is no entity to clear. The pointer is not reset, so
    // workerEntity() still returns the entity afterwards.
    if (_workerEntity) _workerEntity->Clear();
}

} // namespace ModuleRuntime::Bridge

MR_REGISTER_INTERFACE(ModuleRuntime::Bridge::IBridgeModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::Bridge::BridgeModule, ModuleRuntime::Modules::ModuleBase,
                 ModuleRuntime::Bridge::IBridgeModule)
