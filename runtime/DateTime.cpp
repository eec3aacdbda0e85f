/*
 * Implements a calendar date and time held as a count of 100-nanosecond ticks since 0001-01-01
 * plus a kind: UTC, local or unspecified. Constructors and arithmetic reduce everything to that
 * tick count, and the calendar parts are worked out from it on demand. Zone conversion asks the C
 * library for the offset at an instant and searches around a wall-clock time for the offset that
 * fits. Formatting expands a one-letter format into a custom pattern and walks it. Parsing gathers
 * fields from free-form or patterned text, then one shared final step fills gaps, checks ranges
 * and applies the zone.
 */
#include "runtime/DateTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace System {

namespace {

constexpr std::int64_t kTicksPerDay = TimeSpan::TicksPerDay;
constexpr std::int64_t kTicksPerSecond = TimeSpan::TicksPerSecond;
constexpr std::int64_t kTicksPerMs = TimeSpan::TicksPerMillisecond;
constexpr std::int64_t kFileTimeOffset = 504911232000000000; // 1601-01-01
// AddRounded compares against this before casting a double to an integer, so the cast and the
// later multiplication by 10000 ticks both stay within 64 bits.
constexpr double kMaxMillis = 315537897600000.0;             // days to year 10000 × ms per day

constexpr const char* kInvalidFormat = "Input string was not in a correct format.";
constexpr const char* kDateArithmetic = "The added or subtracted value results in an un-representable DateTime.";

// Entry m - 1 holds the days before month m, and entry m the days up to its end. The 13th entry
// lets the last month be measured like the others: 365 - 334 = 31 for December.
constexpr int kDaysToMonth365[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int kDaysToMonth366[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Ordered to match the DayOfWeek numbers, Sunday being 0. Formatting indexes these tables and
// parsing returns positions in them, so both depend on the order.
constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kAbbrevDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kAbbrevMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 0001-01-01 to the given valid date.
std::int64_t DateToDays(int year, int month, int day) {
    const int* days = IsLeap(year) ? kDaysToMonth366 : kDaysToMonth365;
    std::int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400 + days[month - 1] + day - 1;
}

struct Ymd {
    int year, month, day, dayOfYear;
};

// The 400/100/4/1-year cycles of the Gregorian calendar, as .NET computes them.
Ymd TicksToYmd(std::int64_t ticks) {
    int n = static_cast<int>(ticks / kTicksPerDay);
    int y400 = n / 146097;
    n -= y400 * 146097;
    int y100 = n / 36524;
    // The last day of a 400-year cycle would otherwise open a fifth century. Day 146096 gives
    // 146096 / 36524 = 4, but it is 31 December of year 400, so it must stay in the fourth
    // century, numbered 3.
    if (y100 == 4) y100 = 3;
    n -= y100 * 36524;
    int y4 = n / 1461;
    n -= y4 * 1461;
    int y1 = n / 365;
    // Same correction for the 366th day of a leap year: 1460 / 365 gives 4, though the day still
    // belongs to the fourth year of the block.
    if (y1 == 4) y1 = 3;
    n -= y1 * 365;
    Ymd r{};
    r.year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
    r.dayOfYear = n + 1;
    // The fourth year of a block is a leap year, except in the 25th block of a century (years 100,
    // 200, 300), unless that century is the fourth (year 400).
    bool leap = y1 == 3 && (y4 != 24 || y100 == 3);
    const int* days = leap ? kDaysToMonth366 : kDaysToMonth365;
    // Dividing by 32 never guesses too late a month, because no month is longer than 31 days, so
    // the loop only has to step forward. Day index 59 in a common year starts at month 2, moves on
    // because 59 >= 59, and ends as 1 March.
    int m = (n >> 5) + 1;
    while (n >= days[m]) ++m;
    r.month = m;
    r.day = n - days[m - 1] + 1;
    return r;
}

// Rounds down where plain division rounds toward zero. An instant one tick before 1970 must fall
// in second -1, not in second 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// ---- zone rules ------------------------------------------------------------------------

struct ZoneInfo {
    std::int64_t offset; // ticks
    bool dst;
};

// The zone's offset at a UTC instant. tzset() first so that a changed TZ takes effect.
ZoneInfo ZoneAtUtc(std::int64_t utcTicks) {
    std::time_t t = static_cast<std::time_t>(FloorDiv(utcTicks - DateTime::UnixEpochTicks, kTicksPerSecond));
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {0, false};
    return {static_cast<std::int64_t>(tm.tm_gmtoff) * kTicksPerSecond, tm.tm_isdst > 0};
}

struct LocalResolution {
    std::int64_t offset;
    bool ambiguous; // two instants share this wall-clock time
    bool dst;       // the offset chosen is the daylight-saving one
};

// The offset of a local wall-clock time. Offsets on both sides of a nearby change are
// tried; a time in the gap or the repeated hour takes the standard offset unless the
// daylight one is asked for.
LocalResolution ResolveLocal(std::int64_t localTicks, bool preferDst) {
    ::tzset();
    // The local ticks are read here as if they were UTC. Going a whole day to each side covers
    // that error, since zone offsets are shorter than a day, and so yields the offsets before and
    // after a nearby change.
    ZoneInfo before = ZoneAtUtc(localTicks - kTicksPerDay);
    ZoneInfo after = ZoneAtUtc(localTicks + kTicksPerDay);
    // An offset fits when converting to UTC with it lands on an instant at which the zone really
    // has that offset.
    auto valid = [&](const ZoneInfo& z) { return ZoneAtUtc(localTicks - z.offset).offset == z.offset; };
    if (before.offset == after.offset) {
        ZoneInfo at = ZoneAtUtc(localTicks - before.offset);
        if (at.offset == before.offset) return {before.offset, false, before.dst};
        // A change and its reversal within two days: take what the instant says.
        return {at.offset, false, at.dst};
    }
    // Take a zone going from -4h to -5h at 06:00 UTC. Local 01:30 maps to 05:30 UTC with the first
    // offset and 06:30 UTC with the second; both fit, so the time occurs twice.
    bool validBefore = valid(before), validAfter = valid(after);
    if (validBefore && validAfter) {
        // If neither side is flagged as daylight time, standard becomes the offset before the
        // change and daylight the one after. If both are flagged, each choice is the offset before
        // it.
        const ZoneInfo* standard = !before.dst ? &before : !after.dst ? &after : &before;
        const ZoneInfo* daylight = before.dst ? &before : after.dst ? &after : &after;
        const ZoneInfo* pick = preferDst ? daylight : standard;
        return {pick->offset, true, pick->dst};
    }
    if (validBefore) return {before.offset, false, before.dst};
    if (validAfter) return {after.offset, false, after.dst};
    // Neither offset fits, so the clock skipped this time. With -5h changing to -4h at 07:00 UTC,
    // local 02:30 maps to 07:30 or 06:30 UTC, and both contradict the offset used. The standard
    // offset is taken and preferDst plays no part.
    const ZoneInfo* standard = !before.dst ? &before : !after.dst ? &after : &before;
    return {standard->offset, false, standard->dst};
}

// Zone conversions near the first or last representable day stop at the limit instead of throwing.
std::int64_t Clamp(std::int64_t ticks) {
    return ticks < DateTime::MinTicks ? DateTime::MinTicks : ticks > DateTime::MaxTicks ? DateTime::MaxTicks : ticks;
}

// ---- formatting ------------------------------------------------------------------------

void AppendDigits(std::string& out, std::uint64_t value, int minDigits) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < minDigits; ++i) out += '0';
    while (n > 0) out += buf[--n];
}

std::size_t RepeatCount(std::string_view format, std::size_t pos) {
    std::size_t end = pos;
    while (end < format.size() && format[end] == format[pos]) ++end;
    return end - pos;
}

// A quoted literal starting at format[pos], backslash escapes inside. Returns its length
// in the format, or 0 when the closing quote or an escaped character is missing.
std::size_t QuotedLiteral(std::string_view format, std::size_t pos, std::string* literal) {
    char quote = format[pos];
    std::size_t i = pos + 1;
    while (i < format.size() && format[i] != quote) {
        // Steps over the backslash, so an escaped quote is taken as text and does not end the
        // literal.
        if (format[i] == '\\' && ++i >= format.size()) return 0;
        if (literal) *literal += format[i];
        ++i;
    }
    if (i >= format.size()) return 0;
    return i - pos + 1;
}

// Used for printing and for exact parsing, so both accept the same letters. An unknown letter
// gives nullptr, leaving the caller to throw or to return a status. Quoted parts are literal text:
// without quotes, the M in GMT would be read as a month.
const char* StandardPattern(char c) {
    switch (c) {
    case 'd': return "MM/dd/yyyy";
    case 'D': return "dddd, dd MMMM yyyy";
    case 'f': return "dddd, dd MMMM yyyy HH:mm";
    case 'F': return "dddd, dd MMMM yyyy HH:mm:ss";
    case 'g': return "MM/dd/yyyy HH:mm";
    case 'G': return "MM/dd/yyyy HH:mm:ss";
    case 'm':
    case 'M': return "MMMM dd";
    case 'o':
    case 'O': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffK";
    case 'r':
    case 'R': return "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
    case 's': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    case 't': return "HH:mm";
    case 'T': return "HH:mm:ss";
    case 'u': return "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
    case 'U': return "dddd, dd MMMM yyyy HH:mm:ss";
    case 'y':
    case 'Y': return "yyyy MMMM";
    default: return nullptr;
    }
}

std::string_view ExpandStandard(char c) {
    const char* pattern = StandardPattern(c);
    if (pattern == nullptr) throw FormatException(kInvalidFormat);
    return pattern;
}

// One letter gives +5, two give +05, three or more give +05:30. The sign is taken off first so
// that the divisions work on a magnitude: -3h30 becomes 3 and 30. Seconds in an offset are not
// printed.
void AppendOffset(std::string& out, std::int64_t offset, int tokenLen) {
    if (offset >= 0) {
        out += '+';
    } else {
        out += '-';
        offset = -offset;
    }
    auto hours = static_cast<std::uint64_t>(offset / TimeSpan::TicksPerHour % 24);
    auto minutes = static_cast<std::uint64_t>(offset / TimeSpan::TicksPerMinute % 60);
    AppendDigits(out, hours, tokenLen <= 1 ? 1 : 2);
    if (tokenLen >= 3) {
        out += ':';
        AppendDigits(out, minutes, 2);
    }
}

} // namespace

