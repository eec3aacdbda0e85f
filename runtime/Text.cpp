/*
 * Carries out string operations on UTF-8 bytes while counting, indexing and ordering in UTF-16
 * code units. DecodeAt turns bytes into code points, and ill-formed bytes into U+FFFD, for the
 * counting, trimming, casing and unit-reading code. Searching and cutting first pass their text
 * through Valid, which copies only when something must be replaced, and then work on byte offsets;
 * comparing and hashing stream units from UnitReader without a copy. No state is kept between
 * calls. Positions are found by walking from the start, so the cost of an index grows with the
 * text before it.
 */
#include "runtime/Text.h"

#include <algorithm>
#include <iterator>

#include "runtime/Exception.h"

namespace System::Utf16 {

namespace {

constexpr char32_t Replacement = 0xFFFD;
constexpr std::string_view ReplacementUtf8 = "\xEF\xBF\xBD";

// When `valid` is false, `cp` is U+FFFD and `length` is still at least 1, so a loop that adds
// `length` moves forward and ends.
struct Decoded {
    char32_t cp;
    unsigned length;  // bytes read
    bool valid;
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One character at s[i]. An ill-formed sequence reads as U+FFFD and consumes its maximal
// subpart: the longest prefix that could still have begun a valid sequence.
Decoded DecodeAt(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // `i` must be below s.size(): the first byte is read without a check, and `n` counts the bytes
    // from there to the end.
    const std::size_t n = s.size() - i;
    unsigned char b0 = at(i);
    if (b0 < 0x80) return {b0, 1, true};
    unsigned need;
    // These bounds apply to the second byte only. Narrowing them after E0 and F0 shuts out
    // overlong forms, so the finished `cp` needs no range check. C0, C1, F5 to FF and stray
    // continuation bytes match none of the ranges below and are consumed singly.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {Replacement, 1, false};
    }
    // `k` is also the number of bytes accepted so far, hence the length to consume on failure: E2
    // 82 41 fails at k = 2, so E2 82 becomes one U+FFFD and 41 is read next as 'A'. Text that ends
    // early consumes all that is left.
    for (unsigned k = 1; k <= need; ++k) {
        if (k >= n) return {Replacement, k, false};
        unsigned char b = at(i + k);
        bool ok = k == 1 ? (b >= lo && b <= hi) : IsContinuation(b);
        if (!ok) return {Replacement, k, false};
        // Each continuation byte adds six bits: F0 9F 98 80 takes `cp` from 0 through 0x1F and
        // 0x7D8 to 0x1F600.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

unsigned Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }


bool IsValid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // An ASCII byte is a whole character, so plain text passes without calling the decoder.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        auto d = DecodeAt(s, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

// `s` itself when it is valid UTF-8, else a copy with U+FFFD in place of bad sequences.
// On valid UTF-8, byte-wise search and comparison of whole characters agree with UTF-16.
std::string_view Valid(std::string_view s, std::string& storage) {
    // The result points into `s` or into `storage`, so both must outlive it and stay unchanged
    // while it is used.
    if (IsValid(s)) return s;
    storage.clear();
    Detail::AppendValid(storage, s);
    return storage;
}

// Walks valid UTF-8 to the byte offset of a unit index; an index inside a pair moves back.
std::size_t OffsetOfUnit(std::string_view valid, int unit) {
    std::size_t i = 0;
    int u = 0;
    while (i < valid.size()) {
        auto d = DecodeAt(valid, i);
        int next = u + static_cast<int>(Units(d.cp));
        // In "a😀b", unit 2 is the second half of the pair: after 'a' `u` is 1, the pair would make
        // it 3, and the walk stops at byte 1. A unit at or past the end gives valid.size().
        if (next > unit) break;
        u = next;
        i += d.length;
    }
    return i;
}

int UnitsIn(std::string_view s) {
    // Counted in 64 bits and capped on return, so a huge text gives the largest int instead of a
    // wrapped value.
    long long units = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto d = DecodeAt(s, i);
        units += Units(d.cp);
        i += d.length;
    }
    return static_cast<int>(std::min<long long>(units, 0x7FFFFFFF));
}

// Steps through a text as UTF-16 code units.
class UnitReader {
public:
    explicit UnitReader(std::string_view s) : _s(s) {}
    bool Next(char16_t& unit) {
        if (_low) {
            unit = _low;
            _low = 0;
            return true;
        }
        if (_i >= _s.size()) return false;
        auto d = DecodeAt(_s, _i);
        _i += d.length;
        if (d.cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, whose upper bits give 0xD83D now and whose lower ten give
            // 0xDE00 for the next call.
            char32_t v = d.cp - 0x10000;
            unit = static_cast<char16_t>(0xD800 + (v >> 10));
            _low = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            unit = static_cast<char16_t>(d.cp);
        }
        return true;
    }

private:
    std::string_view _s;
    std::size_t _i = 0;
    // The second half of a pair still to be handed out. Zero can mean "none" because a low
    // surrogate is at least 0xDC00.
    char16_t _low = 0;
};

// Compares mapped units, since byte order differs from unit order: U+FF5E sorts before U+1F600 by
// bytes, but its unit 0xFF5E is greater than 0xD83D, so the result here is positive.
template <class Map>
int Compare(std::string_view a, std::string_view b, Map map) {
    UnitReader ra(a), rb(b);
    for (;;) {
        char16_t ua, ub;
        bool ha = ra.Next(ua), hb = rb.Next(ub);
        // Both readers have advanced by now, so a text that runs out first is a prefix of the
        // other and sorts before it; two that end together are equal.
        if (!ha || !hb) return ha ? 1 : hb ? -1 : 0;
        int ca = map(ua), cb = map(ub);
        if (ca != cb) return ca - cb;
    }
}

// FNV-1a, fed a whole unit per step. It reads the same units through the same maps as Compare, so
// texts that compare equal hash alike, even when one holds a bad sequence and the other a real
// U+FFFD. Changing the map on one side only would break hashed containers.
template <class Map>
std::size_t Hash(std::string_view s, Map map) {
    std::size_t h = 14695981039346656037ull;
    UnitReader r(s);
    for (char16_t u; r.Next(u);) {
        h ^= static_cast<std::size_t>(map(u));
        h *= 1099511628211ull;
    }
    return h;
}

int Same(char16_t u) { return u; }
// Sees one unit at a time, so a character beyond U+FFFF arrives as two surrogates, whereas MapCase
// passes the whole code point.
int Upper(char16_t u) { return static_cast<int>(ToUpperInvariant(static_cast<char32_t>(u))); }

// `trimmed` decides per code point. The text is made valid first, because the backward walk relies
// on each character having a lead byte followed by its continuation bytes.
template <class Pred>
std::string TrimWith(std::string_view s, bool start, bool end, Pred trimmed) {
    std::string storage;
    auto v = Valid(s, storage);
    std::size_t b = 0, e = v.size();
    if (start) {
        while (b < e) {
            auto d = DecodeAt(v, b);
            if (!trimmed(d.cp)) break;
            b += d.length;
        }
    }
    if (end) {
        while (e > b) {
            // Steps back over continuation bytes to the start of the last character. Stopping at
            // `b` keeps the walk out of what the front trim removed.
            std::size_t p = e - 1;
            while (p > b && IsContinuation(static_cast<unsigned char>(v[p]))) --p;
            if (!trimmed(DecodeAt(v, p).cp)) break;
            e = p;
        }
    }
    return std::string(v.substr(b, e - b));
}

std::string TrimAs(std::string_view s, std::string_view trimChars, bool start, bool end) {
    if (trimChars.empty()) return TrimWith(s, start, end, IsWhiteSpace);
    // Decoded to code points so that a multi-byte character is matched whole, never by one of its
    // bytes. A bad sequence in `trimChars` enters the set as U+FFFD and so trims replaced
    // sequences too.
    std::u32string set;
    for (std::size_t i = 0; i < trimChars.size();) {
        auto d = DecodeAt(trimChars, i);
        set += d.cp;
        i += d.length;
    }
    return TrimWith(s, start, end, [&](char32_t c) { return set.find(c) != std::u32string::npos; });
}

std::vector<std::string> SplitBy(std::string_view s, std::string_view separator, StringSplitOptions options) {
    // Only bits 0 and 1 are defined: 3 passes, while 4 or a negative value throws.
    if (static_cast<int>(options) & ~3)
        throw ArgumentException("Illegal enum value: " + std::to_string(static_cast<int>(options)) + ".", "options");
    std::string storage, sepStorage;
    auto v = Valid(s, storage);
    auto sep = Valid(separator, sepStorage);
    std::vector<std::string> pieces;
    // Trimming comes before the emptiness test, so with both flags "a, ,b" split at "," gives "a"
    // and "b"; with RemoveEmptyEntries alone the middle " " stays.
    auto add = [&](std::string_view piece) {
        std::string text = HasFlag(options, StringSplitOptions::TrimEntries) ? Trim(piece) : std::string(piece);
        if (text.empty() && HasFlag(options, StringSplitOptions::RemoveEmptyEntries)) return;
        pieces.push_back(std::move(text));
    };
    // An empty separator would be found at `from` again and again without advancing, so it must
    // leave before the loop.
    if (sep.empty()) {
        add(v);
        return pieces;
    }
    std::size_t from = 0;
    for (std::size_t at; (at = v.find(sep, from)) != std::string_view::npos; from = at + sep.size())
        add(v.substr(from, at - from));
    // What follows the last separator is a piece even when empty: "a," gives "a" and "". A text
    // without separators comes out as one piece.
    add(v.substr(from));
    return pieces;
}

// True for an empty text, on which the IsNullOrWhiteSpace overloads rely.
bool AllWhiteSpace(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto d = DecodeAt(s, i);
        if (!IsWhiteSpace(d.cp)) return false;
        i += d.length;
    }
    return true;
}

} // namespace

