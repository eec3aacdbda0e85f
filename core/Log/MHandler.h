#pragma once
// Whom the reader of a log line should ask. Quenby shows as "Torvel" (CommonLog::handler).

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace ModuleRuntime::Log {

enum class MHandler : std::int32_t {
    Pimko = 0,
    Quenby = 1,
};
BOOST_DESCRIBE_ENUM(MHandler, Pimko, Quenby)

} // namespace ModuleRuntime::Log
