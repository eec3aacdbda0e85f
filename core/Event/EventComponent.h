#pragma once

#include "core/SingleTon/ModuleComponent.h"

namespace ModuleRuntime::Event {

// The event module's component in the scene; it has no behaviour of its own.
class EventComponent : public ModuleComponent {
public:
    EventComponent() = default;
};

} // namespace ModuleRuntime::Event
