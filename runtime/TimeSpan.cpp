/*
 * Builds, scales, formats and parses time spans held as a signed 64-bit tick count, and throws
 * when a result does not fit it. The double-based factories and the scaling operators go through
 * FromDoubleTicks, while the integer constructors sum in 64 bits and check the total before
 * multiplying up to ticks. Formatting with a format string goes through AppendTo, which picks a
 * standard layout or the custom format interpreter; both work on the unsigned magnitude that Split
 * returns. Parse and TryParse share ParseCore and differ in how they report its error code.
 */
#include "runtime/TimeSpan.h"

#include <cmath>

namespace System {

namespace {

constexpr const char* kTooLong = "TimeSpan overflowed because the duration is too long.";
constexpr const char* kNaN = "TimeSpan does not accept floating point Not-a-Number values.";
constexpr const char* kInvalidFormat = "Input string was not in a correct format.";
constexpr std::int64_t kMaxMilliseconds = INT64_MAX / TimeSpan::TicksPerMillisecond;
constexpr std::int64_t kMinMilliseconds = INT64_MIN / TimeSpan::TicksPerMillisecond;
constexpr double kTwoTo63 = 9223372036854775808.0;

// Ticks from a double count: in range, or OverflowException; exactly 2^63 is MaxValue as
// .NET's comparison against long.MaxValue (itself 2^63 as a double) lets it through.
TimeSpan FromDoubleTicks(double ticks) {
    // Callers have already refused a NaN operand, yet the arithmetic can still produce one, such
    // as zero ticks times infinity. It counts as an overflow here, as do the infinities.
    if (std::isnan(ticks) || ticks > kTwoTo63 || ticks < -kTwoTo63) throw OverflowException(kTooLong);
    // 2^63 is one more than INT64_MAX, so the cast below would be undefined for it. -2^63 needs no
    // such case because it is exactly INT64_MIN.
    if (ticks == kTwoTo63) return TimeSpan::MaxValue;
    return TimeSpan(static_cast<std::int64_t>(ticks));
}

TimeSpan Interval(double value, double scale) {
    if (std::isnan(value)) throw ArgumentException(kNaN);
    return FromDoubleTicks(value * scale);
}

// Digits go into the buffer lowest first and are copied out backwards. Zero still yields one
// digit, and minDigits only pads: 5 with 2 gives "05", while 123 with 2 stays "123". A 64-bit
// value has at most 20 digits, so the buffer is large enough.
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

std::uint64_t Pow10(int n) {
    std::uint64_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

struct Parts {
    bool negative;
    std::uint64_t days;
    std::uint64_t time; // ticks within the day
};

Parts Split(std::int64_t ticks) {
    // Negating in unsigned arithmetic gives the magnitude even for INT64_MIN, whose positive value
    // 2^63 does not fit a signed 64-bit integer.
    std::uint64_t abs = ticks < 0 ? 0 - static_cast<std::uint64_t>(ticks) : static_cast<std::uint64_t>(ticks);
    return {ticks < 0, abs / TimeSpan::TicksPerDay, abs % TimeSpan::TicksPerDay};
}

// The sign is written once, ahead of the magnitude. For 1 day and 2 hours the kinds give
// "1.02:00:00" for c, "1:2:00:00" for g and "1:02:00:00.0000000" for G.
void AppendStandard(std::string& out, std::int64_t ticks, char kind) {
    auto [negative, days, time] = Split(ticks);
    auto hours = time / TimeSpan::TicksPerHour;
    auto minutes = time / TimeSpan::TicksPerMinute % 60;
    auto seconds = time / TimeSpan::TicksPerSecond % 60;
    auto fraction = time % TimeSpan::TicksPerSecond;
    if (negative) out += '-';
    switch (kind) {
    case 'c':
        if (days != 0) {
            AppendDigits(out, days, 1);
            out += '.';
        }
        AppendDigits(out, hours, 2);
        break;
    case 'g':
        if (days != 0) {
            AppendDigits(out, days, 1);
            out += ':';
        }
        AppendDigits(out, hours, 1);
        break;
    default: // 'G'
        AppendDigits(out, days, 1);
        out += ':';
        AppendDigits(out, hours, 2);
        break;
    }
    out += ':';
    AppendDigits(out, minutes, 2);
    out += ':';
    AppendDigits(out, seconds, 2);
    if (kind == 'G' || (kind == 'c' && fraction != 0)) {
        out += '.';
        AppendDigits(out, fraction, 7);
    } else if (kind == 'g' && fraction != 0) {
        // Trailing zeros go, and digits shrinks with them so that leading zeros survive: 50000
        // ticks become 5 with 3 digits, printed as ".005". The loop ends only because fraction is
        // non-zero here.
        int digits = 7;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        out += '.';
        AppendDigits(out, fraction, digits);
    }
}

std::size_t RepeatCount(std::string_view format, std::size_t pos) {
    std::size_t end = pos;
    while (end < format.size() && format[end] == format[pos]) ++end;
    return end - pos;
}

// Custom formats print magnitudes only: a sign must be written as a literal.
void AppendCustom(std::string& out, std::int64_t ticks, std::string_view format) {
    auto [negative, days, time] = Split(ticks);
    (void)negative;
    auto hours = time / TimeSpan::TicksPerHour;
    auto minutes = time / TimeSpan::TicksPerMinute % 60;
    auto seconds = time / TimeSpan::TicksPerSecond % 60;
    auto fraction = time % TimeSpan::TicksPerSecond;
    // Output collects here and reaches out only at the end, so a format rejected halfway leaves
    // the caller's string as it was.
    std::string result;
    std::size_t i = 0;
    while (i < format.size()) {
        char ch = format[i];
        std::size_t len = 1;
        switch (ch) {
        case 'h':
        case 'm':
        case 's':
            len = RepeatCount(format, i);
            if (len > 2) throw FormatException(kInvalidFormat);
            AppendDigits(result, ch == 'h' ? hours : ch == 'm' ? minutes : seconds, static_cast<int>(len));
            break;
        case 'd':
            len = RepeatCount(format, i);
            if (len > 8) throw FormatException(kInvalidFormat);
            AppendDigits(result, days, static_cast<int>(len));
            break;
        case 'f':
        case 'F': {
            len = RepeatCount(format, i);
            if (len > 7) throw FormatException(kInvalidFormat);
            auto value = fraction / Pow10(7 - static_cast<int>(len));
            int digits = static_cast<int>(len);
            // F drops trailing zeros within the requested width, so 1200000 under FFF goes from
            // 120 to 12 with 2 digits. When nothing is left it prints nothing, and the break
            // leaves the switch so that i still moves past the run.
            if (ch == 'F') {
                while (digits > 0 && value % 10 == 0) {
                    value /= 10;
                    --digits;
                }
                if (digits == 0) break;
            }
            AppendDigits(result, value, digits);
            break;
        }
        case '\'':
        case '"': {
            // Copies up to the matching quote of the same kind; the other kind is ordinary text
            // inside. A backslash takes the next character literally, even the quote itself, and a
            // missing closing quote is a format error.
            std::size_t end = i + 1;
            while (end < format.size() && format[end] != ch) {
                if (format[end] == '\\') {
                    if (++end >= format.size()) throw FormatException(kInvalidFormat);
                }
                result += format[end++];
            }
            if (end >= format.size()) throw FormatException(kInvalidFormat);
            len = end - i + 1;
            break;
        }
        case '%': {
            // A single specifier on its own, as in "%d".
            if (i + 1 >= format.size() || format[i + 1] == '%') throw FormatException(kInvalidFormat);
            std::string single;
            // Recursion goes one level deep, since the next character cannot be another %. Passing
            // a single character makes "%hh" two separate h specifiers, the second read by this
            // loop.
            AppendCustom(single, ticks, format.substr(i + 1, 1));
            result += single;
            len = 2;
            break;
        }
        case '\\':
            if (i + 1 >= format.size()) throw FormatException(kInvalidFormat);
            result += format[i + 1];
            len = 2;
            break;
        default:
            throw FormatException(kInvalidFormat);
        }
        i += len;
    }
    out += result;
}

// Parse without throwing, so that TryParse stays cheap on bad input.
enum class ParseError { None, Format, Overflow };

// Writes result only on success. The layout is settled before any range is checked, so "99:xx" is
// Format while "99:00" is Overflow.
ParseError ParseCore(std::string_view s, TimeSpan& result) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    s = s.substr(b, e - b);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // Splits the text into up to five digit runs; the separators between them then decide what
    // each number means. In "1.02:03:04.5" they are ".::.", giving day 1, hour 2, minute 3, second
    // 4 and fraction 5.
    std::string_view numbers[5];
    char seps[4];
    int count = 0;
    std::size_t i = 0;
    while (true) {
        if (count == 5) return ParseError::Format;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return ParseError::Format;
        numbers[count] = s.substr(start, i - start);
        if (i == s.size()) {
            ++count;
            break;
        }
        if (count == 4 || (s[i] != ':' && s[i] != '.')) return ParseError::Format;
        seps[count++] = s[i++];
    }
    std::string_view pattern(seps, static_cast<std::size_t>(count - 1));
    // Index of days, hours, minutes, seconds, fraction in `numbers`; -1 when absent.
    int d = -1, h = -1, m = -1, sec = -1, f = -1;
    if (pattern.empty()) d = 0;
    else if (pattern == ":") h = 0, m = 1;
    else if (pattern == "::") h = 0, m = 1, sec = 2;
    else if (pattern == ".:") d = 0, h = 1, m = 2;
    else if (pattern == ".::") d = 0, h = 1, m = 2, sec = 3;
    else if (pattern == "::.") h = 0, m = 1, sec = 2, f = 3;
    else if (pattern == ".::.") d = 0, h = 1, m = 2, sec = 3, f = 4;
    else if (pattern == ":::") d = 0, h = 1, m = 2, sec = 3;
    else if (pattern == ":::.") d = 0, h = 1, m = 2, sec = 3, f = 4;
    else return ParseError::Format;

    // Checking the limit after each digit stops long input before the accumulator can wrap, while
    // leading zeros pass. An absent part has index -1 and counts as 0.
    auto value = [&](int index, std::uint64_t max, std::uint64_t& out) {
        out = 0;
        if (index < 0) return true;
        for (char c : numbers[index]) {
            out = out * 10 + static_cast<std::uint64_t>(c - '0');
            if (out > max) return false;
        }
        return true;
    };
    std::uint64_t days, hours, minutes, seconds, fraction = 0;
    // 10675199 is the number of whole days in INT64_MAX ticks. Adding hours to that many days may
    // still leave the range, which the check on the total below catches.
    if (!value(d, 10675199, days) || !value(h, 23, hours) || !value(m, 59, minutes) || !value(sec, 59, seconds))
        return ParseError::Overflow;
    if (f >= 0) {
        if (numbers[f].size() > 7) return ParseError::Overflow;
        value(f, 9999999, fraction);
        // Scales by the digits that are missing, since a fraction is read from the left: "5" is 5
        // * 10^6 = 5000000 ticks, "0000005" is 5.
        fraction *= Pow10(7 - static_cast<int>(numbers[f].size()));
    }
    // Even the largest parts sum to less than 10675200 days, about 9.22e18 ticks, so the unsigned
    // sum cannot wrap before it is compared with limit.
    std::uint64_t ticks = days * TimeSpan::TicksPerDay + hours * TimeSpan::TicksPerHour +
                          minutes * TimeSpan::TicksPerMinute + seconds * TimeSpan::TicksPerSecond + fraction;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
    // The negative side reaches one tick further: a magnitude of 2^63 negates in unsigned
    // arithmetic to the bit pattern of INT64_MIN.
    if (ticks > limit + (negative ? 1 : 0)) return ParseError::Overflow;
    result = TimeSpan(negative ? static_cast<std::int64_t>(0 - ticks) : static_cast<std::int64_t>(ticks));
    return ParseError::None;
}

} // namespace

TimeSpan::TimeSpan(int hours, int minutes, int seconds) {
    // Widening each int before multiplying keeps the sum exact. Parts may be negative or past
    // their usual range, as only the total is checked: 1 hour and -1 minute make 59 minutes.
    std::int64_t total = static_cast<std::int64_t>(hours) * 3600 + static_cast<std::int64_t>(minutes) * 60 + seconds;
    if (total > INT64_MAX / TicksPerSecond || total < INT64_MIN / TicksPerSecond)
        throw ArgumentOutOfRangeException("", kTooLong);
    _ticks = total * TicksPerSecond;
}

TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds) : TimeSpan(days, hours, minutes, seconds, 0) {}

TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds, int milliseconds) {
    std::int64_t totalMs = (static_cast<std::int64_t>(days) * 86400 + static_cast<std::int64_t>(hours) * 3600 +
                            static_cast<std::int64_t>(minutes) * 60 + seconds) * 1000 + milliseconds;
    if (totalMs > kMaxMilliseconds || totalMs < kMinMilliseconds) throw ArgumentOutOfRangeException("", kTooLong);
    _ticks = totalMs * TicksPerMillisecond;
}

TimeSpan TimeSpan::FromDays(double value) { return Interval(value, static_cast<double>(TicksPerDay)); }
TimeSpan TimeSpan::FromHours(double value) { return Interval(value, static_cast<double>(TicksPerHour)); }
TimeSpan TimeSpan::FromMinutes(double value) { return Interval(value, static_cast<double>(TicksPerMinute)); }
TimeSpan TimeSpan::FromSeconds(double value) { return Interval(value, static_cast<double>(TicksPerSecond)); }
TimeSpan TimeSpan::FromMilliseconds(double value) { return Interval(value, static_cast<double>(TicksPerMillisecond)); }

double TimeSpan::TotalMilliseconds() const noexcept {
    // MaxValue is 922337203685477.5807 ms, so the clamp returns 922337203685477 for it; MinValue
    // is treated alike.
    double ms = static_cast<double>(_ticks) / TicksPerMillisecond;
    if (ms > static_cast<double>(kMaxMilliseconds)) return static_cast<double>(kMaxMilliseconds);
    if (ms < static_cast<double>(kMinMilliseconds)) return static_cast<double>(kMinMilliseconds);
    return ms;
}

