#pragma once

#include "core/Signal/eFollowTargetMode.h"
#include "engine/Component.h"
#include "engine/Object.h"

namespace ModuleRuntime::Signal {

// The component whose life a regular listener follows, and how.
struct SignalFollowInfo {
    Engine::Ref<Engine::Behaviour> Followed;
    eFollowTargetMode Mode = eFollowTargetMode::TargetNoneDoNothing;
};

} // namespace ModuleRuntime::Signal
