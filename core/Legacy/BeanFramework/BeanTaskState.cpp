#include "core/Legacy/BeanFramework/BeanTaskState.h"

#include "core/Log/CommonLog.h"

namespace ModuleRuntime::Legacy::BeanFramework {

void BeanTaskState::On(float duration, bool isLoop) {
    timer = 0;
    // NaN as 0 too: a slot that can never finish would count for ever.
    this->duration = duration > 0 ? duration : 0;
    if (duration == 0) Log::CommonLog::Warning("timer duration set is 0, timer will finish in next frame");
    this->isLoop = isLoop;
    isActive = true;
}

void BeanTaskState::Off() {
    isActive = false;
    isLoop = false;
    timer = 0;
}

void BeanTaskState::Clear() {
    isActive = false;
    isProtected = false;
    isLoop = false;
    timer = 0;
    duration = 0;
}

} // namespace ModuleRuntime::Legacy::BeanFramework
