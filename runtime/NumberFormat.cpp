/*
 * Converts integers and floating-point values to .NET-style text, appended to the caller's string.
 * Plain decimal, hex, shortest and most fixed-point output is written straight from std::to_chars.
 * The other formats load the value into a digit buffer with a decimal scale, round it to the
 * wanted number of digits, then lay it out by format letter or by walking a custom pattern. Sign
 * and number kind must be set in that buffer before layout, because rounding and sign handling
 * read them. Floating-point digits are cut from the exact binary value beforehand, so standard
 * layouts only trim them.
 */
#include "runtime/NumberFormat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/Exception.h"

namespace System::detail {

[[noreturn]] void ThrowBadFormatSpecifier() { throw FormatException("Format specifier was invalid."); }

// Counts without validating: "é" (two bytes) gives 1, a four-byte emoji gives 2, and stray
// continuation bytes add nothing.
std::size_t Utf16Length(std::string_view text) noexcept {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;   // a lead byte starts a character
        if (c >= 0xF0) ++n;            // beyond the BMP: a surrogate pair
    }
    return n;
}

namespace {

// A number as .NET's formatter sees it: value = 0.d1d2d3... * 10^scale, digits without
// leading zeros and NUL-terminated. No digits means zero.
constexpr int kMaxDigits = 800;  // a double's exact expansion has at most 767 significant digits

// 1234.5 is held as "12345" with scale 4, and 0.05 as "5" with scale -1. The digits are
// uninitialised until a Set function has run.
struct Number {
    char digits[kMaxDigits + 1];
    int count = 0;
    int scale = 0;
    bool negative = false;
    // Set for float and double: standard formats then skip rounding, and a value that rounds to
    // zero keeps its minus sign.
    bool isFloat = false;
};

struct Specifier {
    char fmt;    // 0: a custom format
    int digits;  // -1: none given
};

bool IsAsciiLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// A letter followed only by digits (up to 999,999,999) is a standard format; anything else
// is a custom one. Empty is "G".
Specifier ParseSpecifier(std::string_view format) {
    if (format.empty()) return {'G', -1};
    const char c = format[0];
    if (IsAsciiLetter(c)) {
        if (format.size() == 1) return {c, -1};
        int n = 0;
        std::size_t i = 1;
        while (i < format.size() && IsDigit(format[i])) {
            // Tested before the multiply, so n cannot pass 999,999,999 and int cannot overflow. A
            // longer number throws at once, even if a later character would have made the format a
            // custom one.
            if (n >= 100000000) ThrowBadFormatSpecifier();
            n = n * 10 + (format[i++] - '0');
        }
        // An embedded NUL ends the format, so "F2" followed by NUL and more text is still F with 2
        // digits. Something like "F2x" falls through to the custom case.
        if (i >= format.size() || format[i] == '\0') return {c, n};
    }
    return {c == '\0' ? 'G' : '\0', -1};
}

// The array has one element more than kMaxDigits, so count may equal kMaxDigits. Readers stop at
// the NUL rather than at count, so the two must change together.
void Terminate(Number& n, int count) {
    n.count = count;
    n.digits[count] = 0;
}

// The scale stays put because the digits sit after an implied point: "1200" and "12" with scale 4
// are both 1200.
void TrimTrailingZeros(Number& n) {
    int i = n.count;
    while (i > 0 && n.digits[i - 1] == '0') --i;
    // Zero gets a single form, no digits and scale 0, whatever exponent the source text had.
    if (i == 0) n.scale = 0;
    Terminate(n, i);
}

// Leaves trailing zeros in place, so 1200 is "1200" with scale 4; RoundNumber trims them later.
void SetInteger(Number& n, std::uint64_t magnitude, bool negative) {
    n.isFloat = false;
    n.negative = negative;
    if (magnitude == 0) {
        n.scale = 0;
        Terminate(n, 0);
        return;
    }
    auto r = std::to_chars(n.digits, n.digits + kMaxDigits, magnitude);
    const int count = static_cast<int>(r.ptr - n.digits);
    n.scale = count;
    Terminate(n, count);
}

// Reads std::to_chars scientific text ("d.ddde+XX", sign already skipped).
void ReadScientific(Number& n, const char* p, const char* end) {
    // Sets only digits and scale; the caller's negative and isFloat survive, which matters when
    // the text is read twice for a tie.
    int count = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p == '.') continue;
        if (count < kMaxDigits) n.digits[count++] = *p;
    }
    int exponent = 0;
    // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    // The text has one digit before the point and Number has none, hence the extra 1: "1.5e+03"
    // becomes "15" with scale 4.
    n.scale = exponent + 1;
    Terminate(n, count);
    TrimTrailingZeros(n);
}