// Does not check its argument: surrogates and values above U+10FFFF must be kept out by the
// caller, as Split and ToUtf8 do. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Copies valid stretches in one piece and breaks them only at a bad sequence. For 61 FF 62, the
// run "a" and a U+FFFD are appended at i = 1, `run` moves to 2, and the last append adds "b".
// `piece` must not view `out`, which may reallocate between appends.
void Detail::AppendValid(std::string& out, std::string_view piece) {
    std::size_t run = 0;  // start of the pending run of valid bytes
    for (std::size_t i = 0; i < piece.size();) {
        if (static_cast<unsigned char>(piece[i]) < 0x80) {
            ++i;
            continue;
        }
        auto d = DecodeAt(piece, i);
        if (!d.valid) {
            out.append(piece.substr(run, i - run));
            out.append(ReplacementUtf8);
            run = i + d.length;
        }
        i += d.length;
    }
    out.append(piece.substr(run));
}

int Length(std::string_view s) { return UnitsIn(s); }

std::string Substring(std::string_view s, int startIndex) {
    // Measured on the raw text, yet it fits the repaired one: each bad sequence counts as one
    // unit, just like the U+FFFD that replaces it.
    int length = Length(s);
    if (startIndex < 0) throw ArgumentOutOfRangeException("startIndex", "StartIndex cannot be less than zero.");
    if (startIndex > length)
        throw ArgumentOutOfRangeException("startIndex", "startIndex cannot be larger than length of string.");
    std::string storage;
    auto v = Valid(s, storage);
    return std::string(v.substr(OffsetOfUnit(v, startIndex)));
}

