#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

#include "runtime/Enum.h"

namespace ModuleRuntime::Root {

// The platform the client runs on, held by the root module.
enum class Platform : std::int32_t {
    Editor = 0,
    Web = 1,
    Android = 2,
    IOS = 3,
    Unknown = 4,
};
BOOST_DESCRIBE_ENUM(Platform, Editor, Web, Android, IOS, Unknown)

} // namespace ModuleRuntime::Root
