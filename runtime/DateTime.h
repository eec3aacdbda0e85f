#pragma once
// A point in time as .NET's System.DateTime: 100-ns ticks since 0001-01-01 00:00:00 in the
// proleptic Gregorian calendar, with a kind. Local time follows the process's zone rules
// (the TZ variable and /usr/share/zoneinfo), re-read on every conversion as localtime does.
// Texts are those of the invariant culture.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe/enum.hpp>

#include "runtime/Enum.h"
#include "runtime/TimeSpan.h"

namespace System {

BOOST_DEFINE_ENUM_CLASS(DateTimeKind, Unspecified, Utc, Local)
BOOST_DEFINE_ENUM_CLASS(DayOfWeek, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday)

enum class DateTimeStyles : int {
    None = 0,
    AllowLeadingWhite = 1,
    AllowTrailingWhite = 2,
    AllowInnerWhite = 4,
    AllowWhiteSpaces = 7,
    NoCurrentDateDefault = 8,
    AdjustToUniversal = 16,
    AssumeLocal = 32,
    AssumeUniversal = 64,
    RoundtripKind = 128,
};
BOOST_DESCRIBE_ENUM(DateTimeStyles, None, AllowLeadingWhite, AllowTrailingWhite, AllowInnerWhite, AllowWhiteSpaces,
                    NoCurrentDateDefault, AdjustToUniversal, AssumeLocal, AssumeUniversal, RoundtripKind)
MR_FLAGS_ENUM(DateTimeStyles);

class DateTime {
public:
    static constexpr std::int64_t MinTicks = 0;
    static constexpr std::int64_t MaxTicks = 3155378975999999999; // 9999-12-31 23:59:59.9999999
    static constexpr std::int64_t UnixEpochTicks = 621355968000000000;

    static const DateTime MinValue;
    static const DateTime MaxValue;
    static const DateTime UnixEpoch; // 1970-01-01, Utc

    constexpr DateTime() noexcept = default;
    // ArgumentOutOfRangeException outside MinTicks..MaxTicks.
    explicit DateTime(std::int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);
    // ArgumentOutOfRangeException with .NET's messages for parts that make no date.
    DateTime(int year, int month, int day, DateTimeKind kind = DateTimeKind::Unspecified);
    DateTime(int year, int month, int day, int hour, int minute, int second,
             DateTimeKind kind = DateTimeKind::Unspecified);
    DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
             DateTimeKind kind = DateTimeKind::Unspecified);