std::string Substring(std::string_view s, int startIndex, int length) {
    int total = Length(s);
    if (startIndex < 0) throw ArgumentOutOfRangeException("startIndex", "StartIndex cannot be less than zero.");
    if (startIndex > total)
        throw ArgumentOutOfRangeException("startIndex", "startIndex cannot be larger than length of string.");
    if (length < 0) throw ArgumentOutOfRangeException("length", "Length cannot be less than zero.");
    // Written as a subtraction because startIndex + length could overflow int; `total` and
    // `length` are both non-negative here.
    if (startIndex > total - length)
        throw ArgumentOutOfRangeException("length", "Index and length must refer to a location within the string.");
    std::string storage;
    auto v = Valid(s, storage);
    std::size_t b = OffsetOfUnit(v, startIndex);
    // Both ends move back on their own, so cutting one unit at index 1 of "a😀b" gives offsets 1
    // and 1, an empty string, and not half a pair.
    std::size_t e = OffsetOfUnit(v, startIndex + length);
    return std::string(v.substr(b, e - b));
}

int IndexOf(std::string_view s, std::string_view value) {
    std::string storage, valueStorage;
    auto v = Valid(s, storage);
    auto needle = Valid(value, valueStorage);
    auto at = v.find(needle);
    // Turns the byte offset into units: in "é😀x" the 'x' is at byte 6, and the text before it
    // holds 1 + 2 = 3 units.
    return at == std::string_view::npos ? -1 : UnitsIn(v.substr(0, at));
}

