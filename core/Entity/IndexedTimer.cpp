#include "core/Entity/IndexedTimer.h"

#include "core/Log/CommonLog.h"

namespace ModuleRuntime {

void IndexedTimer::On(float duration, bool isLoop) {
    timer = 0;
    // NaN counts as 0 as well: a slot that can never finish would be held for ever.
    this->duration = duration > 0 ? duration : 0;
    if (duration == 0) Log::CommonLog::Warning("timer duration set is 0, timer will finish in next frame");
    this->isLoop = isLoop;
    isActive = true;
}

void IndexedTimer::Off() {
    isActive = false;
    isLoop = false;
    timer = 0;
}

void IndexedTimer::Clear() {
    isActive = false;
    timer = 0;
    duration = 0;
    isLoop = false;
    useRealTime = false;
    isProtected = false;
    action = nullptr;
    heldBy = 0;
}

} // namespace ModuleRuntime
