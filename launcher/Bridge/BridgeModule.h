#pragma once
// The host bridge module: picks the running platform's bridge entity when it initialises
// and keeps it until it is cleared. Main thread only.

#include <memory>

#include "core/Modules/ModuleBase.h"
#include "launcher/Bridge/BridgeInterfaces.h"

namespace ModuleRuntime::Bridge {

class BridgeModule : public Modules::ModuleBase, public virtual IBridgeModule {
public:
    BridgeModule() = default;
    ~BridgeModule() override;

    std::shared_ptr<IBridgeEntity> workerEntity() const override { return _workerEntity; }

    // The entity for the platform (the web player asks IsUseReactBridge); an unknown
    // platform logs "Unknown Platform={0}" and gets BridgeDefault.
    static std::shared_ptr<IBridgeEntity> CreateEntityForPlatform();

protected:
    // Chooses the entity and runs its Init; an error there fails the initialisation.
    Task<> OnInitAsync() override;
    void OnClear() override;

private:
    std::shared_ptr<IBridgeEntity> _workerEntity;
};

} // namespace ModuleRuntime::Bridge
