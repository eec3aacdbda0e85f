/*
 * Keeps the framework's view of the device and pushes settings to the engine. The setters store a
 * value and forward it at once, while OnUpdate polls the screen, compares it with the values of
 * the previous update and fires one event through the event module if anything differs. The
 * platform is detected once, at construction, and changes afterwards only through the override.
 */
#include "core/Root/RootModule.h"

#include "core/Event/IEventModule.h"
#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "core/Root/DeviceScreenOrSafeAreaUpdatedEvent.h"
#include "engine/Application.h"
#include "engine/Time.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Root {

using Log::CommonLog;

namespace {

Platform DetectPlatform() {
    // Tested before the platform switch, so the editor is reported as Editor whatever platform
    // value the engine gives there.
    if (Engine::Application::isEditor()) return Platform::Editor;
    switch (Engine::Application::platform()) {
        case Engine::RuntimePlatform::IPhonePlayer: return Platform::IOS;
        case Engine::RuntimePlatform::Android: return Platform::Android;
        case Engine::RuntimePlatform::WebGLPlayer: return Platform::Web;
        default: return Platform::Unknown;
    }
}

// Floating-point equality, except that two NaNs count as equal.
bool SameValue(float a, float b) { return a == b || (a != a && b != b); }

} // namespace

RootModule::RootModule() { _platform = DetectPlatform(); }

RootModule::~RootModule() = default;

void RootModule::SetTargetFramerate(int newTargetFramerate) {
    if (newTargetFramerate < 2) newTargetFramerate = 1;
    // The limited value is what gets stored, so TargetFramerate() matches what the engine was
    // given: after a call with 0 or -5 both hold 1.
    _targetFramerate = newTargetFramerate;
    Engine::Application::SetTargetFrameRate(newTargetFramerate);
}

void RootModule::SetUpdateSpeedMultiplier(float newUpdateSpeedMultiplier) {
    _updateSpeedMultiplier = newUpdateSpeedMultiplier;
    Engine::Time::SetTimeScale(newUpdateSpeedMultiplier);
}

void RootModule::SetOverridePlatform(Platform platform) {
    // Only a real change is logged, and before the assignment below, while _platform still holds
    // the old value for the message.
    if (platform != _platform)
        CommonLog::Log(System::String::Format("Platform override to {0} from {1}", platform, _platform),
                       Engine::Color(1.0f, 0.0f, 1.0f, 1.0f));
    _platform = platform;
}

std::shared_ptr<Event::IEventModule> RootModule::FindEventModule() const {
    return Modules::ModuleManager::GetModule<Event::IEventModule>();
}

void RootModule::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    ModuleBase::OnUpdate(elapseSeconds, realElapseSeconds);
    bool changed = false;

    const int width = Engine::Screen::width();
    const int height = Engine::Screen::height();
    if (width != lastScreenWidth || height != lastScreenHeight) {
        lastScreenWidth = width;
        lastScreenHeight = height;
        changed = true;
    }

    const Engine::Rect area = Engine::Screen::safeArea();
    // Compared field by field with SameValue: under plain !=, a NaN field would differ from itself
    // and fire the event on every update.
    if (!SameValue(area.x, lastSafeArea.x) || !SameValue(area.y, lastSafeArea.y) ||
        !SameValue(area.width, lastSafeArea.width) || !SameValue(area.height, lastSafeArea.height)) {
        lastSafeArea = area;
        changed = true;
    }

    const Engine::ScreenOrientation orientation = Engine::Screen::orientation();
    if (orientation != lastOrientation) {
        lastOrientation = orientation;
        changed = true;
    }
    // The three checks share one flag, so a rotation that alters size, safe area and orientation
    // together still fires a single event.
    if (!changed) return;

    // Looked up before an event is taken from the pool, so a missing bus leaks nothing.
    auto events = FindEventModule();
    // The new values are already stored at this point, so an absent event module logs one error
    // per change, not one per frame.
    if (!events) {
        CommonLog::Error("The event module is absent: the screen or safe-area change is not announced.");
        return;
    }
    events->Fire(this, DeviceScreenOrSafeAreaUpdatedEvent::Create());
}

} // namespace ModuleRuntime::Root

MR_REGISTER_INTERFACE(ModuleRuntime::Root::IRootModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::Root::RootModule, ModuleRuntime::Modules::ModuleBase, ModuleRuntime::Root::IRootModule)
MR_REGISTER_TYPE(ModuleRuntime::Root::DeviceScreenOrSafeAreaUpdatedEvent, ModuleRuntime::Event::BaseEventArgs<>)