// Reads std::to_chars fixed text ("iii.fff", sign already skipped).
void ReadFixed(Number& n, const char* p, const char* end) {
    int count = 0;
    int intDigits = 0;
    int leadingFractionZeros = 0;
    bool fraction = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '.') {
            fraction = true;
            continue;
        }
        // Zeros ahead of the first significant digit are not stored; those after the point are
        // counted because they lower the scale.
        if (count == 0 && c == '0') {
            if (fraction) ++leadingFractionZeros;
            continue;
        }
        if (!fraction) ++intDigits;
        // Digits past the exact expansion are zeros; keep the positions, not the digits.
        if (count < kMaxDigits) n.digits[count++] = c;
    }
    // "120.50" gives scale 3, while "0.0012" gives "12" with scale -2.
    n.scale = intDigits > 0 ? intDigits : -leadingFractionZeros;
    Terminate(n, count);
    TrimTrailingZeros(n);
}

// True when |v| lies exactly halfway between two multiples of 10^s, so that rounding to
// that unit is a tie. Writing v = odd * 2^E, that needs E == s - 1 and, for s > 0, 5^s | odd.
bool IsMidpoint(double v, int s) noexcept {
    // The sign bit is masked out below, so only the magnitude counts. Examples: 2.5 is 5 * 2^-1, a
    // tie for s = 0; 0.125 is 2^-3, a tie for s = -2; 25 is a tie for s = 1 because 5 divides it.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent;
    if (biased == 0) {
        // Subnormals have no implicit leading bit and share one fixed exponent.
        exponent = -1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
        // 1075 is the exponent bias 1023 plus the 52 fraction bits, which makes the mantissa an
        // integer.
        exponent = biased - 1075;
    }
    // Zero must leave here: countr_zero would return 64, and shifting a 64-bit value by 64 is
    // undefined.
    if (mantissa == 0) return false;
    const int zeros = std::countr_zero(mantissa);
    const std::uint64_t odd = mantissa >> zeros;
    if (exponent + zeros != s - 1) return false;
    if (s <= 0) return true;
    if (s > 22) return false;  // 5^23 exceeds any 53-bit odd part
    std::uint64_t five = 1;
    for (int i = 0; i < s; ++i) five *= 5;
    return odd % five == 0;
}

// .NET's RoundNumber: keeps `pos` digits, rounding half up on the digits held unless they
// are already correctly rounded; trims trailing zeros.
void RoundNumber(Number& n, int pos, bool isCorrectlyRounded) {
    // `pos` counts from the first stored digit and may be zero or negative. At 0 the first digit
    // can still round up to a new leading 1 (0.7 with no decimals gives 1); below 0 the result is
    // zero.
    char* dig = n.digits;
    int i = 0;
    while (i < pos && dig[i] != 0) ++i;
    // A carry drops the nines it passes instead of turning them to zeros: "1996" cut to 3 digits
    // becomes "2", still with scale 4, so 2000.
    if (i == pos && dig[i] != 0 && !isCorrectlyRounded && dig[i] >= '5') {
        while (i > 0 && dig[i - 1] == '9') --i;
        if (i > 0) {
            dig[i - 1]++;
        } else {
            // Only nines were kept, so the number gains a place: "99" with scale 2 cut to 1 digit
            // becomes "1" with scale 3, which is 100.
            n.scale++;
            dig[0] = '1';
            i = 1;
        }
    } else {
        while (i > 0 && dig[i - 1] == '0') --i;
    }
    // Floats keep the sign here, so -0.001 with "N2" prints "-0.00".
    if (i == 0) {
        if (!n.isFloat) n.negative = false;  // integers have no negative zero
        n.scale = 0;
    }
    Terminate(n, i);
}

constexpr std::size_t kCharsBuffer = 1500;  // 309 integer digits + 1101 fraction digits + sign

// Places before the point that a shortest round-trip text may have before ToString() turns
// to exponent notation (at least the digit count),
// and the significant digits custom formats see, as .NET Core 3.0+ has them.
constexpr int kDoubleRoundTripDigits = 15;
constexpr int kSingleRoundTripDigits = 7;
// Custom formats therefore hide binary noise: 0.1 + 0.2 shows as 0.3 however many places the
// pattern has.
constexpr int kDoubleCustomDigits = 15;
constexpr int kSingleCustomDigits = 7;

// Without a precision argument std::to_chars writes the fewest digits that read back as the same
// value. The sign is dropped, so the caller must have recorded it.
void SetShortest(Number& n, double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    ReadScientific(n, buf, r.ptr);
}

// A separate overload is needed because widening first would give the double's digits: 0.1f would
// become 0.10000000149011612.
void SetShortest(Number& n, float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    ReadScientific(n, buf, r.ptr);
}

