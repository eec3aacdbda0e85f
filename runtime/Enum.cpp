/*
 * Turns enum values into text and text back into enum values, working on an EnumInfo table and
 * 64-bit patterns so that one compiled copy serves every enum type. Formatting picks a path by
 * format letter: a name lookup, a flags decomposition, a decimal number or hex digits, with the
 * number as fallback when names do not cover the value. Parsing tries numeric text first when the
 * first character allows it, then names. The binary search and the flags walk both rely on the
 * table's values being sorted ascending as unsigned. Nothing here keeps state between calls.
 */
#include "runtime/Enum.h"

#include <algorithm>
#include <charconv>

#include "runtime/Exception.h"
#include "runtime/NumberFormat.h"

namespace System::detail {

namespace {

// The value as C# prints it: the underlying type's number.
void AppendNumber(std::string& out, const EnumInfo& info, std::uint64_t bits) {
    // Signed values are stored sign-extended, so the cast restores the sign: all 64 bits set
    // prints as -1.
    if (info.isSigned)
        AppendSigned(out, static_cast<std::int64_t>(bits), info.size, {});
    else
        AppendUnsigned(out, bits, info.size, {});
}

// Fixed width, two digits per byte of the underlying type, high digit first. Starting the shift at
// the type's own width drops the sign extension: -1 in a one-byte enum gives "FF", and 10 in a
// two-byte enum gives "000A".
void AppendHexBytes(std::string& out, const EnumInfo& info, std::uint64_t bits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = info.size * 8 - 4; shift >= 0; shift -= 4) out += kHex[(bits >> shift) & 0xF];
}

// .NET's flags text: the names whose bits make up the value, largest first, printed in
// ascending order; false when some bits have no name.
bool AppendFlags(std::string& out, const EnumInfo& info, std::uint64_t bits) {
    const std::size_t n = info.count;
    // Zero has no bits to decompose, so it is settled here: its own name if the table starts with
    // zero, otherwise the digit.
    if (bits == 0) {
        if (n > 0 && info.values[0] == 0)
            out.append(info.names[0]);
        else
            out += '0';
        return true;
    }
    // Signed, so that the downward loops can end at -1; an empty table starts there and skips
    // both.
    std::ptrdiff_t index = static_cast<std::ptrdiff_t>(n) - 1;
    for (; index >= 0; --index) {
        if (info.values[index] == bits) {
            out.append(info.names[index]);
            return true;
        }
        // Larger values cannot be part of the sum, so the next loop carries on from this index.
        if (info.values[index] < bits) break;
    }
    // At most one name per bit survives the subtraction below.
    std::size_t found[64];
    std::size_t foundCount = 0;
    std::uint64_t rest = bits;
    // With A=1, B=2, C=4 and bits 5, C leaves 1, B does not fit and A leaves 0. The indexes found
    // are 2 then 0, and the backward print below gives "A, C".
    for (; index >= 0; --index) {
        const std::uint64_t value = info.values[index];
        if (index == 0 && value == 0) break;
        if ((rest & value) == value && value != 0) {
            rest -= value;
            found[foundCount++] = static_cast<std::size_t>(index);
        }
    }
    // Tested before any name is appended, so a failed decomposition leaves the output as it was.
    if (rest != 0) return false;
    for (std::size_t i = foundCount; i-- > 0;) {
        out.append(info.names[found[i]]);
        if (i > 0) out += ", ";
    }
    return true;
}

bool IsWhite(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimStart(std::string_view s) noexcept {
    while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s) noexcept {
    s = TrimStart(s);
    while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters alone; other bytes, including those of multi-byte UTF-8 characters, must
// match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// NotNumber lets the caller go on to try names, while Overflow ends the parse.
enum class NumericResult { NotNumber, Ok, Overflow };

// Integer text in the range of the underlying type; a leading sign and trailing white space allowed.
NumericResult ParseNumeric(const EnumInfo& info, std::string_view text, std::uint64_t& bits) noexcept {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return NumericResult::NotNumber;
    std::uint64_t magnitude = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // On overflow from_chars still consumes the whole run of digits, so anything left over means
    // the text was not a plain number.
    if (r.ec == std::errc::result_out_of_range) {
        for (const char* p = r.ptr; p < text.data() + text.size(); ++p)
            if (*p < '0' || *p > '9') return NumericResult::NotNumber;
        return NumericResult::Overflow;
    }
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return NumericResult::NotNumber;

    const int bitsWide = info.size * 8;
    if (info.isSigned) {
        // The negative range reaches one further: for one byte the limit is 127, so "-128" passes
        // and "128" overflows.
        const std::uint64_t maxPositive = (std::uint64_t{1} << (bitsWide - 1)) - 1;
        if (negative ? magnitude > maxPositive + 1 : magnitude > maxPositive) return NumericResult::Overflow;
        bits = negative ? ~magnitude + 1 : magnitude;  // sign-extended, as the table holds values
    } else {
        // Shifting a 64-bit value by 64 is undefined, hence the separate case for full width.
        const std::uint64_t max = bitsWide >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bitsWide) - 1;
        // "-0" is accepted for unsigned types; any other negative number is out of range.
        if ((negative && magnitude != 0) || magnitude > max) return NumericResult::Overflow;
        bits = magnitude;
    }
    return NumericResult::Ok;
}

// Accepts a comma-separated list for any enum, marked as flags or not, and ORs the values: with
// A=1 and C=4, "A, C" gives 5. The result is written once every part has matched, so a failure
// leaves bits untouched.
bool ParseNames(const EnumInfo& info, std::string_view text, bool ignoreCase, std::uint64_t& bits) noexcept {
    std::uint64_t result = 0;
    while (!text.empty()) {
        std::string_view part;
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) {
            part = Trim(text);
            text = {};
        } else if (comma != text.size() - 1) {
            part = Trim(text.substr(0, comma));
            text.remove_prefix(comma + 1);
        } else {
            return false;  // a trailing comma
        }
        bool matched = false;
        for (std::size_t i = 0; i < info.count; ++i) {
            if (ignoreCase ? EqualsIgnoreCase(part, info.names[i]) : part == info.names[i]) {
                result |= info.values[i];
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    bits = result;
    return true;
}

} // namespace

const std::string_view* EnumFindName(const EnumInfo& info, std::uint64_t bits) noexcept {
    const std::uint64_t* end = info.values + info.count;
    // The first entry not below bits; among equal values that is the first declared name.
    const std::uint64_t* it = std::lower_bound(info.values, end, bits);
    if (it == end || *it != bits) return nullptr;
    return &info.names[it - info.values];
}

void AppendEnum(std::string& out, const EnumInfo& info, std::uint64_t bits, std::string_view format) {
    char f = 'G';
    if (!format.empty()) {
        if (format.size() != 1)
            throw FormatException(R"(Format string can be only "G", "g", "X", "x", "F", "f", "D" or "d".)");
        f = format[0];
    }
    switch (f) {
    case 'G':
    case 'g':
        if (info.isFlags) {
            const std::size_t start = out.size();
            if (!AppendFlags(out, info, bits)) {
                out.resize(start);
                AppendNumber(out, info, bits);
            }
        } else if (auto* name = EnumFindName(info, bits)) {
            out.append(*name);
        } else {
            AppendNumber(out, info, bits);
        }
        return;
    case 'F':
    case 'f': {
        // Same steps as for a marked enum under G, but applied whether or not the enum carries the
        // flags mark.
        const std::size_t start = out.size();
        if (!AppendFlags(out, info, bits)) {
            out.resize(start);
            AppendNumber(out, info, bits);
        }
        return;
    }
    case 'D':
    case 'd':
        AppendNumber(out, info, bits);
        return;
    case 'X':
    case 'x':
        AppendHexBytes(out, info, bits);
        return;
    default:
        throw FormatException(R"(Format string can be only "G", "g", "X", "x", "F", "f", "D" or "d".)");
    }
}

bool EnumTryParse(const EnumInfo& info, std::string_view text, bool ignoreCase, std::uint64_t& bits) noexcept {
    text = TrimStart(text);
    if (text.empty()) return false;
    const char first = text.front();
    // A digit or sign suggests a number, but text such as "1x" comes back as NotNumber and still
    // goes through the name lookup.
    if ((first >= '0' && first <= '9') || first == '-' || first == '+') {
        switch (ParseNumeric(info, text, bits)) {
        case NumericResult::Ok:
            return true;
        case NumericResult::Overflow:
            return false;
        case NumericResult::NotNumber:
            break;
        }
    }
    return ParseNames(info, text, ignoreCase, bits);
}

// Meant for text EnumTryParse has refused, so a number out of range is also reported as not found.
// Blank text gets its own message, and the quoted text keeps its trailing white space.
void ThrowEnumParse(std::string_view text) {
    text = TrimStart(text);
    if (text.empty()) throw ArgumentException("Must specify valid information for parsing in the string.", "value");
    std::string message = "Requested value '";
    message.append(text);
    message += "' was not found.";
    throw ArgumentException(std::move(message));
}

} // namespace System::detail
