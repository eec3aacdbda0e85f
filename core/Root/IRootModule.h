#pragma once
// The root module: platform, target frame rate and game speed; parent of the entity
// singletons.

#include "core/Modules/IModule.h"
#include "core/Root/Platform.h"

namespace ModuleRuntime::Root {

class IRootModule : public virtual Modules::IModule {
public:
    ~IRootModule() override = default;

    // Values below 2 become 1; applied to the engine.
    virtual void SetTargetFramerate(int newTargetFramerate) = 0;
    // Applied to the engine's time scale as it is.
    virtual void SetUpdateSpeedMultiplier(float newUpdateSpeedMultiplier) = 0;
    virtual int TargetFramerate() const = 0;
    virtual float UpdateSpeedMultiplier() const = 0;
    virtual Platform m_Platform() const = 0;
    virtual void SetOverridePlatform(Platform platform) = 0;
};

} // namespace ModuleRuntime::Root
