#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace ModuleRuntime {

// When the reference pool's strict checks are on; set on the pool's component in the scene.
enum class ReferenceStrictCheckType : std::uint8_t {
    AlwaysEnable = 0,
    DevelopmentModeOnly = 1,
    EditorModeOnly = 2,
    AlwaysDisable = 3,
};
BOOST_DESCRIBE_ENUM(ReferenceStrictCheckType, AlwaysEnable, DevelopmentModeOnly, EditorModeOnly, AlwaysDisable)

} // namespace ModuleRuntime
