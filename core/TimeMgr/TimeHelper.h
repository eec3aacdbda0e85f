#pragma once
// Millisecond constants and the hour text of the server's zone name.

#include <cstdint>
#include <string>

namespace ModuleRuntime::TimeMgr {

class TimeHelper {
public:
    TimeHelper() = delete;

    static constexpr std::int64_t ONE_SECOND = 1000;
    static constexpr std::int64_t ONE_MINUTE = 60000;
    static constexpr std::int64_t ONE_HOUR = 3600000;
    static constexpr std::int64_t ONE_DAY = 86400000;

    // "HH:00"; an hour of 24 or more loses one day (25 gives "01:00").
    static std::string GetFormatTimeInHour(int hour);
};

} // namespace ModuleRuntime::TimeMgr
