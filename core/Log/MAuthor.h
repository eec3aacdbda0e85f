#pragma once
// Who wrote a log line. The display text comes from CommonLog::author by value, never from
// the enumerator's name.

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace ModuleRuntime::Log {

enum class MAuthor : std::int32_t {
    Orvik = 0,
    Bremt = 1,
    Fenwa = 2,
    Tumewo = 3,
    Duskvole = 4,
    Grask = 5,
};
BOOST_DESCRIBE_ENUM(MAuthor, Orvik, Bremt, Fenwa, Tumewo, Duskvole, Grask)

} // namespace ModuleRuntime::Log