// `digits` significant digits of the exact value, ties away from zero.
void SetSignificant(Number& n, double v, int digits) {
    if (v == 0) {
        n.scale = 0;
        Terminate(n, 0);
        return;
    }
    // 780 is above the 767 digits a double can have, so the cap loses nothing, and the extra digit
    // used for a tie still fits in Number.
    digits = std::clamp(digits, 1, 780);
    const double a = std::fabs(v);
    char buf[kCharsBuffer];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, digits - 1);
    ReadScientific(n, buf, r.ptr);
    // to_chars breaks ties to even; redo exactly with one more digit and round it up.
    if (IsMidpoint(a, n.scale - digits)) {
        // 2.5 to one digit first comes back as 2. With s = 1 - 1 = 0 it is a tie, so "2.5" is read
        // again and rounds up to 3. If ties-to-even already rounded up into a new place, as 9.5 to
        // 10, the test fails and the result stands.
        r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, digits);
        ReadScientific(n, buf, r.ptr);
        RoundNumber(n, digits, false);
    }
}

// `fraction` digits after the point of the exact value, ties away from zero.
void SetFraction(Number& n, double v, int fraction) {
    if (v == 0) {
        n.scale = 0;
        Terminate(n, 0);
        return;
    }
    fraction = std::min(fraction, 1100);  // past 2^-1074 every digit is zero
    const double a = std::fabs(v);
    char buf[kCharsBuffer];
    // 0.125 to two places is a tie: it is written in full as "0.125" and rounded to 0.13, where
    // std::to_chars alone would give 0.12.
    if (IsMidpoint(a, -fraction)) {
        auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, fraction + 1);
        ReadFixed(n, buf, r.ptr);
        // Adding the scale turns places after the point into a count of stored digits. For 0.0625
        // to three places that is -1 + 3 = 2, so "625" becomes "63".
        RoundNumber(n, n.scale + fraction, false);
    } else {
        auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, fraction);
        ReadFixed(n, buf, r.ptr);
    }
}

// Appends `count` digits from `dig`, then zeros once the digits run out.
void EmitDigits(std::string& out, const char*& dig, int count) {
    // `dig` is advanced for the caller, so successive calls continue through the same number. A
    // count of zero or less writes nothing.
    if (count <= 0) return;
    const char* start = dig;
    while (count > 0 && *dig != 0) {
        ++dig;
        --count;
    }
    out.append(start, static_cast<std::size_t>(dig - start));
    // Restores trimmed zeros: "12" asked for four digits gives "1200".
    if (count > 0) out.append(static_cast<std::size_t>(count), '0');
}

