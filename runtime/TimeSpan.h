#pragma once
// A signed duration in 100-nanosecond ticks, as .NET's System.TimeSpan: the same ranges,
// rounding, overflow errors and texts ("c", "g", "G" and the custom formats).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/Exception.h"

#include "runtime/Format.h"

namespace System {

class TimeSpan {
public:
    static constexpr std::int64_t TicksPerMillisecond = 10'000;
    static constexpr std::int64_t TicksPerSecond = TicksPerMillisecond * 1000;
    static constexpr std::int64_t TicksPerMinute = TicksPerSecond * 60;
    static constexpr std::int64_t TicksPerHour = TicksPerMinute * 60;
    static constexpr std::int64_t TicksPerDay = TicksPerHour * 24;

    static const TimeSpan Zero;
    static const TimeSpan MaxValue;
    static const TimeSpan MinValue;

    constexpr TimeSpan() noexcept = default;
    constexpr explicit TimeSpan(std::int64_t ticks) noexcept : _ticks(ticks) {}
    // ArgumentOutOfRangeException when the total does not fit.
    TimeSpan(int hours, int minutes, int seconds);
    TimeSpan(int days, int hours, int minutes, int seconds);
    TimeSpan(int days, int hours, int minutes, int seconds, int milliseconds);

    // The double forms keep every tick of value × unit (truncated toward zero); NaN is an
    // ArgumentException, a result beyond the range an OverflowException.
    static TimeSpan FromDays(double value);
    static TimeSpan FromHours(double value);
    static TimeSpan FromMinutes(double value);
    static TimeSpan FromSeconds(double value);
    static TimeSpan FromMilliseconds(double value);
    static constexpr TimeSpan FromTicks(std::int64_t value) noexcept { return TimeSpan(value); }

    constexpr std::int64_t Ticks() const noexcept { return _ticks; }
    // Components carry the sign of the span.
    constexpr int Days() const noexcept { return static_cast<int>(_ticks / TicksPerDay); }
    constexpr int Hours() const noexcept { return static_cast<int>((_ticks / TicksPerHour) % 24); }
    constexpr int Minutes() const noexcept { return static_cast<int>((_ticks / TicksPerMinute) % 60); }
    constexpr int Seconds() const noexcept { return static_cast<int>((_ticks / TicksPerSecond) % 60); }
    constexpr int Milliseconds() const noexcept { return static_cast<int>((_ticks / TicksPerMillisecond) % 1000); }

    double TotalDays() const noexcept { return static_cast<double>(_ticks) / TicksPerDay; }
    double TotalHours() const noexcept { return static_cast<double>(_ticks) / TicksPerHour; }
    double TotalMinutes() const noexcept { return static_cast<double>(_ticks) / TicksPerMinute; }
    double TotalSeconds() const noexcept { return static_cast<double>(_ticks) / TicksPerSecond; }
    // Clamped to the whole milliseconds that fit, as .NET does.
    double TotalMilliseconds() const noexcept;

    // OverflowException when the result leaves the range.
    TimeSpan Add(TimeSpan ts) const;
    TimeSpan Subtract(TimeSpan ts) const;
    TimeSpan Negate() const;
    TimeSpan Duration() const;

    static int Compare(TimeSpan a, TimeSpan b) noexcept { return a._ticks < b._ticks ? -1 : a._ticks > b._ticks ? 1 : 0; }
    int CompareTo(TimeSpan other) const noexcept { return Compare(*this, other); }
    bool Equals(TimeSpan other) const noexcept { return _ticks == other._ticks; }

    // "c" form: [-][d.]hh:mm:ss[.fffffff].
    std::string ToString() const;
    // "c", "t", "T", "g", "G" or a custom format; FormatException for a bad one.
    std::string ToString(std::string_view format) const;
    void AppendTo(std::string& out, std::string_view format = {}) const;

    // Accepts [ws][-]{ d | [d.]hh:mm[:ss[.fffffff]] | d:hh:mm:ss[.fffffff] }[ws].
    // FormatException for a bad form, OverflowException for a component out of range.
    static TimeSpan Parse(std::string_view s);
    static bool TryParse(std::string_view s, TimeSpan& result) noexcept;

    friend constexpr bool operator==(TimeSpan a, TimeSpan b) noexcept { return a._ticks == b._ticks; }
    friend constexpr std::strong_ordering operator<=>(TimeSpan a, TimeSpan b) noexcept { return a._ticks <=> b._ticks; }

    friend TimeSpan operator+(TimeSpan a, TimeSpan b) { return a.Add(b); }
    friend TimeSpan operator-(TimeSpan a, TimeSpan b) { return a.Subtract(b); }
    TimeSpan operator-() const { return Negate(); }
    TimeSpan operator+() const noexcept { return *this; }
    TimeSpan& operator+=(TimeSpan b) { return *this = Add(b); }
    TimeSpan& operator-=(TimeSpan b) { return *this = Subtract(b); }

    // Scaling rounds the tick count half to even; NaN is an ArgumentException.
    friend TimeSpan operator*(TimeSpan ts, double factor);
    friend TimeSpan operator*(double factor, TimeSpan ts) { return ts * factor; }
    friend TimeSpan operator/(TimeSpan ts, double divisor);
    friend double operator/(TimeSpan a, TimeSpan b) noexcept { return static_cast<double>(a._ticks) / static_cast<double>(b._ticks); }

private:
    std::int64_t _ticks = 0;
};

inline constexpr TimeSpan TimeSpan::Zero{0};
inline constexpr TimeSpan TimeSpan::MaxValue{INT64_MAX};
inline constexpr TimeSpan TimeSpan::MinValue{INT64_MIN};

template <> struct Formatter<TimeSpan, void> {
    static void Format(std::string& out, const TimeSpan& value, std::string_view format) { value.AppendTo(out, format); }
};

} // namespace System
