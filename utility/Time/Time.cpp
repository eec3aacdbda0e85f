/*
 * Converts between millisecond counts, colon-separated clock texts and "HH:MM:SS" durations, and
 * compares daily times with the local clock. Clock texts pass through SplitColon and ParseClock,
 * TillNowMs turns one into a waiting time, and Duration writes the result. The public methods that
 * take a clock text refuse empty or colon-less input first and parse inside a try block, whose
 * handler logs the exception and returns a zero-like result. The only shared state is the time
 * span captured once behind a mutex.
 */
#include "utility/Time/Time.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Log/CommonLog.h"
#include "runtime/DateTime.h"
#include "runtime/Int32.h"
#include "utility/Text/Text.h"

namespace ModuleRuntime {

namespace {

constexpr std::string_view kEmpty = "Invalid ISO time format: empty string";
constexpr std::string_view kExpected = "Invalid ISO time format. Expected format: HH:MM or HH:MM:SS, got";

std::mutex g_spanLock;
std::optional<System::TimeSpan> g_timeSpan;

// C#'s Split(':'): empty parts kept.
std::vector<std::string_view> SplitColon(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(':', start);
        // The piece after the last colon is pushed even when empty, so "12:" gives "12" and "",
        // and the result has at least one part. The parts are views into the caller's text and
        // must not outlive it.
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Hours, minutes and an optional seconds part; later parts are ignored.
System::TimeSpan ParseClock(const std::vector<std::string_view>& parts) {
    // Needs at least two parts, which the public methods check beforehand; the indexing here is
    // unchecked.
    int hours = System::Int32::Parse(parts[0]);
    int minutes = System::Int32::Parse(parts[1]);
    int seconds = parts.size() > 2 ? System::Int32::Parse(parts[2]) : 0;
    return System::TimeSpan(hours, minutes, seconds);
}

System::TimeSpan LocalTimeOfDay() { return System::DateTime::Now().TimeOfDay(); }

std::string Duration(std::int64_t d) {
    // Each unit is what remains after the larger ones: 3,725,000 ms is 3725 s, giving 1 hour,
    // (3725 - 3600) / 60 = 2 minutes and 3725 - 3720 = 5 seconds. Division truncates toward zero,
    // so a negative duration has no positive part.
    auto hours = static_cast<std::int32_t>(d / 3'600'000);
    std::int64_t s = d / 1000;
    std::int64_t minutes = (s - (s / 3600) * 3600) / 60;
    std::int64_t seconds = s - (s / 60) * 60;
    return Utility::Text::Format("{0:D2}:{1:D2}:{2:D2}", hours, minutes, seconds);
}

std::int64_t TillNowMs(std::string_view time) {
    auto target = ParseClock(SplitColon(time));
    auto now = LocalTimeOfDay();
    // A target that is not later than now belongs to tomorrow: at 22:00, "06:00" gives 24 h - 16 h
    // = 8 h, or 28,800,000 ms.
    System::TimeSpan left = target > now ? target - now : System::TimeSpan(System::TimeSpan::TicksPerDay) - (now - target);
    return static_cast<std::int64_t>(left.TotalMilliseconds());
}

} // namespace

std::int64_t Utility::Time::MachineCurrentTimeStamp() {
    return (System::DateTime::UtcNow().Ticks() - System::DateTime::UnixEpochTicks) / System::TimeSpan::TicksPerMillisecond;
}

System::TimeSpan Utility::Time::timeSpan() {
    std::lock_guard lock(g_spanLock);
    // The check and the fill share one lock, so threads racing on the first read get the same
    // value. The copy returned is made while the lock is still held.
    if (!g_timeSpan)
        g_timeSpan = System::DateTime::Now() - System::DateTime(1970, 1, 1);
    return *g_timeSpan;
}

void Utility::Time::ResetForTesting() noexcept {
    std::lock_guard lock(g_spanLock);
    g_timeSpan.reset();
}

std::string Utility::Time::FormatTimeByTimeStampMs(std::int64_t start, std::int64_t current) {
    // The subtraction is done on unsigned values because signed overflow is undefined in C++.
    try {
        // Wraps as C#'s unchecked long arithmetic does.
        return Duration(static_cast<std::int64_t>(static_cast<std::uint64_t>(current) - static_cast<std::uint64_t>(start)));
    } catch (const std::exception& e) {
        Log::CommonLog::Error(e, "error in format time");
        return "00:00:00";
    }
}

std::string Utility::Time::TillNowMsToIsotime(std::int64_t milliseconds) {
    try {
        return Duration(milliseconds);
    } catch (const std::exception& e) {
        Log::CommonLog::Error(e, "Error in TillNowMsToIsotime");
        return "00:00:00";
    }
}

bool Utility::Time::InDailyTimeRange(std::string_view open, std::string_view close) {
    if (open.empty() || close.empty()) {
        Log::CommonLog::Error(kEmpty);
        return false;
    }
    try {
        // The clock is read once, so both bounds are compared with the same moment.
        auto now = LocalTimeOfDay();
        auto openParts = SplitColon(open), closeParts = SplitColon(close);
        if (openParts.size() < 2 || closeParts.size() < 2) {
            Log::CommonLog::Error(std::string(kExpected) + " open: " + std::string(open) + ", close: " + std::string(close));
            return false;
        }
        auto openTime = ParseClock(openParts);
        auto closeTime = ParseClock(closeParts);
        const System::TimeSpan day(System::TimeSpan::TicksPerDay);
        // Must come before the clamp below, which would turn 24:00 into 23:59:59 and leave the
        // day's last fraction of a second outside.
        if (openTime == System::TimeSpan::Zero && closeTime == day) return true;
        if (closeTime >= day) closeTime = System::TimeSpan(23, 59, 59);
        return openTime <= now && now <= closeTime;
    } catch (const std::exception& e) {
        Log::CommonLog::Error(e, "Error in InDailyTimeRange");
        return false;
    }
}

std::int64_t Utility::Time::IsotimeTillNowMs(std::string_view time) {
    if (time.empty()) {
        Log::CommonLog::Error(kEmpty);
        return 0;
    }
    // TillNowMs splits the text again and reads part 1 without a check, so this test has to come
    // first.
    if (SplitColon(time).size() < 2) {
        Log::CommonLog::Error(std::string(kExpected) + ": " + std::string(time));
        return 0;
    }
    try {
        return TillNowMs(time);
    } catch (const std::exception& e) {
        Log::CommonLog::Error(e, "Error in IsotimeTillNowMs");
        return 0;
    }
}

std::string Utility::Time::IsotimeTillNow(std::string_view time) {
    if (time.empty()) {
        Log::CommonLog::Error(kEmpty);
        return "00:00:00";
    }
    if (SplitColon(time).size() < 2) {
        Log::CommonLog::Error(std::string(kExpected) + ": " + std::string(time));
        return "00:00:00";
    }
    try {
        // Duration drops the milliseconds: a wait of 59,999 ms reads 00:00:59.
        return Duration(TillNowMs(time));
    } catch (const std::exception& e) {
        Log::CommonLog::Error(e, "Error in IsotimeTillNow");
        return "00:00:00";
    }
}

std::tuple<int, int, int, int, bool> Utility::Time::GetTimeSpanFromUtc(std::string_view text) {
    try {
        System::DateTime moment = System::DateTime::Parse(text).ToLocalTime();
        System::DateTime now = System::DateTime::Now();
        System::TimeSpan diff = moment - now;
        // Keeps the direction, because the magnitude taken next loses the sign.
        bool inFuture = moment > now;
        // The magnitude to whole milliseconds, halves to even as Math.Round.
        double ms = std::nearbyint(std::fabs(static_cast<double>(diff.Ticks())) / System::TimeSpan::TicksPerMillisecond);
        auto total = static_cast<std::int64_t>(ms);
        std::int64_t seconds = total / 1000;
        // Splits whole seconds by division and remainder: 90,061 s gives 1 day, 1 hour, 1 minute
        // and 1 second.
        return {static_cast<int>(seconds / 86400), static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), inFuture};
    } catch (const std::exception& e) {
        Log::CommonLog::Error(e, "Error in GetTimeSpanFromUtc");
        return {0, 0, 0, 0, false};
    }
}

} // namespace ModuleRuntime