// minDigits is a minimum, never a cut: 7 with three digits gives "E+007", and longer exponents are
// written whole.
void FormatExponent(std::string& out, int value, char expChar, int minDigits, bool positiveSign) {
    out += expChar;
    if (value < 0) {
        out += '-';
        value = -value;
    } else if (positiveSign) {
        out += '+';
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    const int len = static_cast<int>(r.ptr - buf);
    if (len < minDigits) out.append(static_cast<std::size_t>(minDigits - len), '0');
    out.append(buf, r.ptr);
}

// Expects digits already rounded to nMaxDigits places; it pads with zeros but does not round.
void FormatFixed(std::string& out, const Number& n, int nMaxDigits, bool grouped) {
    int digPos = n.scale;
    const char* dig = n.digits;
    if (digPos > 0) {
        if (grouped) {
            // The first group takes what is left over from threes: seven integer digits give 1,
            // then 3 and 3, as in "1,234,567". An exact multiple starts with a full group, so no
            // comma comes first.
            int first = digPos % 3;
            if (first == 0) first = 3;
            EmitDigits(out, dig, first);
            for (int left = digPos - first; left > 0; left -= 3) {
                out += ',';
                EmitDigits(out, dig, 3);
            }
        } else {
            EmitDigits(out, dig, digPos);
        }
    } else {
        out += '0';
    }
    if (nMaxDigits > 0) {
        out += '.';
        if (digPos < 0) {
            // A negative scale means zeros right after the point, and they use up requested
            // places: "1" with scale -2 and three places gives "0.001".
            const int zeros = std::min(-digPos, nMaxDigits);
            out.append(static_cast<std::size_t>(zeros), '0');
            nMaxDigits -= zeros;
        }
        EmitDigits(out, dig, nMaxDigits);
    }
}

// nMaxDigits includes the digit before the point, so callers pass the requested precision plus
// one.
void FormatScientific(std::string& out, const Number& n, int nMaxDigits, char expChar) {
    const char* dig = n.digits;
    out += *dig != 0 ? *dig++ : '0';
    if (nMaxDigits != 1) out += '.';  // "E0" has no point
    EmitDigits(out, dig, nMaxDigits - 1);
    // Zero has scale 0, which would otherwise print as exponent -1.
    FormatExponent(out, n.digits[0] == 0 ? 0 : n.scale - 1, expChar, 3, true);
}

void FormatGeneral(std::string& out, const Number& n, int nMaxDigits, char expChar) {
    int digPos = n.scale;
    bool scientific = false;
    // Scientific starts when the integer part needs more places than allowed, or when more than
    // three zeros follow the point: 0.00012 (scale -3) stays plain, 0.000012 becomes 1.2E-05. With
    // "G3", 12345 becomes 1.23E+04.
    if (digPos > nMaxDigits || digPos < -3) {
        digPos = 1;
        scientific = true;
    }
    const char* dig = n.digits;
    if (digPos > 0) {
        EmitDigits(out, dig, digPos);
        digPos = 0;
    } else {
        out += '0';
    }
    if (*dig != 0 || digPos < 0) {
        out += '.';
        if (digPos < 0) out.append(static_cast<std::size_t>(-digPos), '0');
        out.append(dig);
    }
    if (scientific) FormatExponent(out, n.scale - 1, expChar, 2, true);
}

// May change the digits, scale and sign of `n`, so each Number is good for one call. The sign is
// tested only after rounding, since an integer rounded to zero loses it.
void NumberToString(std::string& out, Number& n, char fmt, int nMaxDigits) {
    const bool exact = n.isFloat;  // float digits come correctly rounded already
    switch (fmt) {
    case 'C':
    case 'c':
        if (nMaxDigits < 0) nMaxDigits = 2;
        // Scale plus decimals is the count of digits to keep: 1234.5 with two decimals allows 4 +
        // 2 = 6. The same sum serves the F, N and P cases.
        RoundNumber(n, n.scale + nMaxDigits, exact);
        // Invariant culture: "¤n" and "(¤n)".
        if (n.negative) out += '(';
        out += "\xC2\xA4";
        FormatFixed(out, n, nMaxDigits, true);
        if (n.negative) out += ')';
        return;
    case 'F':
    case 'f':
        if (nMaxDigits < 0) nMaxDigits = 2;
        RoundNumber(n, n.scale + nMaxDigits, exact);
        if (n.negative) out += '-';
        FormatFixed(out, n, nMaxDigits, false);
        return;
    case 'N':
    case 'n':
        if (nMaxDigits < 0) nMaxDigits = 2;
        RoundNumber(n, n.scale + nMaxDigits, exact);
        if (n.negative) out += '-';
        FormatFixed(out, n, nMaxDigits, true);
        return;
    case 'E':
    case 'e':
        if (nMaxDigits < 0) nMaxDigits = 6;
        // The digit before the point is counted too: "E2" keeps three digits, so 12345 prints as
        // 1.23E+004.
        nMaxDigits++;
        RoundNumber(n, nMaxDigits, exact);
        if (n.negative) out += '-';
        FormatScientific(out, n, nMaxDigits, fmt);
        return;
    case 'R':
    case 'r':
        if (!n.isFloat) ThrowBadFormatSpecifier();
        // Upper and lower case lie the same distance apart, so 'r' becomes 'g', and later 'e' as
        // the exponent letter.
        fmt = static_cast<char>(fmt - ('R' - 'G'));
        [[fallthrough]];
    case 'G':
    case 'g':
        if (nMaxDigits < 1) nMaxDigits = n.count;
        RoundNumber(n, nMaxDigits, exact);
        if (n.negative) out += '-';
        FormatGeneral(out, n, nMaxDigits, static_cast<char>(fmt - ('G' - 'E')));
        return;
    case 'P':
    case 'p':
        if (nMaxDigits < 0) nMaxDigits = 2;
        // Moving the scale multiplies by 100 without touching digits: 0.256 prints as "25.60 %".
        // It must precede RoundNumber, which uses the new scale and puts zero's scale back to 0.
        n.scale += 2;
        RoundNumber(n, n.scale + nMaxDigits, exact);
        // Invariant culture: "n %" and "-n %".
        if (n.negative) out += '-';
        FormatFixed(out, n, nMaxDigits, true);
        out += " %";
        return;
    default:
        ThrowBadFormatSpecifier();
    }
}

// ---- custom formats ("#,##0.00;(#,##0.00);zero") ----

bool IsPerMille(const char* f, int src, int len) noexcept {
    // The caller has already consumed the first byte, 0xE2, so src points at the remaining two
    // bytes of the UTF-8 per mille sign.
    return src + 1 < len && f[src] == '\x80' && f[src + 1] == '\xB0';
}

// The start of section 0 (positive), 1 (negative) or 2 (zero); 0 when that section is absent.
int FindSection(const char* f, int len, int section) {
    // Returning 0 for an absent section makes the caller use the first one, whose start is also 0.
    if (section == 0) return 0;
    int src = 0;
    while (true) {
        if (src >= len) return 0;
        const char ch = f[src++];
        switch (ch) {
        case '\'':
        case '"':
            // Quoted and escaped text is skipped whole, so a semicolon inside it does not split
            // the format.
            while (src < len && f[src] != 0 && f[src++] != ch) {
            }
            break;
        case '\\':
            if (src < len && f[src] != 0) src++;
            break;
        case ';':
            if (--section != 0) break;
            // An empty section counts as absent: with "0;;z" negative numbers use the first
            // section, while zero uses "z".
            if (src < len && f[src] != 0 && f[src] != ';') return src;
            return 0;
        case '\0':
            return 0;
        default:
            break;
        }
    }
}

// Works in two passes: the first scans a section to count its placeholders, which fixes scaling
// and rounding; the second walks the same section and writes. Both must treat quotes, escapes and
// exponents alike, or the positions drift apart.
void NumberToStringFormat(std::string& out, Number& number, std::string_view format) {
    const std::size_t outStart = out.size();
    const char* f = format.data();
    const int len = static_cast<int>(std::min<std::size_t>(format.size(), std::numeric_limits<int>::max()));
    char* dig = number.digits;

    int digitCount = 0, decimalPos = -1, firstDigit = 0, lastDigit = 0, thousandPos = -1, thousandCount = 0;
    int scaleAdjust = 0;
    bool scientific = false, thousandSeps = false;
    int section = FindSection(f, len, dig[0] == 0 ? 2 : number.negative ? 1 : 0);
    int src;

    // Runs at most twice: a second scan happens only when rounding gave zero, and zero always
    // reaches the break below.
    while (true) {
        digitCount = 0;
        decimalPos = -1;
        firstDigit = 0x7FFFFFFF;
        lastDigit = 0;
        scientific = false;
        thousandPos = -1;
        thousandSeps = false;
        scaleAdjust = 0;
        src = section;
        char ch;
        while (src < len && (ch = f[src++]) != 0 && ch != ';') {
            switch (ch) {
            case '#':
                digitCount++;
                break;
            case '0':
                // firstDigit is the index of the first '0' placeholder and lastDigit is one past
                // the last. "#,##0.00" ends with firstDigit 3, decimalPos 4, lastDigit 6 and
                // digitCount 6.
                if (firstDigit == 0x7FFFFFFF) firstDigit = digitCount;
                digitCount++;
                lastDigit = digitCount;
                break;
            case '.':
                if (decimalPos < 0) decimalPos = digitCount;
                break;
            case ',':
                // A comma counts only after a placeholder and before the point. Adjacent commas
                // add up; a comma at a new position shows the earlier one stood between digits,
                // which means grouping.
                if (digitCount > 0 && decimalPos < 0) {
                    if (thousandPos >= 0) {
                        if (thousandPos == digitCount) {
                            thousandCount++;
                            break;
                        }
                        thousandSeps = true;
                    }
                    thousandPos = digitCount;
                    thousandCount = 1;
                }
                break;
            case '%':
                scaleAdjust += 2;
                break;
            case '\xE2':
                if (IsPerMille(f, src, len)) {
                    scaleAdjust += 3;
                    src += 2;
                }
                break;
            case '\'':
            case '"':
                while (src < len && f[src] != 0 && f[src++] != ch) {
                }
                break;
            case '\\':
                if (src < len && f[src] != 0) src++;
                break;
            case 'E':
            case 'e':
                // An exponent needs at least one '0' after the letter or its sign; otherwise the
                // letter is literal text.
                if ((src < len && f[src] == '0') ||
                    (src + 1 < len && (f[src] == '+' || f[src] == '-') && f[src + 1] == '0')) {
                    while (++src < len && f[src] == '0') {
                    }
                    scientific = true;
                }
                break;
            default:
                break;
            }
        }

        if (decimalPos < 0) decimalPos = digitCount;
        if (thousandPos >= 0) {
            // Commas right before the point scale instead of group: "0,," takes 6 off the scale,
            // so 12345678 prints as 12.
            if (thousandPos == decimalPos)
                scaleAdjust -= thousandCount * 3;  // "0," divides by 1000
            else
                thousandSeps = true;
        }

        if (dig[0] != 0) {
            number.scale += scaleAdjust;
            // Scientific keeps one digit per placeholder. Otherwise the count is integer digits
            // plus decimal places: 12.345 with "0.0" gives 2 + 2 - 1 = 3, hence "123".
            const int pos = scientific ? digitCount : number.scale + digitCount - decimalPos;
            RoundNumber(number, pos, false);
            if (dig[0] == 0) {
                // Rounded to zero: the zero section, if there is one, takes over.
                src = FindSection(f, len, 2);
                // 0.001 with "0.0;(0.0);zero" rounds to nothing and prints "zero". The new section
                // has its own placeholders, so it is scanned from the start.
                if (src != section) {
                    section = src;
                    continue;
                }
            }
        } else {
            if (!number.isFloat) number.negative = false;
            number.scale = 0;
        }
        break;
    }

    // Both bounds change to positions counted down towards the point, where 1 is the units place
    // and 0 the first decimal. "#,##0.00" gives 1 and -2, so zeros are forced at positions 1, 0
    // and -1.
    firstDigit = firstDigit < decimalPos ? decimalPos - firstDigit : 0;
    lastDigit = lastDigit > decimalPos ? decimalPos - lastDigit : 0;
    int digPos, adjust;
    if (scientific) {
        digPos = decimalPos;
        adjust = 0;
    } else {
        digPos = number.scale > decimalPos ? number.scale : decimalPos;
        // Positive means integer digits beyond the placeholders, negative means leading
        // placeholders without a digit. 5 with "000" gives -2, so two zeros come before the 5.
        adjust = number.scale - decimalPos;
    }
    src = section;

    // Group separators go after the digit whose position is one past a multiple of 3, for
    // the groups that the digits printed actually reach.
    int nextSeparator = 0;  // 0: none left
    if (thousandSeps) {
        const int totalDigits = digPos + (adjust < 0 ? adjust : 0);
        // Forced zeros count for grouping as well: 12 with "0,000" has four places and prints
        // "0,012".
        const int numDigits = firstDigit > totalDigits ? firstDigit : totalDigits;
        for (int g = 3; numDigits > g; g += 3) nextSeparator = g;
    }
    auto separator = [&](int position) {
        // For seven digits nextSeparator starts at 6, so a comma follows the digit at position 7
        // and then the one at position 4.
        if (thousandSeps && position > 1 && nextSeparator > 0 && position == nextSeparator + 1) {
            out += ',';
            nextSeparator -= 3;
        }
    };

    // Only the first section gets an automatic minus; a negative section brings its own marking.
    // Scale 0 is left to the end, once it is known whether any text was written.
    if (number.negative && section == 0 && number.scale != 0) out += '-';

    bool decimalWritten = false;
    const char* cur = dig;
    char ch;
    while (src < len && (ch = f[src++]) != 0 && ch != ';') {
        // Waiting for the first placeholder or point lets leading literals come first: "x0" with
        // 123 prints "x", then the surplus "12" here, then "3" for the '0'.
        if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
            // More integer digits than the format has places: print them all here.
            while (adjust > 0) {
                out += *cur != 0 ? *cur++ : '0';
                separator(digPos);
                digPos--;
                adjust--;
            }
        }

        switch (ch) {
        case '#':
        case '0': {
            char c;
            if (adjust < 0) {
                adjust++;
                // No digit exists this far left, so a zero appears only from the first '0'
                // placeholder on; an earlier '#' prints nothing.
                c = digPos <= firstDigit ? '0' : '\0';
            } else {
                // Once the digits run out, zeros continue only up to the last '0' placeholder, so
                // 1.5 with "0.0##" stays "1.5".
                c = *cur != 0 ? *cur++ : digPos > lastDigit ? '0' : '\0';
            }
            if (c != 0) {
                out += c;
                separator(digPos);
            }
            digPos--;
            break;
        }
        case '.':
            if (digPos != 0 || decimalWritten) break;  // repeated points are not echoed
            // The point is left out when nothing would follow it: 5 with "0.##" prints "5".
            if (lastDigit < 0 || (decimalPos < digitCount && *cur != 0)) {
                out += '.';
                decimalWritten = true;
            }
            break;
        // Many other characters share this lead byte; for those it is copied here and their
        // remaining bytes go through the default case.
        case '\xE2':
            if (IsPerMille(f, src, len)) {
                out.append("\xE2\x80\xB0");
                src += 2;
            } else {
                out += ch;
            }
            break;
        case '%':
            out += '%';
            break;
        case ',':
            break;
        case '\'':
        case '"':
            while (src < len && f[src] != 0 && f[src] != ch) out += f[src++];
            if (src < len && f[src] != 0) src++;
            break;
        case '\\':
            if (src < len && f[src] != 0) out += f[src++];
            break;
        case 'E':
        case 'e': {
            bool positiveSign = false;
            // Counts the zeros in the pattern, which set the minimum exponent width: "E+00" gives
            // 2.
            int i = 0;
            if (scientific) {
                if (src < len && f[src] == '0') {
                    i++;  // "E0" reads as "E-0"
                } else if (src + 1 < len && f[src] == '+' && f[src + 1] == '0') {
                    positiveSign = true;
                } else if (src + 1 < len && f[src] == '-' && f[src + 1] == '0') {
                } else {
                    out += ch;
                    break;
                }
                while (++src < len && f[src] == '0') i++;
                if (i > 10) i = 10;
                // The exponent allows for the placeholders before the point: 12345 with "0.00E+00"
                // has scale 5 and one such place, so it prints 1.23E+04.
                const int exp = dig[0] == 0 ? 0 : number.scale - decimalPos;
                FormatExponent(out, exp, ch, i, positiveSign);
                // The exponent is written once; a later 'E' in the section is copied as text.
                scientific = false;
            } else {
                out += ch;
                if (src < len) {
                    if (f[src] == '+' || f[src] == '-') out += f[src++];
                    while (src < len && f[src] == '0') out += f[src++];
                }
            }
            break;
        }
        default:
            out += ch;
            break;
        }
    }

    // Handles the held-back sign: -0.5 with "0.0" has scale 0 and gets its minus here, and so does
    // a float that rounded to zero. A format that printed nothing stays empty.
    if (number.negative && section == 0 && number.scale == 0 && out.size() > outStart)
        out.insert(outStart, 1, '-');
}

