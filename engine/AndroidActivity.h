#pragma once
// The engine's current Android activity (the player class's static "currentActivity").
// Without a Java bridge there is no activity: null.

#include <memory>

#include "engine/Java.h"

namespace Engine::Android {

std::shared_ptr<Java::JavaObject> CurrentActivity();

} // namespace Engine::Android
