/*
 * Turns decimal text into a 96-bit integer with a sign and a scale, and turns that back into text
 * or a double. Parse and TryParse both run ParseCore, which reports failure as a code; Parse makes
 * an exception of it, TryParse a plain false. The integer is stored as a 64-bit and a 32-bit half,
 * and printing, conversion and comparison rejoin the halves into 128 bits first.
 */
#include "runtime/Decimal.h"

#include <cmath>

#include "runtime/Exception.h"

namespace System {

namespace {
using U128 = unsigned __int128;
// The largest mantissa. One more digit on top of it still fits in 128 bits, so overflow can be
// tested after the multiplication.
constexpr U128 Max96 = (static_cast<U128>(1) << 96) - 1;

enum class ParseResult { Ok, Format, Overflow };

ParseResult ParseCore(std::string_view s, U128& mantissa, int& scale, bool& negative) noexcept {
    std::size_t i = 0;
    negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    mantissa = 0;
    scale = 0;
    bool digits = false, point = false, roundedAway = false;
    int pendingRound = -1;  // the first dropped digit, and whether any later one is non-zero
    bool stickyAfter = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return ParseResult::Format;
        digits = true;
        int d = c - '0';
        // Once a digit has been dropped, later ones only tell whether the rest is more than
        // exactly half. They are still checked to be digits.
        if (pendingRound >= 0) {
            stickyAfter = stickyAfter || d != 0;
            continue;
        }
        if (point && scale == 28) {
            pendingRound = d;
            continue;
        }
        U128 next = mantissa * 10 + static_cast<U128>(d);
        if (next > Max96) {
            // A whole digit that does not fit is an overflow; a decimal one is merely rounded off.
            if (!point) return ParseResult::Overflow;
            pendingRound = d;
            continue;
        }
        mantissa = next;
        if (point) ++scale;
    }
    if (!digits) return ParseResult::Format;
    if (pendingRound >= 0) {
        // Half to even: if the last kept digit is 2, a dropped "5" leaves it at 2, while a dropped
        // "51" makes it 3.
        bool up = pendingRound > 5 || (pendingRound == 5 && (stickyAfter || (mantissa & 1) != 0));
        if (up) {
            ++mantissa;
            roundedAway = true;
        }
        if (mantissa > Max96) {
            // 79228162514264337593543950335.5 and the like: one digit less of scale.
            if (scale == 0) return ParseResult::Overflow;
            // Only 2^96 itself gets here: it ends in 336, and adding 5 before the division makes
            // the result end in 34.
            mantissa = (mantissa + 5) / 10;
            --scale;
        }
    }
    (void)roundedAway;
    return ParseResult::Ok;
}
} // namespace

Decimal::Decimal(std::int64_t value) noexcept {
    _negative = value < 0;
    // Negating as unsigned also works for the smallest int64, whose magnitude 2^63 has no positive
    // int64.
    _lo = _negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

bool Decimal::TryParse(std::string_view text, Decimal& result) noexcept {
    U128 m = 0;
    int scale = 0;
    bool negative = false;
    // On failure the caller's result keeps its old value.
    if (ParseCore(text, m, scale, negative) != ParseResult::Ok) return false;
    result._lo = static_cast<std::uint64_t>(m);
    result._hi = static_cast<std::uint32_t>(m >> 64);
    result._scale = static_cast<std::uint8_t>(scale);
    result._negative = negative;
    return true;
}

Decimal Decimal::Parse(std::string_view text) {
    U128 m = 0;
    int scale = 0;
    bool negative = false;
    switch (ParseCore(text, m, scale, negative)) {
    case ParseResult::Format:
        throw FormatException("Input string was not in a correct format.");
    case ParseResult::Overflow:
        throw OverflowException("Value was either too large or too small for a Decimal.");
    case ParseResult::Ok:
        break;
    }
    Decimal d;
    d._lo = static_cast<std::uint64_t>(m);
    d._hi = static_cast<std::uint32_t>(m >> 64);
    d._scale = static_cast<std::uint8_t>(scale);
    d._negative = negative;
    return d;
}

void Decimal::AppendTo(std::string& out) const {
    U128 m = (static_cast<U128>(_hi) << 64) | _lo;
    char digits[40];
    int n = 0;
    // Digits come out lowest first, and zero still yields one. The padding then guarantees a digit
    // before the point: 5 with scale 2 prints as 0.05.
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    while (n <= _scale) digits[n++] = '0';
    // A zero prints without a sign, whatever its scale.
    if (_negative && !IsZero()) out += '-';
    for (int i = n - 1; i >= 0; --i) {
        out += digits[i];
        if (i == _scale && i != 0) out += '.';
    }
}

std::string Decimal::ToString() const {
    std::string out;
    AppendTo(out);
    return out;
}

double Decimal::ToDouble() const noexcept {
    U128 m = (static_cast<U128>(_hi) << 64) | _lo;
    double v = static_cast<double>(m) / std::pow(10.0, _scale);
    return _negative ? -v : v;
}

bool operator==(const Decimal& a, const Decimal& b) noexcept {
    // Parsing keeps the sign of "-0", so zeros must be matched before the signs are compared.
    if (a.IsZero() && b.IsZero()) return true;
    if (a._negative != b._negative) return false;
    U128 x = (static_cast<U128>(a._hi) << 64) | a._lo;
    U128 y = (static_cast<U128>(b._hi) << 64) | b._lo;
    int sx = a._scale, sy = b._scale;
    // Bring both to the larger scale; 96 bits times 10^28 fits in 128 bits only partly, so
    // compare by dividing instead when the scaled value would overflow.
    while (sx < sy) {
        // Ten times x would need more than 128 bits while y has at most 96, so they cannot be
        // equal. Otherwise 1.5 against 1.50 scales 15 to 150.
        if (x > (~static_cast<U128>(0)) / 10) return false;
        x *= 10;
        ++sx;
    }
    while (sy < sx) {
        if (y > (~static_cast<U128>(0)) / 10) return false;
        y *= 10;
        ++sy;
    }
    return x == y;
}

} // namespace System
