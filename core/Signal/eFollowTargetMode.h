#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace ModuleRuntime::Signal {

// What a regular listener does when the component it follows is gone, or present but
// disabled (or on a scene object whose own active flag is off).
enum class eFollowTargetMode : std::int32_t {
    TargetNoneDoNothing = 0,       // no rule
    TargetNoneDoStop = 1,          // gone: removed; off: skipped
    TargetDisactiveDoNothing = 2,  // gone: removed; off: called
    TargetDisactiveDoJump = 3,     // gone: removed; off: skipped
    TargetDisactiveDoStop = 4,     // gone or off: removed
};
BOOST_DESCRIBE_ENUM(eFollowTargetMode, TargetNoneDoNothing, TargetNoneDoStop, TargetDisactiveDoNothing,
                    TargetDisactiveDoJump, TargetDisactiveDoStop)

} // namespace ModuleRuntime::Signal