// Reaches the private state from the helpers below.
struct DateTimeAccess {
    static bool AmbiguousDst(const DateTime& d) { return d._ambiguousDst; }
    static DateTime Make(std::int64_t ticks, DateTimeKind kind, bool ambiguousDst = false) {
        return DateTime(ticks, kind, DateTime::Unchecked{}, ambiguousDst);
    }
    // The local zone's offset for a value read as local time.
    static std::int64_t LocalOffset(const DateTime& d) {
        // The daylight mark counts for Local values only. An unspecified value in a repeated hour
        // gets the standard offset.
        return ResolveLocal(d._ticks, d._kind == DateTimeKind::Local && d._ambiguousDst).offset;
    }
    static void AppendCustom(std::string& out, const DateTime& d, std::string_view format);
};

// Walks the pattern once. Each case appends its text and sets len to the number of pattern
// characters it used, and the loop then moves on by that amount. MatchFormat reads the same
// pattern letters when parsing, so a change to one usually needs the other. If the pattern turns
// out to be invalid, text appended so far remains in out.
void DateTimeAccess::AppendCustom(std::string& out, const DateTime& d, std::string_view format) {
    const std::int64_t ticks = d._ticks;
    const Ymd ymd = TicksToYmd(ticks);
    // Marks where this call's output begins, so that removing a dot below cannot touch text the
    // caller already had in out.
    const std::size_t start = out.size();
    std::size_t i = 0;
    while (i < format.size()) {
        char ch = format[i];
        std::size_t len = 1;
        switch (ch) {
        case 'g':
            len = RepeatCount(format, i);
            out += "A.D.";
            break;
        case 'h': {
            len = RepeatCount(format, i);
            // A 12-hour clock has no hour 0: midnight and noon both print 12, and 13 prints 1.
            int hour12 = d.Hour() % 12;
            AppendDigits(out, static_cast<std::uint64_t>(hour12 == 0 ? 12 : hour12), len == 1 ? 1 : 2);
            break;
        }
        case 'H':
        case 'm':
        case 's':
            len = RepeatCount(format, i);
            AppendDigits(out, static_cast<std::uint64_t>(ch == 'H' ? d.Hour() : ch == 'm' ? d.Minute() : d.Second()),
                         len == 1 ? 1 : 2);
            break;
        case 'f':
        case 'F': {
            len = RepeatCount(format, i);
            // A tick is a ten-millionth of a second, so there is no eighth digit to show.
            if (len > 7) throw FormatException(kInvalidFormat);
            std::uint64_t value = static_cast<std::uint64_t>(ticks % kTicksPerSecond);
            // Cuts digits off without rounding: 1234567 ticks shown with fff becomes 123.
            for (std::size_t k = len; k < 7; ++k) value /= 10;
            int digits = static_cast<int>(len);
            if (ch == 'F') {
                // F drops trailing zeros but keeps leading ones. With FFF, 1200000 ticks become
                // 120 and then 12 with two digits, while 50000 ticks become 5 with three digits
                // and print as 005.
                while (digits > 0 && value % 10 == 0) {
                    value /= 10;
                    --digits;
                }
                if (digits == 0) {
                    // Nothing to show: the separator before it goes too.
                    if (out.size() > start && out.back() == '.') out.pop_back();
                    // Leaves the switch, not the loop, so the F letters are still skipped through
                    // len.
                    break;
                }
            }
            AppendDigits(out, value, digits);
            break;
        }
        case 't':
            len = RepeatCount(format, i);
            if (len == 1) out += d.Hour() < 12 ? 'A' : 'P';
            else out += d.Hour() < 12 ? "AM" : "PM";
            break;
        case 'd':
            len = RepeatCount(format, i);
            if (len <= 2) AppendDigits(out, static_cast<std::uint64_t>(ymd.day), static_cast<int>(len));
            else out += (len == 3 ? kAbbrevDayNames : kDayNames)[static_cast<int>(d.DayOfWeek())];
            break;
        case 'M':
            len = RepeatCount(format, i);
            if (len <= 2) AppendDigits(out, static_cast<std::uint64_t>(ymd.month), static_cast<int>(len));
            else out += (len == 3 ? kAbbrevMonthNames : kMonthNames)[ymd.month - 1];
            break;
        case 'y':
            len = RepeatCount(format, i);
            // One or two letters show the year within its century, so 2005 prints as 5 or 05.
            // Longer runs give the full year padded to the run length, so year 5 with yyyy prints
            // 0005.
            if (len <= 2) AppendDigits(out, static_cast<std::uint64_t>(ymd.year % 100), static_cast<int>(len));
            else AppendDigits(out, static_cast<std::uint64_t>(ymd.year), static_cast<int>(len));
            break;
        case 'z':
            len = RepeatCount(format, i);
            // A value of unspecified kind is treated as local here, whereas K below prints nothing
            // for it.
            AppendOffset(out, d._kind == DateTimeKind::Utc ? 0 : LocalOffset(d), static_cast<int>(len));
            break;
        case 'K':
            // len stays 1, so K does not combine into runs as most other letters do.
            if (d._kind == DateTimeKind::Utc) out += 'Z';
            else if (d._kind == DateTimeKind::Local) AppendOffset(out, LocalOffset(d), 3);
            break;
        case ':':
        case '/': out += ch; break;
        case '\'':
        case '"':
            len = QuotedLiteral(format, i, &out);
            if (len == 0)
                throw FormatException(std::string("Cannot find a matching quote character for the character '") + ch + "'.");
            break;
        case '%':
            // A single custom specifier, as in "%d".
            if (i + 1 >= format.size() || format[i + 1] == '%') throw FormatException(kInvalidFormat);
            // Only one character is handed on, so letters after it do not join its run: on the
            // 5th, %dd prints 55, once for %d and once for the remaining d.
            AppendCustom(out, d, format.substr(i + 1, 1));
            len = 2;
            break;
        case '\\':
            if (i + 1 >= format.size()) throw FormatException(kInvalidFormat);
            out += format[i + 1];
            len = 2;
            break;
        default: out += ch; break;
        }
        i += len;
    }
}