// Reads from the start on each call, so a loop over all indexes takes quadratic time; ToUtf16
// converts once for that. A negative index goes straight to the throw.
char16_t CharAt(std::string_view s, int index) {
    if (index >= 0) {
        UnitReader r(s);
        int i = 0;
        for (char16_t u; r.Next(u); ++i)
            if (i == index) return u;
    }
    throw IndexOutOfRangeException();
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for the whole result, since no sequence yields more units than it has bytes.
    out.reserve(s.size());
    UnitReader r(s);
    for (char16_t u; r.Next(u);) out += u;
    return out;
}

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Joins a high half with the low half right after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The extra ++i then skips the low half, which would otherwise come out
        // as U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = Replacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

int CompareOrdinal(std::string_view a, std::string_view b) { return Compare(a, b, Same); }
int CompareOrdinalIgnoreCase(std::string_view a, std::string_view b) { return Compare(a, b, Upper); }

bool EqualsOrdinal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Valid UTF-8 has one spelling per code point, so different bytes mean different texts. Only
    // ill-formed input needs the slow comparison: FF equals EF BF BD, as both read as U+FFFD.
    if (IsValid(a) && IsValid(b)) return false;
    return Compare(a, b, Same) == 0;
}

bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b) { return Compare(a, b, Upper) == 0; }

std::size_t HashOrdinal(std::string_view s) { return Hash(s, Same); }
std::size_t HashOrdinalIgnoreCase(std::string_view s) { return Hash(s, Upper); }

bool StartsWith(std::string_view s, std::string_view value) {
    std::string storage, valueStorage;
    return Valid(s, storage).starts_with(Valid(value, valueStorage));
}

bool EndsWith(std::string_view s, std::string_view value) {
    // The repaired `value` begins with a lead byte or is empty, so a match cannot start in the
    // middle of a character.
    std::string storage, valueStorage;
    return Valid(s, storage).ends_with(Valid(value, valueStorage));
}

namespace {
struct CaseMapping {
    char32_t from;
    char32_t to;
};
#include "CaseTable.inc"

// Binary search, so a table must be sorted by ascending `from`; a character without an entry comes
// back unchanged.
template <std::size_t N>
char32_t Lookup(const CaseMapping (&table)[N], char32_t c) {
    auto it = std::lower_bound(std::begin(table), std::end(table), c,
                               [](const CaseMapping& m, char32_t v) { return m.from < v; });
    return it != std::end(table) && it->from == c ? it->to : c;
}
} // namespace