// std::to_chars writes lowercase letters, so "X" converts them. A precision of -1 means no
// padding.
void AppendHex(std::string& out, std::uint64_t bits, int digits, bool lower) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
    const int len = static_cast<int>(r.ptr - buf);
    if (!lower)
        for (char* p = buf; p < r.ptr; ++p)
            if (*p >= 'a') *p = static_cast<char>(*p - 'a' + 'A');
    if (digits > len) out.append(static_cast<std::size_t>(digits - len), '0');
    out.append(buf, r.ptr);
}

// Padding counts digits only and goes after the sign: -42 with 5 digits is "-00042".
void AppendDecimal(std::string& out, std::uint64_t magnitude, bool negative, int digits) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    const int len = static_cast<int>(r.ptr - buf);
    if (negative) out += '-';
    if (digits > len) out.append(static_cast<std::size_t>(digits - len), '0');
    out.append(buf, r.ptr);
}

// Takes both the magnitude and the raw bits because hexadecimal prints the bit pattern while the
// other formats print sign and magnitude.
void AppendInteger(std::string& out, std::uint64_t magnitude, bool negative, std::uint64_t bits, int size,
                   std::string_view format) {
    if (format.empty()) {
        AppendDecimal(out, magnitude, negative, 0);
        return;
    }
    const Specifier spec = ParseSpecifier(format);
    // Clearing this bit folds ASCII letters to upper case and leaves the custom marker 0
    // unchanged.
    const char upper = static_cast<char>(spec.fmt & 0xDF);
    // "G" and "G0" print an integer in full like "D"; "G3" can round, so it takes the digit buffer
    // path.
    if (upper == 'G' ? spec.digits < 1 : upper == 'D') {
        AppendDecimal(out, magnitude, negative, spec.digits);
        return;
    }
    if (upper == 'X') {
        // Cuts off the sign extension: -1 with size 4 prints FFFFFFFF. Eight bytes are a separate
        // case because a shift by 64 is undefined.
        const std::uint64_t mask = size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (size * 8)) - 1;
        AppendHex(out, bits & mask, spec.digits, spec.fmt == 'x');
        return;
    }
    Number n;
    SetInteger(n, magnitude, negative);
    if (spec.fmt != 0)
        NumberToString(out, n, spec.fmt, spec.digits);
    else
        NumberToStringFormat(out, n, format);
}

