#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace ModuleRuntime::Event {

// Events of one group reach the group's handlers as well, after their own.
enum class GroupEventType : std::int32_t {
    None = 0,
    HoverStateChange = 1,
};
BOOST_DESCRIBE_ENUM(GroupEventType, None, HoverStateChange)

} // namespace ModuleRuntime::Event
