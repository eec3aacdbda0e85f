#pragma once
// The root module (slot 5): connects the framework to the device. It holds the platform,
// the target frame rate and the game speed, and fires DeviceScreenOrSafeAreaUpdatedEvent
// through the event module whenever the screen size, safe area or orientation changed
// since its last update (so its first update always fires). Entity singletons hang under
// it. Main thread only.

#include <memory>

#include "core/Modules/ModuleBase.h"
#include "core/Root/IRootModule.h"
#include "engine/Math.h"
#include "engine/Screen.h"

namespace ModuleRuntime::Event {
class IEventModule;
}

namespace ModuleRuntime::Root {

class RootModule : public Modules::ModuleBase, public virtual IRootModule {
public:
    // Detects the platform; the frame rate of 60 is not pushed to the engine.
    RootModule();
    ~RootModule() override;

    void SetTargetFramerate(int newTargetFramerate) override;
    void SetUpdateSpeedMultiplier(float newUpdateSpeedMultiplier) override;
    int TargetFramerate() const override { return _targetFramerate; }
    float UpdateSpeedMultiplier() const override { return _updateSpeedMultiplier; }
    Platform m_Platform() const override { return _platform; }
    void SetOverridePlatform(Platform platform) override;

protected:
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;

    // Where the screen event goes: the module table's event module (null when absent).
    virtual std::shared_ptr<Event::IEventModule> FindEventModule() const;

private:
    Platform _platform = Platform::Unknown;
    int _targetFramerate = 60;
    float _updateSpeedMultiplier = 1.0f;
    int lastScreenWidth = 0;
    int lastScreenHeight = 0;
    Engine::Rect lastSafeArea{0.0f, 0.0f, 0.0f, 0.0f};
    Engine::ScreenOrientation lastOrientation = Engine::ScreenOrientation::Unknown;
};

} // namespace ModuleRuntime::Root