template <class F>
bool AppendNonFinite(std::string& out, F value) {
    if (std::isfinite(value)) return false;
    if (std::isnan(value))
        out += "NaN";
    else
        out += std::signbit(value) ? "-Infinity" : "Infinity";
    return true;
}

// `shortestMin` and `customDigits`: the constants above for the type.
template <class F>
void AppendFloating(std::string& out, F value, std::string_view format, int shortestMin, int customDigits) {
    // Comes before parsing, so NaN and the infinities ignore the format, even one that would
    // otherwise throw.
    if (AppendNonFinite(out, value)) return;
    const Specifier spec = ParseSpecifier(format);
    // Widening a float to double is exact, so both types can share the digit routines that work on
    // the exact value.
    const double exact = value;
    Number n;
    n.isFloat = true;
    n.negative = std::signbit(value);
    int precision = spec.digits;
    // Stays -1 when no precision was given, and NumberToString then applies the same default as
    // the cases below.
    int nMaxDigits = precision;
    switch (spec.fmt) {
    case 0:
        SetSignificant(n, exact, customDigits);
        NumberToStringFormat(out, n, format);
        return;
    case 'R':
    case 'r':
        // Discards any given precision, so "R5" acts like "R".
        precision = -1;
        [[fallthrough]];
    case 'G':
    case 'g':
        if (precision == 0) precision = -1;
        if (precision == -1) {
            if (value == 0) {
                n.scale = 0;
                Terminate(n, 0);
            } else {
                // Passes `value` rather than `exact`, so that a float picks the float overload.
                SetShortest(n, value);
            }
            // The minimum keeps round numbers plain: 1e10 has one digit but prints as 10000000000,
            // not 1E+10.
            nMaxDigits = std::max(n.count, shortestMin);
        } else {
            SetSignificant(n, exact, precision);
        }
        break;
    case 'E':
    case 'e':
        if (precision == -1) precision = 6;
        SetSignificant(n, exact, precision + 1);
        break;
    case 'F':
    case 'f':
        if (precision == -1) precision = 2;
        // Ties are excluded because std::to_chars rounds them to even. Larger precisions go to
        // SetFraction, whose cap keeps the text inside the buffer while the layout adds the
        // missing zeros.
        if (precision <= 1100 && !IsMidpoint(std::fabs(exact), -precision)) {
            // to_chars' fixed text is exactly .NET's "F" once ties are ruled out.
            char buf[kCharsBuffer];
            auto r = std::to_chars(buf, buf + sizeof buf, exact, std::chars_format::fixed, precision);
            out.append(buf, r.ptr);
            return;
        }
        SetFraction(n, exact, precision);
        break;
    case 'N':
    case 'n':
    case 'C':
    case 'c':
        if (precision == -1) precision = 2;
        SetFraction(n, exact, precision);
        break;
    case 'P':
    case 'p':
        if (precision == -1) precision = 2;
        // Two more places are needed because the percent layout later moves the point two to the
        // right.
        SetFraction(n, exact, precision > 999999997 ? precision : precision + 2);
        break;
    default:
        ThrowBadFormatSpecifier();  // "D" and "X" have no meaning for floating point
    }
    NumberToString(out, n, spec.fmt, nMaxDigits);
}

