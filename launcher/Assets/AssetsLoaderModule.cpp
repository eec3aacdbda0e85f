/*
 * Forwards instance creation and release to the content system, and cache access to the
 * AssetsManager singleton. The interface carries the shared bodies, while the module class adds
 * the overloads that take a parent or a typed handle and leads them back to the same calls. A
 * separate static error hook logs failures and passes remote download errors on to the host
 * through the bridge, giving up with a warning when a link in that chain is absent.
 */
#include "launcher/Assets/AssetsLoaderModule.h"

#include "core/Modules/ModuleManager.h"
#include "launcher/Assets/AssetsManager.h"
#include "launcher/Bridge/BridgeInterfaces.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Assets {

using Log::CommonLog;

std::shared_ptr<SpriteAssets> IAssetsLoaderModule::Sprite() { return AssetsManager::Instance()->Sprite(); }
std::shared_ptr<PrefabAssets> IAssetsLoaderModule::Prefab() { return AssetsManager::Instance()->Prefab(); }
std::shared_ptr<ShaderAssets> IAssetsLoaderModule::Shader() { return AssetsManager::Instance()->Shader(); }

InstanceHandle IAssetsLoaderModule::InstantiateAsync(const std::string& key, Engine::Vector3 position,
                                                     Engine::Quaternion rotation,
                                                     const Engine::Ref<Engine::Transform>& parent, bool trackHandle) {
    return Engine::ContentSystem::InstantiateAsync(key, position, rotation, parent, trackHandle);
}

bool IAssetsLoaderModule::ReleaseInstance(const Engine::Ref<Engine::GameObject>& instance) {
    return Engine::ContentSystem::ReleaseInstance(instance);
}

// False means the handle was already invalid and nothing was released; true means Release was
// called on it.
bool IAssetsLoaderModule::ReleaseInstance(const Engine::AsyncOperationHandle& handle) {
    if (!handle.IsValid()) return false;
    handle.Release();
    return true;
}

InstanceHandle AssetsLoaderModule::InstantiateAsync(const std::string& key, const Engine::Ref<Engine::Transform>& parent,
                                                    bool instantiateInWorldSpace, bool trackHandle) {
    return InstantiateAsyncInternal(key, parent, instantiateInWorldSpace, trackHandle, 0);
}

// The unnamed last parameter is a try count that has no effect: one call makes one attempt.
InstanceHandle AssetsLoaderModule::InstantiateAsyncInternal(const std::string& key,
                                                            const Engine::Ref<Engine::Transform>& parent,
                                                            bool instantiateInWorldSpace, bool trackHandle, int) {
    return Engine::ContentSystem::InstantiateAsync(key, parent, instantiateInWorldSpace, trackHandle);
}

// The conversion selects the untyped overload, and the qualified name calls its body directly
// without virtual dispatch, so the validity check there covers typed handles too.
bool AssetsLoaderModule::ReleaseInstance(const InstanceHandle& handle) {
    return IAssetsLoaderModule::ReleaseInstance(Engine::AsyncOperationHandle(handle));
}

void AssetsLoaderModule::HandleAddressableException(const Engine::AsyncOperationHandle& op, std::exception_ptr ex) {
    const std::string text = System::ExceptionText(ex);
    // IsValid is tested first so that the status is read only from a valid handle. Without a
    // failed operation the text is logged as plain information, not as an error.
    if (op.IsValid() && op.Status() == Engine::OpStatus::Failed) {
        CommonLog::Error(text);
        CommonLog::Log("Failed op : " + op.DebugName());
    } else {
        CommonLog::Log(text);
    }
    bool remote = false;
    // Rethrowing is the way to learn the type inside an exception_ptr, and doing so with a null
    // one is undefined, hence the test. Other types are swallowed and leave remote false.
    if (ex) {
        try {
            std::rethrow_exception(ex);
        } catch (const Engine::RemoteProviderException&) {
            remote = true;
        } catch (...) {
        }
    }
    if (!remote) return;
    std::shared_ptr<Bridge::IBridgeModule> bridge;
    // The module lookup may throw; catching it here keeps the error hook from raising a second
    // exception over the one being reported.
    try {
        bridge = Modules::ModuleManager::GetModule<Bridge::IBridgeModule>();
    } catch (...) {
        CommonLog::Warning("HandleAddressableException: no module table, the download error is not reported to the host: " +
                           System::ExceptionText(std::current_exception()));
        return;
    }
    if (!bridge) {
        CommonLog::Warning("HandleAddressableException: no bridge module, the download error is not reported to the host");
        return;
    }
    auto worker = bridge->workerEntity();
    if (!worker) {
        CommonLog::Warning(
            "HandleAddressableException: the bridge has no worker entity, the download error is not reported to the host");
        return;
    }
    // The host gets the same text that was logged above.
    worker->U2P_Back2React(Bridge::Back2ReactErrorCode::EngineBundle, text);
}

} // namespace ModuleRuntime::Assets

MR_REGISTER_INTERFACE(ModuleRuntime::Assets::IAssetsLoaderModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::Assets::AssetsLoaderModule, ModuleRuntime::Modules::ModuleBase,
                 ModuleRuntime::Assets::IAssetsLoaderModule)
