#pragma once

#include "core/Event/BaseEventArgs.h"

namespace ModuleRuntime::Modules {

// For the game code, to tell its parts that the application came back to the foreground;
// the framework itself never fires it.
class OnApplicationResumeEvent : public Event::BaseEventArgs<OnApplicationResumeEvent> {};

} // namespace ModuleRuntime::Modules
