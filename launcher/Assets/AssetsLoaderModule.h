#pragma once
// The asset-loading module (slot "ModuleRuntime.Assets.AssetsLoaderModule"): the content
// system's loads and instances by address, and the asset manager's caches. It keeps no
// state of its own.

#include <exception>

#include "core/Modules/ModuleBase.h"
#include "launcher/Assets/IAssetsLoaderModule.h"

namespace ModuleRuntime::Assets {

class AssetsLoaderModule : public Modules::ModuleBase, public virtual IAssetsLoaderModule {
public:
    // Kept for callers; no operation retries.
    static inline int TRY_LOAD_ASSETS_TIMES = 3;

    AssetsLoaderModule() = default;

    using IAssetsLoaderModule::InstantiateAsync;
    using IAssetsLoaderModule::ReleaseInstance;
    InstanceHandle InstantiateAsync(const std::string& key, const Engine::Ref<Engine::Transform>& parent,
                                    bool instantiateInWorldSpace, bool trackHandle) override;
    bool ReleaseInstance(const InstanceHandle& handle) override;

    // The form of the content system's error hook: logs the failed operation and reports a
    // failed remote download to the host (code EngineBundle) through the bridge's worker
    // entity. Installed by nothing here; game code may install it.
    static void HandleAddressableException(const Engine::AsyncOperationHandle& op, std::exception_ptr ex);

private:
    InstanceHandle InstantiateAsyncInternal(const std::string& key, const Engine::Ref<Engine::Transform>& parent,
                                            bool instantiateInWorldSpace, bool trackHandle, int tryCount);
};

} // namespace ModuleRuntime::Assets
