#pragma once

#include "core/Event/BaseEventArgs.h"

namespace ModuleRuntime::Root {

// Fired by the root module when the screen size, safe area or orientation changed since
// its last update. No fields; handled at once and returned to the pool.
class DeviceScreenOrSafeAreaUpdatedEvent : public Event::BaseEventArgs<DeviceScreenOrSafeAreaUpdatedEvent> {
public:
    DeviceScreenOrSafeAreaUpdatedEvent() = default;
};

} // namespace ModuleRuntime::Root
