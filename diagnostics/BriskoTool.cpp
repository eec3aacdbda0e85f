/*
 * Lets callers request destruction of an engine object without testing the reference first.
 */
#include "diagnostics/BriskoTool.h"

namespace ModuleRuntime::HalvinTool::BriskoTool {

void SafeDestroy(const Engine::Ref<Engine::Object>& obj) {
    if (!obj) return;
    Engine::Object::Destroy(obj);
}

} // namespace ModuleRuntime::HalvinTool::BriskoTool