    static DateTime Now();
    static DateTime UtcNow();
    // Where UtcNow reads the clock: a function returning UTC ticks, or null for the system
    // clock. Tests fix the time with it; Now and Today follow (the zone still comes from TZ).
    using UtcNowSource = std::int64_t (*)();
    static void SetUtcNowSource(UtcNowSource source) noexcept;
    static DateTime Today();

    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);
    static DateTime SpecifyKind(DateTime value, DateTimeKind kind);
    // Windows file time (100-ns ticks since 1601-01-01 UTC).
    static DateTime FromFileTimeUtc(std::int64_t fileTime);
    std::int64_t ToFileTimeUtc() const;

    constexpr std::int64_t Ticks() const noexcept { return _ticks; }
    constexpr DateTimeKind Kind() const noexcept { return _kind; }
    int Year() const noexcept;
    int Month() const noexcept;
    int Day() const noexcept;
    int Hour() const noexcept { return static_cast<int>(_ticks / TimeSpan::TicksPerHour % 24); }
    int Minute() const noexcept { return static_cast<int>(_ticks / TimeSpan::TicksPerMinute % 60); }
    int Second() const noexcept { return static_cast<int>(_ticks / TimeSpan::TicksPerSecond % 60); }
    int Millisecond() const noexcept { return static_cast<int>(_ticks / TimeSpan::TicksPerMillisecond % 1000); }
    System::DayOfWeek DayOfWeek() const noexcept;
    int DayOfYear() const noexcept;
    DateTime Date() const noexcept { return WithTicks(_ticks - _ticks % TimeSpan::TicksPerDay); }
    TimeSpan TimeOfDay() const noexcept { return TimeSpan(_ticks % TimeSpan::TicksPerDay); }

    // Every Add keeps the kind; a result outside the range is an ArgumentOutOfRangeException.
    DateTime Add(TimeSpan value) const;
    DateTime AddTicks(std::int64_t value) const;
    // The double forms round to whole milliseconds, half away from zero.
    DateTime AddMilliseconds(double value) const;
    DateTime AddSeconds(double value) const;
    DateTime AddMinutes(double value) const;
    DateTime AddHours(double value) const;
    DateTime AddDays(double value) const;
    // The day is clamped to the target month's length (Jan 31 + 1 month = Feb 28/29).
    DateTime AddMonths(int months) const;
    DateTime AddYears(int years) const;
    TimeSpan Subtract(DateTime value) const noexcept { return TimeSpan(_ticks - value._ticks); }
    DateTime Subtract(TimeSpan value) const;

    // Unspecified counts as Utc for ToLocalTime and as Local for ToUniversalTime. A local
    // time that occurs twice, or not at all, at a zone change is read as standard time,
    // except that a value made by ToLocalTime remembers which of the two it was, so the
    // round trip back to UTC is exact. Results beyond the range are clamped to
    // MinValue/MaxValue.
    DateTime ToLocalTime() const;
    DateTime ToUniversalTime() const;

    // "G": MM/dd/yyyy HH:mm:ss.
    std::string ToString() const;
    // A standard (one letter) or custom format; FormatException for a bad one.
    std::string ToString(std::string_view format) const;
    void AppendTo(std::string& out, std::string_view format = {}) const;

    // The invariant forms: yyyy-MM-dd and yyyy/MM/dd, MM/dd/yyyy, dd MMM yyyy, with an
    // optional day name, an optional time (T or blank, H:mm[:ss[.fffffff]] [AM|PM]) and an
    // optional zone (Z, GMT, UTC, +hh[:mm], +hhmm); a time alone takes today's date. A
    // text with a zone becomes local time unless the styles say otherwise.
    // FormatException for anything else.
    // Styles that contradict each other are an ArgumentException, also for the Try forms.
    static DateTime Parse(std::string_view s, DateTimeStyles styles = DateTimeStyles::None);
    static bool TryParse(std::string_view s, DateTime& result) noexcept;
    static bool TryParse(std::string_view s, DateTimeStyles styles, DateTime& result);
    // The text must match the standard or custom format exactly (letters of names and of
    // AM/PM in any case). A format without date parts takes today's date, one without a
    // year the current year. "U" reads UTC; "r" and "u" read the value as written.
    static DateTime ParseExact(std::string_view s, std::string_view format,
                               DateTimeStyles styles = DateTimeStyles::None);
    static bool TryParseExact(std::string_view s, std::string_view format, DateTime& result) noexcept;
    static bool TryParseExact(std::string_view s, std::string_view format, DateTimeStyles styles,
                              DateTime& result);

    static int Compare(DateTime a, DateTime b) noexcept { return a._ticks < b._ticks ? -1 : a._ticks > b._ticks ? 1 : 0; }
    int CompareTo(DateTime other) const noexcept { return Compare(*this, other); }
    bool Equals(DateTime other) const noexcept { return _ticks == other._ticks; }

    // Comparisons look at the ticks only, as .NET does: the kind is ignored.
    friend constexpr bool operator==(DateTime a, DateTime b) noexcept { return a._ticks == b._ticks; }
    friend constexpr std::strong_ordering operator<=>(DateTime a, DateTime b) noexcept { return a._ticks <=> b._ticks; }

    friend DateTime operator+(DateTime d, TimeSpan t);
    friend DateTime operator-(DateTime d, TimeSpan t);
    friend TimeSpan operator-(DateTime a, DateTime b) noexcept { return a.Subtract(b); }
    DateTime& operator+=(TimeSpan t) { return *this = *this + t; }
    DateTime& operator-=(TimeSpan t) { return *this = *this - t; }

private:
    struct Unchecked {};
    constexpr DateTime(std::int64_t ticks, DateTimeKind kind, Unchecked, bool ambiguousDst = false) noexcept
        : _ticks(ticks), _kind(kind), _ambiguousDst(ambiguousDst) {}
    // Same kind (and daylight mark), other ticks: what every arithmetic result keeps.
    constexpr DateTime WithTicks(std::int64_t ticks) const noexcept { return DateTime(ticks, _kind, Unchecked{}, _ambiguousDst); }
    DateTime AddRounded(double value, std::int64_t scale) const;
    friend struct DateTimeAccess;

    std::int64_t _ticks = 0;
    DateTimeKind _kind = DateTimeKind::Unspecified;
    // A local time of the repeated hour that is the daylight-saving one.
    bool _ambiguousDst = false;
};

inline constexpr DateTime DateTime::MinValue{0, DateTimeKind::Unspecified, DateTime::Unchecked{}};
inline constexpr DateTime DateTime::MaxValue{DateTime::MaxTicks, DateTimeKind::Unspecified, DateTime::Unchecked{}};
inline constexpr DateTime DateTime::UnixEpoch{DateTime::UnixEpochTicks, DateTimeKind::Utc, DateTime::Unchecked{}};

template <> struct Formatter<DateTime, void> {
    static void Format(std::string& out, const DateTime& value, std::string_view format) { value.AppendTo(out, format); }
};

} // namespace System
