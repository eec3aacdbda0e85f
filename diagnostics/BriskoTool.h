#pragma once
// Small helpers for game and framework code; this file holds the safe destruction.

#include "engine/Object.h"

namespace ModuleRuntime::HalvinTool::BriskoTool {

// Nothing for a missing or already destroyed object; otherwise destroyed at the end of the
// frame (the headless player is always playing, so the editor's at-once form never applies).
void SafeDestroy(const Engine::Ref<Engine::Object>& obj);

} // namespace ModuleRuntime::HalvinTool::BriskoTool
