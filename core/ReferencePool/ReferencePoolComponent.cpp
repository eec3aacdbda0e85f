/*
 * Applies the scene's strict-check mode to the reference pool at start-up. Start reduces the mode
 * to on or off and passes it through SetEnableStrictCheck, so the cost warning is logged here too.
 * The component keeps no copy of the flag: the getter asks the pool.
 */
#include "core/ReferencePool/ReferencePoolComponent.h"

#include "core/Log/CommonLog.h"
#include "core/ReferencePool/ReferencePool.h"
#include "engine/Application.h"
#include "runtime/Type.h"

MR_REGISTER_TYPE(ModuleRuntime::ReferencePoolComponent, ModuleRuntime::ModuleComponent)

namespace ModuleRuntime {
namespace {

// The engine has no development-build flag of its own: a build with assertions is one.
bool IsDevelopmentBuild() noexcept {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

} // namespace

bool ReferencePoolComponent::EnableStrictCheck() const {
    return ReferencePool::EnableStrictCheck();
}

void ReferencePoolComponent::SetEnableStrictCheck(bool value) {
    ReferencePool::SetEnableStrictCheck(value);
    if (value)
        Log::CommonLog::DebugLog(
            "Strict checking is enabled for the Reference Pool. It will drastically affect the performance.");
}

void ReferencePoolComponent::Start() {
    // Each listed mode writes the flag, so an "off" result also overrides an earlier "on". A value
    // outside the enum matches no case and leaves the flag alone.
    switch (enableStrictCheck) {
    case ReferenceStrictCheckType::AlwaysEnable: SetEnableStrictCheck(true); break;
    case ReferenceStrictCheckType::DevelopmentModeOnly: SetEnableStrictCheck(IsDevelopmentBuild()); break;
    case ReferenceStrictCheckType::EditorModeOnly: SetEnableStrictCheck(Engine::Application::isEditor()); break;
    case ReferenceStrictCheckType::AlwaysDisable: SetEnableStrictCheck(false); break;
    }
}

} // namespace ModuleRuntime