// ---- construction ----------------------------------------------------------------------

DateTime::DateTime(std::int64_t ticks, DateTimeKind kind) : _ticks(ticks), _kind(kind) {
    if (ticks < MinTicks || ticks > MaxTicks)
        throw ArgumentOutOfRangeException("ticks", "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
    if (kind != DateTimeKind::Unspecified && kind != DateTimeKind::Utc && kind != DateTimeKind::Local)
        throw ArgumentException("Invalid DateTimeKind value.", "kind");
}

DateTime::DateTime(int year, int month, int day, DateTimeKind kind) : DateTime(year, month, day, 0, 0, 0, 0, kind) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, DateTimeKind kind)
    : DateTime(year, month, day, hour, minute, second, 0, kind) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   DateTimeKind kind) {
    // The order matters: DaysInMonth throws its own exceptions for a bad year or month, so it is
    // reached only after both have passed.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw ArgumentOutOfRangeException("", "Year, Month, and Day parameters describe an un-representable DateTime.");
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        throw ArgumentOutOfRangeException("", "Hour, Minute, and Second parameters describe an un-representable DateTime.");
    if (millisecond < 0 || millisecond > 999)
        throw ArgumentOutOfRangeException("millisecond", "Valid values are between 0 and 999, inclusive.");
    if (kind != DateTimeKind::Unspecified && kind != DateTimeKind::Utc && kind != DateTimeKind::Local)
        throw ArgumentException("Invalid DateTimeKind value.", "kind");
    // Second 60 was refused above, so leap seconds cannot be represented and every day has the
    // same number of ticks.
    _ticks = DateToDays(year, month, day) * kTicksPerDay + hour * TimeSpan::TicksPerHour +
             minute * TimeSpan::TicksPerMinute + second * kTicksPerSecond + millisecond * kTicksPerMs;
    _kind = kind;
}

namespace {
// Null means that the system clock is used.
std::atomic<DateTime::UtcNowSource> g_utcNowSource{nullptr};
} // namespace

// The release store pairs with the acquire load in UtcNow, so a thread that sees the new source
// also sees what was written before it was installed.
void DateTime::SetUtcNowSource(UtcNowSource source) noexcept { g_utcNowSource.store(source, std::memory_order_release); }

DateTime DateTime::UtcNow() {
    if (auto source = g_utcNowSource.load(std::memory_order_acquire)) {
        std::int64_t ticks = source();
        // An installed source may return any number, so its range is tested before the Unchecked
        // constructor is used.
        if (ticks < MinTicks || ticks > MaxTicks) throw ArgumentOutOfRangeException("ticks", "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
        return DateTime(ticks, DateTimeKind::Utc, Unchecked{});
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    // The clock delivers nanoseconds since 1970 and one tick is 100 of them, hence the division.
    return DateTime(UnixEpochTicks + ns.count() / 100, DateTimeKind::Utc, Unchecked{});
}

// Built on UtcNow, so an installed source also drives Today and the default date used in parsing.
DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

DateTime DateTime::Today() { return Now().Date(); }

bool DateTime::IsLeapYear(int year) {
    if (year < 1 || year > 9999) throw ArgumentOutOfRangeException("year", "Year must be between 1 and 9999.");
    return IsLeap(year);
}

// A month's length is the difference of neighbouring table entries: February 2024 gives 60 - 31 =
// 29. IsLeapYear supplies the check on the year and throws outside 1 to 9999.
int DateTime::DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) throw ArgumentOutOfRangeException("month", "Month must be between one and twelve.");
    const int* days = IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
    return days[month] - days[month - 1];
}

// Relabels the value without shifting the ticks. Only ticks and kind are handed over, so the mark
// for a repeated daylight hour is not, and the public constructor checks the kind.
DateTime DateTime::SpecifyKind(DateTime value, DateTimeKind kind) { return DateTime(value._ticks, kind); }

