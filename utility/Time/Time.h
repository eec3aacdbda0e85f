#pragma once
// Utility::Time: Unix milliseconds, "HH:MM:SS" texts of durations, and daily clock times
// ("HH:MM" or "HH:MM:SS") on the local clock. Nothing here raises: bad input is logged and a
// neutral result returned.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "runtime/TimeSpan.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Time {
public:
    Time() = delete;

    // Milliseconds since 1970-01-01 00:00 UTC.
    static std::int64_t MachineCurrentTimeStamp();
    // The local wall-clock time since 1970-01-01 at the first read; the same value after.
    static System::TimeSpan timeSpan();

    // "HH:MM:SS" of current - start; hours are not wrapped at 24.
    static std::string FormatTimeByTimeStampMs(std::int64_t start, std::int64_t current);
    static std::string TillNowMsToIsotime(std::int64_t milliseconds);

    // Whether the local time of day lies in [open, close]. "00:00" to "24:00" is the whole
    // day; a closing time of 24 hours or more reads as 23:59:59; a window across midnight
    // is never true.
    static bool InDailyTimeRange(std::string_view open, std::string_view close);
    // Until the next occurrence of a daily clock time: a time equal to now is a day away.
    static std::string IsotimeTillNow(std::string_view time);
    static std::int64_t IsotimeTillNowMs(std::string_view time);

    // (days, hours, minutes, seconds, in future) between now and a date-and-time text; a
    // text without a zone counts as UTC.
    static std::tuple<int, int, int, int, bool> GetTimeSpanFromUtc(std::string_view text);

    // Forgets the value timeSpan() keeps (for tests).
    static void ResetForTesting() noexcept;
};

} // namespace ModuleRuntime