// Unicode's simple case mapping (one character to one), from the table generated out of
// UnicodeData.txt; the dotless i, the dotted capital I and the long s keep their case, so
// that ASCII letters only ever match ASCII letters.
char32_t ToUpperInvariant(char32_t c) {
    // Settled by arithmetic (0x61 - 32 = 0x41), so ASCII never reaches the table.
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    return Lookup(UpperTable, c);
}

char32_t ToLowerInvariant(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return Lookup(LowerTable, c);
}

namespace {
// Builds a new string because a mapped character may need a different number of bytes; the
// reserved size is only an estimate.
template <class Map>
std::string MapCase(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto d = DecodeAt(s, i);
        AppendUtf8(out, map(d.cp));
        i += d.length;
    }
    return out;
}
} // namespace

std::string ToUpperInvariant(std::string_view s) {
    // The lambda picks the char32_t overload; the bare overloaded name could not be deduced as
    // Map.
    return MapCase(s, [](char32_t c) { return ToUpperInvariant(c); });
}

std::string ToLowerInvariant(std::string_view s) {
    return MapCase(s, [](char32_t c) { return ToLowerInvariant(c); });
}

bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string Trim(std::string_view s, std::string_view trimChars) { return TrimAs(s, trimChars, true, true); }
std::string TrimStart(std::string_view s, std::string_view trimChars) { return TrimAs(s, trimChars, true, false); }
std::string TrimEnd(std::string_view s, std::string_view trimChars) { return TrimAs(s, trimChars, false, true); }

bool IsNullOrEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }
bool IsNullOrEmpty(const std::string& s) { return s.empty(); }
bool IsNullOrEmpty(std::string_view s) { return s.empty(); }
bool IsNullOrEmpty(const char* s) { return !s || !*s; }
bool IsNullOrWhiteSpace(const std::optional<std::string>& s) { return !s || AllWhiteSpace(*s); }
bool IsNullOrWhiteSpace(const std::string& s) { return AllWhiteSpace(s); }
bool IsNullOrWhiteSpace(std::string_view s) { return AllWhiteSpace(s); }
// The null test must come first, because building the string_view reads up to the terminator.
bool IsNullOrWhiteSpace(const char* s) { return !s || AllWhiteSpace(s); }

std::vector<std::string> Split(std::string_view s, char32_t separator, StringSplitOptions options) {
    // A lone surrogate or a value beyond Unicode never occurs in decoded text.
    if (separator > 0x10FFFF || (separator >= 0xD800 && separator <= 0xDFFF)) return SplitBy(s, {}, options);
    // U+0000 becomes a one-byte separator, not an empty one, so it splits like any other
    // character.
    std::string sep;
    AppendUtf8(sep, separator);
    return SplitBy(s, sep, options);
}

std::vector<std::string> Split(std::string_view s, std::string_view separator, StringSplitOptions options) {
    return SplitBy(s, separator, options);
}

std::string Replace(std::string_view s, std::string_view oldValue, std::string_view newValue) {
    if (oldValue.empty()) throw ArgumentException("String cannot be of zero length.", "oldValue");
    std::string storage, oldStorage, newStorage;
    auto v = Valid(s, storage);
    auto from = Valid(oldValue, oldStorage);
    auto to = Valid(newValue, newStorage);
    std::string out;
    std::size_t start = 0;
    // Resumes after the match and never rescans inserted text: replacing "aa" by "b" in "aaa"
    // gives "ba". `from` is not empty here, so each round advances.
    for (std::size_t at; (at = v.find(from, start)) != std::string_view::npos; start = at + from.size()) {
        out.append(v.substr(start, at - start));
        out.append(to);
    }
    out.append(v.substr(start));
    return out;
}

} // namespace System::Utf16
