#pragma once
// C#'s string operations on UTF-8 text. Texts are std::string holding UTF-8; the functions
// of the namespace System::Utf16 count, index and cut in UTF-16 code units, as C# does, so
// "你好" has length 2 and "😀" (a surrogate pair) length 2.
//
// - Invalid UTF-8 reads as U+FFFD, one per maximal ill-formed subsequence (as .NET's
//   decoder does), and every text these functions return is valid UTF-8: an invalid
//   sequence comes out as U+FFFD.
// - Cuts never split a surrogate pair: an index that falls between the two halves of a pair
//   moves back to the start of the pair. So Substring(s, 0, n) is never longer than n units
//   and Substring(s, 0, k) + Substring(s, k) is always s.
// - Comparisons are ordinal, in UTF-16 code-unit order. Ignore-case comparison upper-cases
//   each UTF-16 unit by Unicode's simple case mapping, as .NET's invariant casing does (the
//   dotless i, the dotted capital I and the long s keep their case).

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace System {

// As .NET's flags: TrimEntries trims each piece, RemoveEmptyEntries then drops empty ones.
enum class StringSplitOptions : int { None = 0, RemoveEmptyEntries = 1, TrimEntries = 2 };

constexpr StringSplitOptions operator|(StringSplitOptions a, StringSplitOptions b) {
    return static_cast<StringSplitOptions>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool HasFlag(StringSplitOptions options, StringSplitOptions flag) {
    return (static_cast<int>(options) & static_cast<int>(flag)) == static_cast<int>(flag);
}

namespace Utf16 {

// Length in UTF-16 code units.
int Length(std::string_view s);

// Units [startIndex, Length). ArgumentOutOfRangeException ("startIndex") when out of range.
std::string Substring(std::string_view s, int startIndex);
// Units [startIndex, startIndex + length). ArgumentOutOfRangeException ("startIndex" or
// "length", with .NET's messages) when the range is not inside the text.
std::string Substring(std::string_view s, int startIndex, int length);

// The unit index of the first occurrence of `value` (ordinal), -1 when absent; 0 for "".
int IndexOf(std::string_view s, std::string_view value);

// The UTF-16 code unit at `index` (half of a pair for characters beyond the BMP).
// IndexOutOfRangeException when out of range.
char16_t CharAt(std::string_view s, int index);

std::u16string ToUtf16(std::string_view s);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);
// Lone surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view s);

// Negative, zero or positive, by UTF-16 code units.
int CompareOrdinal(std::string_view a, std::string_view b);
int CompareOrdinalIgnoreCase(std::string_view a, std::string_view b);
bool EqualsOrdinal(std::string_view a, std::string_view b);
bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b);
// Equal texts (in the same sense) hash alike.
std::size_t HashOrdinal(std::string_view s);
std::size_t HashOrdinalIgnoreCase(std::string_view s);

bool StartsWith(std::string_view s, std::string_view value);
bool EndsWith(std::string_view s, std::string_view value);

char32_t ToUpperInvariant(char32_t c);
char32_t ToLowerInvariant(char32_t c);
std::string ToUpperInvariant(std::string_view s);
std::string ToLowerInvariant(std::string_view s);

// char.IsWhiteSpace: the Unicode White_Space characters.
bool IsWhiteSpace(char32_t c);

// Without leading and trailing white space, or, when `trimChars` (UTF-8) is not empty,
// without the characters it holds.
std::string Trim(std::string_view s, std::string_view trimChars = {});
std::string TrimStart(std::string_view s, std::string_view trimChars = {});
std::string TrimEnd(std::string_view s, std::string_view trimChars = {});

bool IsNullOrEmpty(const std::optional<std::string>& s);
bool IsNullOrEmpty(const std::string& s);
bool IsNullOrEmpty(std::string_view s);
bool IsNullOrEmpty(const char* s);
bool IsNullOrWhiteSpace(const std::optional<std::string>& s);
bool IsNullOrWhiteSpace(const std::string& s);
bool IsNullOrWhiteSpace(std::string_view s);
bool IsNullOrWhiteSpace(const char* s);

// ArgumentException ("options") for a value outside the flags.
std::vector<std::string> Split(std::string_view s, char32_t separator,
                               StringSplitOptions options = StringSplitOptions::None);
// An empty separator leaves the text whole, as .NET does.
std::vector<std::string> Split(std::string_view s, std::string_view separator,
                               StringSplitOptions options = StringSplitOptions::None);

// Every occurrence of `oldValue`, left to right, without overlap. ArgumentException
// ("oldValue") when it is empty.
std::string Replace(std::string_view s, std::string_view oldValue, std::string_view newValue);

namespace Detail {
void AppendValid(std::string& out, std::string_view piece);
} // namespace Detail

template <class Range>
std::string Join(std::string_view separator, const Range& values) {
    std::string out;
    bool first = true;
    for (const auto& value : values) {
        if (!first) Detail::AppendValid(out, separator);
        first = false;
        Detail::AppendValid(out, std::string_view(value));
    }
    return out;
}

inline std::string Join(std::string_view separator, std::initializer_list<std::string_view> values) {
    return Join<std::initializer_list<std::string_view>>(separator, values);
}

// For containers keyed by text, as StringComparer.Ordinal / OrdinalIgnoreCase.
struct OrdinalLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareOrdinal(a, b) < 0; }
};
struct OrdinalIgnoreCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return HashOrdinalIgnoreCase(s); }
};
struct OrdinalIgnoreCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualsOrdinalIgnoreCase(a, b); }
};
struct OrdinalIgnoreCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareOrdinalIgnoreCase(a, b) < 0; }
};

} // namespace Utf16
} // namespace System