DateTime DateTime::FromFileTimeUtc(std::int64_t fileTime) {
    // The offset is subtracted from the limit rather than added to the argument, so a huge
    // fileTime cannot overflow the test.
    if (fileTime < 0 || fileTime > MaxTicks - kFileTimeOffset)
        throw ArgumentOutOfRangeException("fileTime", "Not a valid Win32 FileTime.");
    return DateTime(fileTime + kFileTimeOffset, DateTimeKind::Utc, Unchecked{});
}

std::int64_t DateTime::ToFileTimeUtc() const {
    // Only Local values are converted; an unspecified one is taken to be UTC already. Dates before
    // 1601 come out negative and are refused.
    std::int64_t ticks = (_kind == DateTimeKind::Local ? ToUniversalTime() : *this)._ticks - kFileTimeOffset;
    if (ticks < 0) throw ArgumentOutOfRangeException("", "Not a valid Win32 FileTime.");
    return ticks;
}

// Each of these accessors repeats the whole calendar split, so code that needs several parts calls
// TicksToYmd once, as AddMonths does.
int DateTime::Year() const noexcept { return TicksToYmd(_ticks).year; }
int DateTime::Month() const noexcept { return TicksToYmd(_ticks).month; }
int DateTime::Day() const noexcept { return TicksToYmd(_ticks).day; }
int DateTime::DayOfYear() const noexcept { return TicksToYmd(_ticks).dayOfYear; }
// Gives 0 for Sunday to 6 for Saturday, the index order of the name tables. For 2000-03-01,
// (730179 + 1) % 7 = 3, a Wednesday.
System::DayOfWeek DateTime::DayOfWeek() const noexcept {
    // 0001-01-01 was a Monday.
    return static_cast<System::DayOfWeek>((_ticks / kTicksPerDay + 1) % 7);
}

// ---- arithmetic ------------------------------------------------------------------------

DateTime DateTime::AddTicks(std::int64_t value) const {
    std::int64_t result;
    if (__builtin_add_overflow(_ticks, value, &result) || result < MinTicks || result > MaxTicks)
        throw ArgumentOutOfRangeException("value", kDateArithmetic);
    return WithTicks(result);
}

DateTime DateTime::Add(TimeSpan value) const { return AddTicks(value.Ticks()); }

// Subtracts directly instead of adding the negated span, since the smallest 64-bit value has no
// positive counterpart.
DateTime DateTime::Subtract(TimeSpan value) const {
    std::int64_t result;
    if (__builtin_sub_overflow(_ticks, value.Ticks(), &result) || result < MinTicks || result > MaxTicks)
        throw ArgumentOutOfRangeException("value", kDateArithmetic);
    return WithTicks(result);
}

// Repeats the test in AddTicks so that the exception names this operator's own parameter.
DateTime operator+(DateTime d, TimeSpan t) {
    std::int64_t result;
    if (__builtin_add_overflow(d._ticks, t.Ticks(), &result) || result < DateTime::MinTicks || result > DateTime::MaxTicks)
        throw ArgumentOutOfRangeException("t", kDateArithmetic);
    return d.WithTicks(result);
}

DateTime operator-(DateTime d, TimeSpan t) {
    std::int64_t result;
    if (__builtin_sub_overflow(d._ticks, t.Ticks(), &result) || result < DateTime::MinTicks || result > DateTime::MaxTicks)
        throw ArgumentOutOfRangeException("t", kDateArithmetic);
    return d.WithTicks(result);
}

// Rounds to whole milliseconds by moving half a unit away from zero and then truncating: 1.6 ms
// becomes 2.1 and then 2, and -1.6 ms becomes -2.1 and then -2. Finer parts of the argument are
// therefore lost; use AddTicks to keep them.
DateTime DateTime::AddRounded(double value, std::int64_t scale) const {
    double millis = value * static_cast<double>(scale) + (value >= 0 ? 0.5 : -0.5);
    // Also rejects NaN, which fails both comparisons.
    if (!(millis > -kMaxMillis && millis < kMaxMillis)) throw ArgumentOutOfRangeException("value", "Value to add was out of range.");
    return AddTicks(static_cast<std::int64_t>(millis) * kTicksPerMs);
}