TimeSpan TimeSpan::Add(TimeSpan ts) const {
    std::int64_t result;
    if (__builtin_add_overflow(_ticks, ts._ticks, &result)) throw OverflowException(kTooLong);
    return TimeSpan(result);
}

TimeSpan TimeSpan::Subtract(TimeSpan ts) const {
    std::int64_t result;
    if (__builtin_sub_overflow(_ticks, ts._ticks, &result)) throw OverflowException(kTooLong);
    return TimeSpan(result);
}

TimeSpan TimeSpan::Negate() const {
    // INT64_MIN has no positive counterpart, so it is the one value that -_ticks cannot handle.
    if (_ticks == INT64_MIN) throw OverflowException("Negating the minimum value of a twos complement number is invalid.");
    return TimeSpan(-_ticks);
}

TimeSpan TimeSpan::Duration() const {
    if (_ticks == INT64_MIN)
        throw OverflowException("The duration cannot be returned for TimeSpan.MinValue because the absolute value of "
                                "TimeSpan.MinValue exceeds the value of TimeSpan.MaxValue.");
    return TimeSpan(_ticks < 0 ? -_ticks : _ticks);
}

TimeSpan operator*(TimeSpan ts, double factor) {
    if (std::isnan(factor)) throw ArgumentException(kNaN, "factor");
    // nearbyint follows the current rounding mode, by default half to even, so 1 tick times 2.5 is
    // 2 ticks. Beyond 2^53 ticks the conversion to double may itself lose low digits.
    return FromDoubleTicks(std::nearbyint(static_cast<double>(ts._ticks) * factor));
}

