#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace ModuleRuntime::Modules {

// How ModuleManager::Shutdown ends: the name is printed in "Shutdown Finished, {0}".
enum class ShutdownType : std::uint8_t {
    Clear = 0,
    Restart = 1,
    Quit = 2,
    ForceQuit = 3,
};
BOOST_DESCRIBE_ENUM(ShutdownType, Clear, Restart, Quit, ForceQuit)

} // namespace ModuleRuntime::Modules
