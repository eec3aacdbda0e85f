/*
 * Parses decimal text into a 32-bit integer; one shared scanner reports the outcome, which Parse
 * turns into exceptions and TryParse into a bool.
 */
#include "runtime/Int32.h"

#include "runtime/Exception.h"

namespace System {

namespace {

enum class ParseResult { Ok, Format, Overflow };

// .NET's white space for number styles: tab to carriage return, and space.
bool IsBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Writes result only on Ok.
ParseResult ParseInt32(std::string_view s, std::int32_t& result) noexcept {
    std::size_t i = 0, end = s.size();
    while (i < end && IsBlank(s[i])) ++i;
    while (end > i && IsBlank(s[end - 1])) --end;
    bool negative = false;
    if (i < end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Also catches empty text, blanks alone and a sign without digits.
    if (i == end) return ParseResult::Format;
    std::int64_t value = 0;
    bool overflow = false;
    for (; i < end; ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return ParseResult::Format;
        // Scanning goes on after an overflow so that a later bad character still gives Format,
        // while value stays frozen and cannot overflow 64 bits.
        if (!overflow) {
            value = value * 10 + (c - '0');
            // One above MaxValue is let through because "-2147483648" is valid; without the minus
            // sign the check after the loop rejects it.
            if (value > 2147483648LL) overflow = true;
        }
    }
    if (overflow || (!negative && value > Int32::MaxValue)) return ParseResult::Overflow;
    result = static_cast<std::int32_t>(negative ? -value : value);
    return ParseResult::Ok;
}

} // namespace

std::int32_t Int32::Parse(std::string_view s) {
    std::int32_t value = 0;
    switch (ParseInt32(s, value)) {
    case ParseResult::Ok: return value;
    case ParseResult::Format: throw FormatException("Input string was not in a correct format.");
    case ParseResult::Overflow: throw OverflowException("Value was either too large or too small for an Int32.");
    }
    return value;
}

bool Int32::TryParse(std::string_view s, std::int32_t& result) noexcept {
    std::int32_t value = 0;
    if (ParseInt32(s, value) != ParseResult::Ok) {
        result = 0;
        return false;
    }
    result = value;
    return true;
}

} // namespace System