TimeSpan operator/(TimeSpan ts, double divisor) {
    if (std::isnan(divisor)) throw ArgumentException(kNaN, "divisor");
    // A zero divisor gives an infinity, or NaN for zero ticks, and FromDoubleTicks turns both into
    // OverflowException.
    return FromDoubleTicks(std::nearbyint(static_cast<double>(ts._ticks) / divisor));
}

std::string TimeSpan::ToString() const {
    std::string out;
    AppendStandard(out, _ticks, 'c');
    return out;
}

std::string TimeSpan::ToString(std::string_view format) const {
    std::string out;
    AppendTo(out, format);
    return out;
}

void TimeSpan::AppendTo(std::string& out, std::string_view format) const {
    if (format.empty()) return AppendStandard(out, _ticks, 'c');
    // A single character is always taken as a standard format name, so "d" fails here while "%d"
    // reaches the custom path.
    if (format.size() == 1) {
        switch (format[0]) {
        case 'c':
        case 't':
        case 'T': return AppendStandard(out, _ticks, 'c');
        case 'g': return AppendStandard(out, _ticks, 'g');
        case 'G': return AppendStandard(out, _ticks, 'G');
        default: throw FormatException(kInvalidFormat);
        }
    }
    AppendCustom(out, _ticks, format);
}

TimeSpan TimeSpan::Parse(std::string_view s) {
    TimeSpan result;
    switch (ParseCore(s, result)) {
    case ParseError::None: return result;
    case ParseError::Overflow:
        throw OverflowException("The TimeSpan string '" + std::string(s) +
                                "' could not be parsed because at least one of the numeric components is out of range "
                                "or contains too many digits.");
    default: throw FormatException("String '" + std::string(s) + "' was not recognized as a valid TimeSpan.");
    }
}

bool TimeSpan::TryParse(std::string_view s, TimeSpan& result) noexcept {
    TimeSpan parsed;
    if (ParseCore(s, parsed) != ParseError::None) {
        // A failed parse resets the caller's value to zero instead of leaving the old one.
        result = TimeSpan();
        return false;
    }
    result = parsed;
    return true;
}

} // namespace System