// The second argument is the length of the unit in milliseconds. Fractions of a unit count, so
// AddDays(0.5) adds 43200000 ms, or twelve hours.
DateTime DateTime::AddMilliseconds(double value) const { return AddRounded(value, 1); }
DateTime DateTime::AddSeconds(double value) const { return AddRounded(value, 1000); }
DateTime DateTime::AddMinutes(double value) const { return AddRounded(value, 60'000); }
DateTime DateTime::AddHours(double value) const { return AddRounded(value, 3'600'000); }
DateTime DateTime::AddDays(double value) const { return AddRounded(value, 86'400'000); }

DateTime DateTime::AddMonths(int months) const {
    if (months < -120000 || months > 120000)
        throw ArgumentOutOfRangeException("months", "Months value must be between +/-120000.");
    Ymd ymd = TicksToYmd(_ticks);
    // Months are counted from 0 here so that division by 12 separates years from months.
    int i = ymd.month - 1 + months;
    int y = ymd.year;
    if (i >= 0) {
        y += i / 12;
        i %= 12;
    } else {
        // Division truncates toward zero, so negative counts are shifted first. March minus 5
        // months gives i = -3: the year changes by -14 / 12 = -1 and the month index is 11 + (-2 %
        // 12) = 9, October of the year before.
        y += (i - 11) / 12;
        i = 11 + (i + 1) % 12;
    }
    if (y < 1 || y > 9999) throw ArgumentOutOfRangeException("months", kDateArithmetic);
    int m = i + 1;
    int dim = DaysInMonth(y, m);
    // A day that the target month lacks becomes its last day, so 31 January plus one month is 28
    // or 29 February.
    int day = ymd.day > dim ? dim : ymd.day;
    // The remainder is the time of day, which is carried over unchanged.
    return WithTicks(DateToDays(y, m, day) * kTicksPerDay + _ticks % kTicksPerDay);
}

// The limit of 10000 years matches the 120000 months that AddMonths accepts. Its exception is
// caught and thrown again so that it names years, not months. 29 February moves to 28 February
// when the target year is not a leap year.
DateTime DateTime::AddYears(int years) const {
    if (years < -10000 || years > 10000) throw ArgumentOutOfRangeException("years", "Years value must be between +/-10000.");
    try {
        return AddMonths(years * 12);
    } catch (const ArgumentOutOfRangeException&) {
        throw ArgumentOutOfRangeException("years", kDateArithmetic);
    }
}

// ---- zones -----------------------------------------------------------------------------

DateTime DateTime::ToLocalTime() const {
    if (_kind == DateTimeKind::Local) return *this;
    ::tzset();
    ZoneInfo zone = ZoneAtUtc(_ticks);
    std::int64_t local = Clamp(_ticks + zone.offset);
    // Remember the daylight reading of a repeated hour, so ToUniversalTime finds this instant
    // again. Only near a change can a wall-clock time repeat.
    bool ambiguousDst = false;
    // The costlier search runs only for daylight time with a different offset a day earlier or
    // later. In a zone going from -4h to -5h at 06:00 UTC, 05:30 UTC becomes 01:30 with the mark
    // set; without it, the way back would give 06:30 UTC.
    if (zone.dst && (ZoneAtUtc(_ticks - kTicksPerDay).offset != zone.offset ||
                     ZoneAtUtc(_ticks + kTicksPerDay).offset != zone.offset))
        ambiguousDst = ResolveLocal(local, false).ambiguous;
    return DateTime(local, DateTimeKind::Local, Unchecked{}, ambiguousDst);
}

DateTime DateTime::ToUniversalTime() const {
    if (_kind == DateTimeKind::Utc) return *this;
    // Only a Local value can carry the daylight mark. Any other value in a repeated hour converts
    // with the standard offset.
    LocalResolution r = ResolveLocal(_ticks, _kind == DateTimeKind::Local && _ambiguousDst);
    return DateTime(Clamp(_ticks - r.offset), DateTimeKind::Utc, Unchecked{});
}

// ---- texts -----------------------------------------------------------------------------

std::string DateTime::ToString() const {
    std::string out;
    AppendTo(out, "G");
    return out;
}

std::string DateTime::ToString(std::string_view format) const {
    std::string out;
    AppendTo(out, format);
    return out;
}

// Appends to out without clearing it. A single character is taken as a standard format, so a lone
// custom letter has to be written with a percent sign, as in %d.
void DateTime::AppendTo(std::string& out, std::string_view format) const {
    if (format.empty()) format = "G";
    if (format.size() == 1) {
        std::string_view pattern = ExpandStandard(format[0]);
        // Only "U" converts; "r" and "u" print the value as it stands.
        DateTime value = format[0] == 'U' ? ToUniversalTime() : *this;
        DateTimeAccess::AppendCustom(out, value, pattern);
        return;
    }
    DateTimeAccess::AppendCustom(out, *this, format);
}

// ---- parsing ---------------------------------------------------------------------------

namespace {

// Bad means that the text did not fit, BadFormat that the pattern itself is invalid. A status is
// returned rather than thrown so that the Parse and TryParse families share one path; ThrowParse
// turns it into an exception.
enum class ParseStatus { Ok, Bad, BadDayOfWeek, BadFormat };

// These helpers know ASCII only and do not depend on the C locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A cursor over the input. Its matching methods move pos only on success, which lets callers try
// one alternative after another.
struct Scanner {
    std::string_view s;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= s.size(); }
    char Peek() const { return pos < s.size() ? s[pos] : '\0'; }
    void SkipWhite() {
        while (pos < s.size() && IsSpace(s[pos])) ++pos;
    }
    bool Match(char c) {
        // Peek gives a NUL at the end of the text, so the AtEnd test is needed to tell that from a
        // NUL inside it.
        if (Peek() != c || AtEnd()) return false;
        ++pos;
        return true;
    }
    // Between minLen and maxLen digits; `count` receives how many were read.
    bool Digits(int minLen, int maxLen, int& value, int* count = nullptr) {
        int n = 0;
        value = 0;
        while (n < maxLen && IsDigit(Peek())) {
            value = value * 10 + (s[pos++] - '0');
            ++n;
        }
        if (count) *count = n;
        if (n < minLen) {
            pos -= static_cast<std::size_t>(n);
            return false;
        }
        return true;
    }
    bool MatchCI(std::string_view word) {
        if (s.size() - pos < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (Lower(s[pos + i]) != Lower(word[i])) return false;
        pos += word.size();
        return true;
    }
    // The longest name matched in any case, or -1.
    int MatchName(const char* const* names, int count) {
        int best = -1;
        std::size_t bestLen = 0;
        for (int i = 0; i < count; ++i) {
            std::string_view name = names[i];
            std::size_t save = pos;
            if (name.size() > bestLen && MatchCI(name)) {
                best = i;
                bestLen = name.size();
            }
            // Each name is tried from the same place; pos moves once, after the loop, by the
            // length of the winner, or not at all when nothing matched.
            pos = save;
        }
        pos += bestLen;
        return best;
    }
};

// In the date and time parts -1 means not read, which lets Finish tell a missing part from a zero.
// The offset needs the separate hasZone flag because zero is a valid offset.
struct Fields {
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    std::int64_t fraction = 0;
    int ampm = -1; // 0 AM, 1 PM
    int dayOfWeek = -1;
    bool hasZone = false;
    bool zoneUtc = false; // Z or GMT, which RoundtripKind keeps as Utc
    std::int64_t offset = 0;
};

// A field read twice must read the same.
bool Set(int& field, int value) {
    if (field != -1 && field != value) return false;
    field = value;
    return true;
}

// Splits the century at 49: 49 becomes 2049 and 50 becomes 1950.
int FourDigitYear(int twoDigits) { return twoDigits + (twoDigits <= 49 ? 2000 : 1900); }

// minDigits..maxDigits (at most 7) digits of a second, exactly.
bool ParseFraction(Scanner& sc, int minDigits, int maxDigits, std::int64_t& fraction) {
    int n = 0;
    std::int64_t value = 0;
    while (n < maxDigits && IsDigit(sc.Peek())) {
        value = value * 10 + (sc.s[sc.pos++] - '0');
        ++n;
    }
    if (n < minDigits) return false;
    // Scales what was read to seven digits, so 25 becomes 2500000 ticks, a quarter of a second.
    // Without this the result would depend on how many digits were written.
    for (int k = n; k < 7; ++k) value *= 10;
    fraction = value;
    return true;
}

// Any number of digits, rounded to the nearest tick the way .NET sums them up.
bool ParseRoundedFraction(Scanner& sc, std::int64_t& fraction) {
    double value = 0, scale = 0.1;
    int n = 0;
    while (IsDigit(sc.Peek())) {
        value += (sc.s[sc.pos++] - '0') * scale;
        scale *= 0.1;
        ++n;
    }
    if (n == 0) return false;
    fraction = static_cast<std::int64_t>(std::nearbyint(value * static_cast<double>(kTicksPerSecond)));
    return true;
}

// +h, +hh, +hh:mm or +hhmm: minHour..maxHour digits of hours, then minutes when asked.
bool ParseOffset(Scanner& sc, int minHour, int maxHour, bool minutes, Fields& f) {
    bool negative;
    if (sc.Match('+')) negative = false;
    else if (sc.Match('-')) negative = true;
    else return false;
    int h = 0, m = 0;
    if (!sc.Digits(minHour, maxHour, h)) return false;
    if (minutes) {
        // The colon is optional, so +05:30 and +0530 give the same offset.
        sc.Match(':');
        if (!sc.Digits(2, 2, m)) return false;
    }
    // The largest offset accepted is 14:59 in either direction. f is written only after all
    // checks, so a failed call leaves it as it was, although the scanner may have moved.
    if (h > 14 || m > 59) return false;
    std::int64_t offset = h * TimeSpan::TicksPerHour + m * TimeSpan::TicksPerMinute;
    f.hasZone = true;
    f.offset = negative ? -offset : offset;
    return true;
}

// Rejects bits outside the low eight and flags that contradict each other. This is a caller's
// mistake, so it throws even from the TryParse overloads that take styles; the noexcept overloads
// pass None and do not call it.
void CheckStyles(DateTimeStyles styles) {
    int v = static_cast<int>(styles);
    if ((v & ~0xFF) != 0) throw ArgumentException("An undefined DateTimeStyles value is being used.", "style");
    bool local = (v & static_cast<int>(DateTimeStyles::AssumeLocal)) != 0;
    bool universal = (v & static_cast<int>(DateTimeStyles::AssumeUniversal)) != 0;
    if (local && universal)
        throw ArgumentException("The DateTimeStyles values AssumeLocal and AssumeUniversal cannot be used together.", "style");
    if ((v & static_cast<int>(DateTimeStyles::RoundtripKind)) != 0 &&
        (local || universal || (v & static_cast<int>(DateTimeStyles::AdjustToUniversal)) != 0))
        throw ArgumentException("The DateTimeStyles value RoundtripKind cannot be used with the values AssumeLocal, "
                                "AssumeUniversal or AdjustToUniversal.",
                                "style");
}

bool Has(DateTimeStyles styles, DateTimeStyles flag) { return (styles & flag) != DateTimeStyles::None; }

// Both parsers end here. The steps are ordered: fill in missing parts, apply AM or PM, check
// ranges, build ticks, check the weekday, then deal with the zone.
ParseStatus Finish(Fields f, DateTimeStyles styles, DateTime& result) {
    if (f.year == -1 || f.month == -1 || f.day == -1) {
        // The clock is read once, so the default year, month and day belong to the same moment
        // even around midnight.
        DateTime now = DateTime::Now();
        // With no date at all the value falls on today, or on 0001-01-01 if NoCurrentDateDefault
        // is set. A year alone means 1 January of it. Otherwise a missing year is the current one
        // and a missing month or day is 1.
        if (f.month == -1 && f.day == -1) {
            if (f.year == -1) {
                if (Has(styles, DateTimeStyles::NoCurrentDateDefault)) {
                    f.year = f.month = f.day = 1;
                } else {
                    f.year = now.Year();
                    f.month = now.Month();
                    f.day = now.Day();
                }
            } else {
                f.month = f.day = 1;
            }
        } else {
            if (f.year == -1) f.year = now.Year();
            if (f.month == -1) f.month = 1;
            if (f.day == -1) f.day = 1;
        }
    }
    if (f.hour == -1) f.hour = 0;
    if (f.minute == -1) f.minute = 0;
    if (f.second == -1) f.second = 0;
    if (f.ampm != -1) {
        // 12 AM becomes hour 0, 12 PM stays 12 and 3 PM becomes 15. An hour such as 13 together
        // with AM or PM is refused.
        if (f.hour > 12) return ParseStatus::Bad;
        if (f.ampm == 0 && f.hour == 12) f.hour = 0;
        if (f.ampm == 1 && f.hour < 12) f.hour += 12;
    }
    // Year and month are tested before DaysInMonth is called, because it throws for bad ones and a
    // status is wanted here.
    if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > DateTime::DaysInMonth(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 59)
        return ParseStatus::Bad;
    std::int64_t ticks = DateToDays(f.year, f.month, f.day) * kTicksPerDay + f.hour * TimeSpan::TicksPerHour +
                         f.minute * TimeSpan::TicksPerMinute + f.second * kTicksPerSecond + f.fraction;
    // The weekday is compared with the date as written, before the offset is applied, since the
    // UTC date may be a different day.
    if (f.dayOfWeek != -1 && static_cast<int>(DateTime(ticks).DayOfWeek()) != f.dayOfWeek) return ParseStatus::BadDayOfWeek;

    bool adjust = Has(styles, DateTimeStyles::AdjustToUniversal);
    // Without a zone in the text, the styles decide. AssumeUniversal alone still returns local
    // time, converted from UTC. With neither Assume flag the value stays unspecified and
    // AdjustToUniversal changes nothing.
    if (!f.hasZone) {
        if (Has(styles, DateTimeStyles::AssumeLocal)) {
            DateTime local(ticks, DateTimeKind::Local);
            result = adjust ? local.ToUniversalTime() : local;
        } else if (Has(styles, DateTimeStyles::AssumeUniversal)) {
            DateTime utc(ticks, DateTimeKind::Utc);
            result = adjust ? utc : utc.ToLocalTime();
        } else {
            result = DateTime(ticks);
        }
        return ParseStatus::Ok;
    }
    // The offset is local minus UTC, so 12:00 +02:00 is 10:00 UTC. This can leave the valid range
    // at either end, hence the test below.
    std::int64_t utc = ticks - f.offset;
    if (utc < DateTime::MinTicks || utc > DateTime::MaxTicks) return ParseStatus::Bad;
    DateTime value(utc, DateTimeKind::Utc);
    // RoundtripKind keeps UTC only for a zone written as Z, GMT or the like. A numeric offset,
    // even +00:00, becomes local time unless AdjustToUniversal is set.
    if ((f.zoneUtc && Has(styles, DateTimeStyles::RoundtripKind)) || adjust) result = value;
    else result = value.ToLocalTime();
    return ParseStatus::Ok;
}

// The forms listed with Parse; blanks around the parts are free.
ParseStatus ParseGeneral(std::string_view s, DateTimeStyles styles, DateTime& result) {
    Scanner sc{s};
    Fields f;
    sc.SkipWhite();
    if (IsAlpha(sc.Peek())) {
        int dow = sc.MatchName(kDayNames, 7);
        if (dow < 0) dow = sc.MatchName(kAbbrevDayNames, 7);
        // A letter right after the name means that only part of a word matched, as when Mon
        // matches the start of Monda.
        if (dow < 0 || IsAlpha(sc.Peek())) return ParseStatus::Bad;
        f.dayOfWeek = dow;
        sc.SkipWhite();
        sc.Match(',');
        sc.SkipWhite();
    }
    std::size_t start = sc.pos;
    int first = 0, firstLen = 0;
    if (!sc.Digits(1, 4, first, &firstLen)) return ParseStatus::Bad;
    bool timeOnly = sc.Peek() == ':';
    if (timeOnly) {
        // The number was an hour, so the scanner goes back and the time code below reads it again.
        sc.pos = start;
    } else {
        char sep = sc.Peek();
        // Four digits first means year, month, day; one or two digits with a separator means
        // month, day, year. The second separator must be the same as the first.
        if (firstLen == 4 && (sep == '-' || sep == '/' || sep == '.')) {
            ++sc.pos;
            f.year = first;
            if (!sc.Digits(1, 2, f.month) || !sc.Match(sep) || !sc.Digits(1, 2, f.day)) return ParseStatus::Bad;
        } else if (firstLen <= 2 && (sep == '-' || sep == '/' || sep == '.')) {
            ++sc.pos;
            f.month = first;
            int yearLen = 0;
            if (!sc.Digits(1, 2, f.day) || !sc.Match(sep) || !sc.Digits(2, 4, f.year, &yearLen) || yearLen == 3)
                return ParseStatus::Bad;
            // Two-digit years are expanded to four; a three-digit year was refused above.
            if (yearLen == 2) f.year = FourDigitYear(f.year);
        } else if (firstLen <= 2 && IsSpace(sep)) {
            f.day = first;
            sc.SkipWhite();
            int month = sc.MatchName(kMonthNames, 12);
            if (month < 0) month = sc.MatchName(kAbbrevMonthNames, 12);
            if (month < 0) return ParseStatus::Bad;
            f.month = month + 1;
            sc.SkipWhite();
            if (!sc.Digits(4, 4, f.year)) return ParseStatus::Bad;
        } else {
            return ParseStatus::Bad;
        }
    }
    bool hasTime = timeOnly;
    if (!timeOnly) {
        if (sc.Match('T')) {
            hasTime = true;
        } else {
            // Blanks after a date lead to a time only when a digit follows; what comes next may
            // also be a zone or the end.
            std::size_t save = sc.pos;
            sc.SkipWhite();
            hasTime = IsDigit(sc.Peek());
            if (!hasTime) sc.pos = save;
        }
    }
    if (hasTime) {
        if (!sc.Digits(1, 2, f.hour) || !sc.Match(':') || !sc.Digits(1, 2, f.minute)) return ParseStatus::Bad;
        if (sc.Match(':')) {
            if (!sc.Digits(1, 2, f.second)) return ParseStatus::Bad;
            // A fraction is read only after seconds, and a dot or comma must have at least one
            // digit behind it.
            if ((sc.Match('.') || sc.Match(',')) && !ParseRoundedFraction(sc, f.fraction)) return ParseStatus::Bad;
        }
        std::size_t save = sc.pos;
        sc.SkipWhite();
        if (sc.MatchCI("AM")) f.ampm = 0;
        else if (sc.MatchCI("PM")) f.ampm = 1;
        else sc.pos = save;
        // Refuses longer words that merely begin with AM or PM.
        if (f.ampm != -1 && IsAlpha(sc.Peek())) return ParseStatus::Bad;
    }
    sc.SkipWhite();
    if (sc.Match('Z') || sc.Match('z') || sc.MatchCI("GMT") || sc.MatchCI("UTC")) {
        f.hasZone = f.zoneUtc = true;
    } else if (sc.Peek() == '+' || sc.Peek() == '-') {
        // Hours are read alone first. If a colon or another digit follows, the scanner returns to
        // the sign and reads again with minutes, so +5, +05:30 and +0530 are all accepted.
        std::size_t save = sc.pos;
        if (!ParseOffset(sc, 1, 2, false, f)) return ParseStatus::Bad;
        if (sc.Peek() == ':' || IsDigit(sc.Peek())) {
            sc.pos = save;
            if (!ParseOffset(sc, 1, 2, true, f)) return ParseStatus::Bad;
        }
    }
    sc.SkipWhite();
    if (!sc.AtEnd()) return ParseStatus::Bad;
    return Finish(f, styles, result);
}

// Reads the text under the same pattern letters that AppendCustom writes. Fields go into f mostly
// without range checks, which Finish makes later. BadFormat reports a faulty pattern, Bad a text
// that does not fit it.
ParseStatus MatchFormat(Scanner& sc, std::string_view format, bool innerWhite, Fields& f) {
    std::size_t i = 0;
    while (i < format.size()) {
        // Skips blanks before every pattern element, so extra ones in the text are harmless when
        // inner white space is allowed.
        if (innerWhite) sc.SkipWhite();
        char ch = format[i];
        std::size_t len = RepeatCount(format, i);
        int v = 0;
        bool ok = true;
        switch (ch) {
        case 'y':
            // One letter takes one or two digits, two letters exactly two, and both expand the
            // century. Longer runs need exactly that many digits; the limit of 9 keeps the number
            // within an int.
            if (len <= 2) ok = sc.Digits(len == 1 ? 1 : 2, 2, v) && Set(f.year, FourDigitYear(v));
            else ok = len <= 9 && sc.Digits(static_cast<int>(len), static_cast<int>(len), v) && Set(f.year, v);
            break;
        case 'M':
            if (len <= 2) ok = sc.Digits(len == 1 ? 1 : 2, 2, v) && Set(f.month, v);
            else {
                v = sc.MatchName(len == 3 ? kAbbrevMonthNames : kMonthNames, 12);
                ok = v >= 0 && Set(f.month, v + 1);
            }
            break;
        case 'd':
            if (len <= 2) ok = sc.Digits(len == 1 ? 1 : 2, 2, v) && Set(f.day, v);
            else {
                v = sc.MatchName(len == 3 ? kAbbrevDayNames : kDayNames, 7);
                ok = v >= 0 && Set(f.dayOfWeek, v);
            }
            break;
        case 'h':
            // Hours above 12 are refused at once. AM or PM may come later in the text, so it is
            // Finish that turns the hour into 24-hour form.
            ok = sc.Digits(len == 1 ? 1 : 2, 2, v) && v <= 12 && Set(f.hour, v);
            break;
        case 'H':
            ok = sc.Digits(len == 1 ? 1 : 2, 2, v) && Set(f.hour, v);
            break;
        case 'm':
            ok = sc.Digits(len == 1 ? 1 : 2, 2, v) && Set(f.minute, v);
            break;
        case 's':
            ok = sc.Digits(len == 1 ? 1 : 2, 2, v) && Set(f.second, v);
            break;
        case 'f':
        case 'F':
            if (len > 7) return ParseStatus::BadFormat;
            // f requires exactly as many digits as letters, while F accepts from none up to that
            // many, because printing with F drops trailing zeros.
            ok = ParseFraction(sc, ch == 'f' ? static_cast<int>(len) : 0, static_cast<int>(len), f.fraction);
            break;
        case 't':
            if (len == 1) {
                if (sc.MatchCI("A")) v = 0;
                else if (sc.MatchCI("P")) v = 1;
                else ok = false;
            } else {
                if (sc.MatchCI("AM")) v = 0;
                else if (sc.MatchCI("PM")) v = 1;
                else ok = false;
            }
            ok = ok && Set(f.ampm, v);
            break;
        case 'z':
            ok = len <= 2 ? ParseOffset(sc, len == 1 ? 1 : 2, 2, false, f) : ParseOffset(sc, 1, 2, true, f);
            break;
        case 'K':
            // Neither Z nor a sign is no error: K prints nothing for an unspecified value, so the
            // zone just stays unset.
            len = 1;
            if (sc.Match('Z')) f.hasZone = f.zoneUtc = true;
            else if (sc.Peek() == '+' || sc.Peek() == '-') ok = ParseOffset(sc, 1, 2, true, f);
            break;
        case 'g':
            ok = sc.MatchCI("A.D.");
            break;
        case '\'':
        case '"': {
            len = QuotedLiteral(format, i, nullptr);
            if (len == 0) return ParseStatus::BadFormat;
            for (std::size_t k = i + 1; k < i + len - 1; ++k) {
                // QuotedLiteral has already made sure that a character follows each backslash, so
                // the extra step stays inside the literal.
                char c = format[k] == '\\' ? format[++k] : format[k];
                if (c == ' ' && innerWhite) sc.SkipWhite();
                else if (!sc.Match(c)) return ParseStatus::Bad;
            }
            break;
        }
        case '%': {
            if (i + 1 >= format.size() || format[i + 1] == '%') return ParseStatus::BadFormat;
            ParseStatus inner = MatchFormat(sc, format.substr(i + 1, 1), innerWhite, f);
            if (inner != ParseStatus::Ok) return inner;
            len = 2;
            break;
        }
        case '\\':
            if (i + 1 >= format.size()) return ParseStatus::BadFormat;
            ok = sc.Match(format[i + 1]);
            len = 2;
            break;
        // Counterpart of the dot removal in AppendCustom. With ss.FFF, seven whole seconds print
        // as 07, and reading that back has to skip the dot and the F run together.
        case '.':
            len = 1;
            if (!sc.Match('.')) {
                // ".FFF" leaves out the dot with the digits.
                if (i + 1 < format.size() && format[i + 1] == 'F') len += RepeatCount(format, i + 1);
                else ok = false;
            }
            break;
        case ' ':
            len = 1;
            // With inner white space allowed, the skip at the top of the loop has already used up
            // the blanks, so a blank in the pattern also matches none at all.
            if (!innerWhite) ok = sc.Match(' ');
            break;
        default:
            // An unquoted GMT in the pattern sets the zone to UTC. A quoted one, as in the pattern
            // for r, is compared as plain text and sets no zone.
            if (format.substr(i).starts_with("GMT")) {
                len = 3;
                f.hasZone = f.zoneUtc = true;
                f.offset = 0;
                ok = sc.MatchCI("GMT");
            } else {
                len = 1;
                ok = sc.Match(ch);
            }
            break;
        }
        if (!ok) return ParseStatus::Bad;
        i += len;
    }
    return ParseStatus::Ok;
}

// Unlike AppendTo, an empty format is an error here and does not stand for G. White space around
// the text is accepted only with the matching style flags, and the whole text must be used up.
ParseStatus ParseExactCore(std::string_view s, std::string_view format, DateTimeStyles styles, DateTime& result) {
    if (format.empty()) return ParseStatus::BadFormat;
    bool universal = false;
    if (format.size() == 1) {
        const char* pattern = StandardPattern(format[0]);
        if (pattern == nullptr) return ParseStatus::BadFormat;
        universal = format[0] == 'U';
        format = pattern;
    }
    Scanner sc{s};
    Fields f;
    if (Has(styles, DateTimeStyles::AllowLeadingWhite)) sc.SkipWhite();
    ParseStatus status = MatchFormat(sc, format, Has(styles, DateTimeStyles::AllowInnerWhite), f);
    if (status != ParseStatus::Ok) return status;
    if (Has(styles, DateTimeStyles::AllowTrailingWhite)) sc.SkipWhite();
    if (!sc.AtEnd()) return ParseStatus::Bad;
    // AppendTo converts to UTC before printing U, and the pattern shows no zone, so the zone has
    // to be supplied here when reading it back.
    if (universal) {
        f.hasZone = f.zoneUtc = true;
        f.offset = 0;
    }
    return Finish(f, styles, result);
}

[[noreturn]] void ThrowParse(ParseStatus status, std::string_view s) {
    switch (status) {
    case ParseStatus::BadFormat: throw FormatException("Format specifier was invalid.");
    case ParseStatus::BadDayOfWeek:
        throw FormatException("String '" + std::string(s) +
                              "' was not recognized as a valid DateTime because the day of week was incorrect.");
    default: throw FormatException("String '" + std::string(s) + "' was not recognized as a valid DateTime.");
    }
}

} // namespace

// The styles are checked before any text is read, so a bad combination is reported even when the
// text is bad too.
DateTime DateTime::Parse(std::string_view s, DateTimeStyles styles) {
    CheckStyles(styles);
    DateTime result;
    ParseStatus status = ParseGeneral(s, styles, result);
    if (status != ParseStatus::Ok) ThrowParse(status, s);
    return result;
}

bool DateTime::TryParse(std::string_view s, DateTime& result) noexcept {
    DateTime parsed;
    bool ok = ParseGeneral(s, DateTimeStyles::None, parsed) == ParseStatus::Ok;
    // The outcome is built in a separate value, and a failed parse sets result to a default
    // DateTime, so the caller's old value does not survive.
    result = ok ? parsed : DateTime();
    return ok;
}

// Returns false for bad text but still throws for an invalid combination of styles.
bool DateTime::TryParse(std::string_view s, DateTimeStyles styles, DateTime& result) {
    CheckStyles(styles);
    DateTime parsed;
    bool ok = ParseGeneral(s, styles, parsed) == ParseStatus::Ok;
    result = ok ? parsed : DateTime();
    return ok;
}

DateTime DateTime::ParseExact(std::string_view s, std::string_view format, DateTimeStyles styles) {
    CheckStyles(styles);
    DateTime result;
    ParseStatus status = ParseExactCore(s, format, styles, result);
    if (status != ParseStatus::Ok) ThrowParse(status, s);
    return result;
}

// An invalid pattern gives false just as unsuitable text does; only ParseExact tells the two
// apart, by its message.
bool DateTime::TryParseExact(std::string_view s, std::string_view format, DateTime& result) noexcept {
    DateTime parsed;
    bool ok = ParseExactCore(s, format, DateTimeStyles::None, parsed) == ParseStatus::Ok;
    result = ok ? parsed : DateTime();
    return ok;
}

bool DateTime::TryParseExact(std::string_view s, std::string_view format, DateTimeStyles styles, DateTime& result) {
    CheckStyles(styles);
    DateTime parsed;
    bool ok = ParseExactCore(s, format, styles, parsed) == ParseStatus::Ok;
    result = ok ? parsed : DateTime();
    return ok;
}

} // namespace System