// C#'s ToString() of a finite value, laid out straight from to_chars' shortest scientific
// text: the general format with at least `minDigits` places before exponent notation.
template <class F>
void AppendShortest(std::string& out, F value, int minDigits) {
    // The double and float overloads of std::to_chars give different shortest digits, so the value
    // must arrive in its own type.
    char buf[64];
    const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    const char* p = buf;
    // Negative zero passes here too and ends up as "-0".
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // "d[.ddd]e±XX"
    const char* e = end - 3;
    while (*e != 'e') --e;
    int exponent = 0;
    for (const char* q = e + 2; q < end; ++q) exponent = exponent * 10 + (*q - '0');
    if (e[1] == '-') exponent = -exponent;
    // Counts significant digits: a lone digit has no point, and otherwise the point is subtracted.
    const int count = e - p == 1 ? 1 : static_cast<int>(e - p) - 1;
    if (count == 1 && *p == '0') {
        out += '0';
        return;
    }
    const int scale = exponent + 1;
    // For double, 1e14 has scale 15 and prints in full, while 1e15 has scale 16 and becomes 1E+15.
    if (scale > std::max(count, minDigits) || scale < -3) {
        // to_chars writes the exponent with two digits or more, as .NET does.
        const std::size_t at = out.size();
        out.append(p, static_cast<std::size_t>(end - p));
        out[at + static_cast<std::size_t>(e - p)] = 'E';
        return;
    }
    const char* fraction = p + 2;  // digits after the first
    char text[64];
    char* t = text;
    if (scale > 0) {
        *t++ = *p;
        // Integer digits available after the first one. 12.5 gives 1, leaving "5" for the
        // fraction; 1200 also gives 1, and the fill adds two zeros.
        const int more = std::min(scale, count) - 1;
        t = std::copy(fraction, fraction + more, t);
        t = std::fill_n(t, scale - 1 - more, '0');
        if (count > scale) {
            *t++ = '.';
            t = std::copy(fraction + more, e, t);
        }
    } else {
        *t++ = '0';
        *t++ = '.';
        t = std::fill_n(t, -scale, '0');
        *t++ = *p;
        // With a single digit, `fraction` already points past the 'e', so the range would be
        // invalid.
        if (count > 1) t = std::copy(fraction, e, t);
    }
    out.append(text, static_cast<std::size_t>(t - text));
}

} // namespace

void AppendSigned(std::string& out, std::int64_t value, int size, std::string_view format) {
    const bool negative = value < 0;
    // Two's complement magnitude: no overflow for INT64_MIN.
    const std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    // The unmodified value goes along as raw bits so that "X" can show its two's complement form.
    AppendInteger(out, magnitude, negative, static_cast<std::uint64_t>(value), size, format);
}

void AppendUnsigned(std::string& out, std::uint64_t value, int size, std::string_view format) {
    AppendInteger(out, value, false, value, size, format);
}

void AppendDouble(std::string& out, double value, std::string_view format) {
    // With no format the digit buffer is bypassed; NaN and infinities take the general path, which
    // spells them out.
    if (format.empty() && std::isfinite(value)) {
        AppendShortest(out, value, kDoubleRoundTripDigits);
        return;
    }
    AppendFloating(out, value, format, kDoubleRoundTripDigits, kDoubleCustomDigits);
}

void AppendSingle(std::string& out, float value, std::string_view format) {
    if (format.empty() && std::isfinite(value)) {
        AppendShortest(out, value, kSingleRoundTripDigits);
        return;
    }
    AppendFloating(out, value, format, kSingleRoundTripDigits, kSingleCustomDigits);
}

} // namespace System::detail
