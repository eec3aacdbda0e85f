#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

#include "runtime/Enum.h"

namespace ModuleRuntime::Event {

// How the event bus treats an event; a combination of flags.
enum class AdditionalEventMode : std::int32_t {
    None = 0,
    // Its subscriptions survive a scene change.
    Persistent = 1,
    AllowOnlyOneHandler = 2,
    // Not returned to the reference pool after handling: whoever keeps it releases it.
    HoldReference = 4,
    // Queued and handled in the event module's next update.
    HandleAsync = 8,
};
BOOST_DESCRIBE_ENUM(AdditionalEventMode, None, Persistent, AllowOnlyOneHandler, HoldReference, HandleAsync)
MR_FLAGS_ENUM(AdditionalEventMode);

constexpr bool HasFlag(AdditionalEventMode mode, AdditionalEventMode flag) noexcept {
    return (mode & flag) == flag;
}

} // namespace ModuleRuntime::Event
