/*
 * Cuts JSON text into tokens that are slices of the input, and turns those slices into numbers,
 * dates or decoded strings only when asked. Callers peek with LookNextTokenType and take with
 * GetNextToken; both read through ReadToken, with one cached token between them. CurIndex and
 * CurLine are the shared cursor, and after a peek they already stand behind the cached token.
 * Scanning errors go through ThrowLexerException, which puts the current line in front of the
 * message.
 */
#include "launcher/LurnJson/JsonLexer.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>

#include "launcher/LurnJson/JsonParser.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace LurnJson {

// ---- number conversions (invariant, whatever the locale)

namespace {

// Takes one optional sign and then decimal digits only, so "1.0", "1e3" and " 5" are format
// errors. The magnitude is gathered unsigned in 64 bits and compared with the range of T at the
// end, which lets one loop serve all widths.
template <class T>
T ParseInteger(std::string_view s, const char* typeName) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Catches both the empty slice and a sign with nothing behind it.
    if (i == s.size()) throw System::FormatException("Input string was not in a correct format.");
    using U = unsigned long long;
    U magnitude = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') throw System::FormatException("Input string was not in a correct format.");
        U d = static_cast<U>(c - '0');
        // The test comes before the multiplication so that the sum cannot wrap. For digit 6 the
        // bound is 1844674407370955160, so 1844674407370955161 followed by 6 overflows, while
        // followed by 5 it still fits. The loop goes on after an overflow, because a bad character
        // further on must give the format error instead.
        if (magnitude > (std::numeric_limits<U>::max() - d) / 10) overflow = true;
        else magnitude = magnitude * 10 + d;
    }
    auto fail = [&]() -> T {
        throw System::OverflowException(std::string("Value was either too large or too small for ") +
                                        (typeName[0] == 'U' || typeName[0] == 'I' ? "an " : "a ") + typeName + ".");
    };
    if (overflow) return fail();
    if constexpr (std::is_signed_v<T>) {
        // The negative side reaches one further: for SByte 128 is allowed after a minus but only
        // 127 without. The minimum is returned as a constant, since 2 to the 63rd does not fit the
        // long long that the negation goes through.
        U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : static_cast<U>(std::numeric_limits<T>::max());
        if (magnitude > limit) return fail();
        if (negative) return magnitude == limit ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<long long>(magnitude));
        return static_cast<T>(magnitude);
    } else {
        // A minus before zero is accepted for unsigned types, so "-0" reads as 0 and "-1"
        // overflows.
        if (negative && magnitude != 0) return fail();
        if (magnitude > static_cast<U>(std::numeric_limits<T>::max())) return fail();
        return static_cast<T>(magnitude);
    }
}

// The texts the writer gives non-finite values.
template <class F>
bool NonFinite(std::string_view s, F& out) {
    if (s == "Infinity") out = std::numeric_limits<F>::infinity();
    else if (s == "-Infinity") out = -std::numeric_limits<F>::infinity();
    else if (s == "NaN") out = std::numeric_limits<F>::quiet_NaN();
    else return false;
    return true;
}

// Created once and kept for the life of the process. A global locale with a decimal comma
// therefore has no effect on strtod_l.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The whole slice must be consumed, so "1.5x" and an empty slice are format errors. A well-formed
// number outside the range of F is not an error and goes to the fallback below.
template <class F>
F ParseFloat(std::string_view s) {
    F value{};
    if (NonFinite(s, value)) return value;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') ++first;  // C# takes a leading plus; from_chars does not
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range) || first == last)
        throw System::FormatException("Input string was not in a correct format.");
    if (ec == std::errc::result_out_of_range) {
        // .NET gives infinity on overflow and zero on underflow; strtod in the C locale agrees.
        std::string copy(first, last);
        // A slice has no terminator, so strtod_l reads a copy. For float the cast does the final
        // narrowing: "1e-50" is an ordinary double and becomes zero as a float.
        double d = strtod_l(copy.c_str(), nullptr, CLocale());
        return static_cast<F>(d);
    }
    return value;
}

} // namespace

// The numeric accessors work on the raw slice without its quotation marks, so the string token
// "12" converts just like the bare number 12. Escapes are not decoded for them.
std::uint8_t RangeString::AsByte() const { return ParseInteger<std::uint8_t>(View(), "Byte"); }
std::int8_t RangeString::AsSByte() const { return ParseInteger<std::int8_t>(View(), "SByte"); }
std::int16_t RangeString::AsShort() const { return ParseInteger<std::int16_t>(View(), "Int16"); }
std::uint16_t RangeString::AsUShort() const { return ParseInteger<std::uint16_t>(View(), "UInt16"); }
std::int32_t RangeString::AsInt() const { return ParseInteger<std::int32_t>(View(), "Int32"); }
std::uint32_t RangeString::AsUInt() const { return ParseInteger<std::uint32_t>(View(), "UInt32"); }
std::int64_t RangeString::AsLong() const { return ParseInteger<std::int64_t>(View(), "Int64"); }
std::uint64_t RangeString::AsULong() const { return ParseInteger<std::uint64_t>(View(), "UInt64"); }
float RangeString::AsFloat() const { return ParseFloat<float>(View()); }
double RangeString::AsDouble() const { return ParseFloat<double>(View()); }
System::Decimal RangeString::AsDecimal() const { return System::Decimal::Parse(View()); }
System::DateTime RangeString::AsDateTime() const {
    std::string text;
    // Dates are decoded first because their slashes may arrive escaped, as in 01\/02\/2024.
    DecodeTo(text);
    return System::DateTime::Parse(text);
}

// ---- string decoding

namespace TextUtil {
int UnicodeChar2Int(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    std::string message = "Char2Int调用失败，当前字符为：";
    message += c;
    throw System::Exception(std::move(message));
}
// The first digit weighs most: "4E2D" gives 4*4096 + 14*256 + 2*16 + 13 = 20013. The result is one
// UTF-16 unit and may be half of a surrogate pair, which the caller has to join.
char16_t GetUnicodeCodePoint(char c1, char c2, char c3, char c4) {
    return static_cast<char16_t>(UnicodeChar2Int(c1) * 0x1000 + UnicodeChar2Int(c2) * 0x100 +
                                 UnicodeChar2Int(c3) * 0x10 + UnicodeChar2Int(c4));
}
} // namespace TextUtil


// Text without a backslash is copied whole; otherwise the runs between escapes are copied in one
// piece. `out` must not own the text behind this slice, as it is cleared before the slice is read.
// When an escape is bad, `out` keeps what was decoded up to there.
void RangeString::DecodeTo(std::string& out) const {
    std::string_view s = View();
    out.clear();
    std::size_t slash = s.find('\\');
    if (slash == std::string_view::npos) {
        out.assign(s);
        return;
    }
    out.reserve(s.size());
    out.append(s.substr(0, slash));
    // A \u escape reads four characters; past the slice it sees the closing quotation mark.
    auto at = [&](std::size_t i) -> char { return i < s.size() ? s[i] : '"'; };
    std::size_t i = slash;
    while (i < s.size()) {
        char c = s[i];
        if (c != '\\') {
            std::size_t next = s.find('\\', i);
            if (next == std::string_view::npos) next = s.size();
            out.append(s.substr(i, next - i));
            i = next;
            continue;
        }
        char e = at(i + 1);
        switch (e) {
        case '"': out += '"'; i += 2; break;
        case '\\': out += '\\'; i += 2; break;
        case '/': out += '/'; i += 2; break;
        case 'b': out += '\b'; i += 2; break;
        case 'f': out += '\f'; i += 2; break;
        case 'n': out += '\n'; i += 2; break;
        case 'r': out += '\r'; i += 2; break;
        case 't': out += '\t'; i += 2; break;
        case 'u': {
            char16_t unit = TextUtil::GetUnicodeCodePoint(at(i + 2), at(i + 3), at(i + 4), at(i + 5));
            // The index moves past this escape before the surrogate test, so at(i) looks at
            // whatever follows it.
            i += 6;
            char32_t cp = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high half joins the low half of a following \u escape into one code point.
                if (at(i) == '\\' && at(i + 1) == 'u') {
                    char16_t low = TextUtil::GetUnicodeCodePoint(at(i + 2), at(i + 3), at(i + 4), at(i + 5));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    } else {
                        cp = 0xFFFD;
                    }
                } else {
                    cp = 0xFFFD;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // A low half with no high half before it has no code point of its own, and a lone
                // surrogate is not valid in UTF-8.
                cp = 0xFFFD;
            }
            System::Utf16::AppendUtf8(out, cp);
            break;
        }
        default:
            throw System::Exception("处理转义字符失败，\\后的字符不在可转义范围内");
        }
    }
}

std::string RangeString::ToString(JsonParser& parser) const {
    (void)parser;  // decoding needs no shared buffer here
    std::string decoded;
    DecodeTo(decoded);
    return decoded;
}

std::string RangeString::ToString() const { return ToString(JsonParser::Default()); }

// ---- lexer

void JsonLexer::SetJsonText(std::string_view json) {
    // Only the view is stored, so the caller must keep the text alive while tokens of it are in
    // use.
    _json = json;
    CurIndex = 0;
    CurLine = 1;
    // A token peeked from the previous text must not be handed out for this one.
    _hasNextTokenCache = false;
}

void JsonLexer::Reset() { SetJsonText({}); }

void JsonLexer::ThrowLexerException(const std::string& error) const {
    throw System::Exception(System::String::Format("行数:{0},异常信息:{1}", CurLine, error));
}

void JsonLexer::SkipWhiteSpace() {
    const std::size_t n = _json.size();
    std::size_t i = static_cast<std::size_t>(CurIndex);
    while (i < n) {
        char c = _json[i];
        // Lines are counted by '\n' alone, so "\r\n" counts once.
        if (c == '\n') ++CurLine;
        else if (c != ' ' && c != '\t' && c != '\r') break;
        ++i;
    }
    CurIndex = static_cast<int>(i);
}

// CurIndex may equal the text length, where the rest is empty and only an empty prefix matches;
// beyond that substr throws.
bool JsonLexer::IsPrefix(std::string_view prefix) const {
    return _json.substr(static_cast<std::size_t>(CurIndex)).starts_with(prefix);
}

// The cursor moves only after a match, and the character behind the literal is left for the next
// read.
void JsonLexer::ScanLiteral(std::string_view prefix) {
    if (!IsPrefix(prefix)) ThrowLexerException("Json语法错误," + std::string(prefix) + "解析失败");
    CurIndex += static_cast<int>(prefix.size());
}

RangeString JsonLexer::ScanNumber() {
    const std::size_t n = _json.size();
    std::size_t start = static_cast<std::size_t>(CurIndex);
    // The writer's texts for non-finite values read as numbers.
    for (std::string_view special : {std::string_view("Infinity"), std::string_view("-Infinity"), std::string_view("NaN")}) {
        if (_json.substr(start).starts_with(special)) {
            CurIndex = static_cast<int>(start + special.size());
            return RangeString(_json, static_cast<int>(start), CurIndex - 1);
        }
    }
    // The first character is taken unseen, because ReadToken has already checked it. The loop
    // gathers characters that can occur in a number without judging their order: "1-2" becomes one
    // token, and its conversion fails later.
    std::size_t i = start + 1;
    while (i < n) {
        char c = _json[i];
        if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E') ++i;
        else break;
    }
    CurIndex = static_cast<int>(i);
    return RangeString(_json, static_cast<int>(start), static_cast<int>(i) - 1);
}

// Expects the cursor on the opening quotation mark and leaves it behind the closing one. The slice
// excludes both marks and keeps its escapes undecoded.
RangeString JsonLexer::ScanString() {
    const std::size_t n = _json.size();
    std::size_t start = static_cast<std::size_t>(CurIndex) + 1;
    std::size_t i = start;
    while (true) {
        const void* hit = i < n ? std::memchr(_json.data() + i, '"', n - i) : nullptr;
        if (!hit) {
            // The line breaks inside the unfinished string are counted first, so the error names
            // the last line of the text.
            CurLine += static_cast<int>(std::count(_json.begin() + static_cast<std::ptrdiff_t>(start), _json.end(), '\n'));
            CurIndex = static_cast<int>(n);
            ThrowLexerException("字符串扫描失败，不是以双引号结尾的");
        }
        std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - _json.data());
        std::size_t backslashes = 0;
        while (q - backslashes > start && _json[q - backslashes - 1] == '\\') ++backslashes;
        // An even run of backslashes pairs up and leaves the mark as the end of the string. After
        // an odd run the mark itself is escaped, so the search goes on behind it. The run is
        // counted back no further than the start of the string.
        if (backslashes % 2 == 0) {
            CurLine += static_cast<int>(std::count(_json.begin() + static_cast<std::ptrdiff_t>(start),
                                                   _json.begin() + static_cast<std::ptrdiff_t>(q), '\n'));
            CurIndex = static_cast<int>(q + 1);
            return RangeString(_json, static_cast<int>(start), static_cast<int>(q) - 1);
        }
        i = q + 1;
    }
}

RangeString JsonLexer::ReadToken(TokenType& type) {
    SkipWhiteSpace();
    // The end of the text is a token and not an error, and reading again gives Eof again.
    if (static_cast<std::size_t>(CurIndex) >= _json.size()) {
        type = TokenType::Eof;
        return RangeString();
    }
    int start = CurIndex;
    char c = _json[static_cast<std::size_t>(CurIndex)];
    switch (c) {
    case ',': type = TokenType::Comma; ++CurIndex; return RangeString(_json, start, start);
    case ':': type = TokenType::Colon; ++CurIndex; return RangeString(_json, start, start);
    case '[': type = TokenType::LeftBracket; ++CurIndex; return RangeString(_json, start, start);
    case ']': type = TokenType::RightBracket; ++CurIndex; return RangeString(_json, start, start);
    case '{': type = TokenType::LeftBrace; ++CurIndex; return RangeString(_json, start, start);
    case '}': type = TokenType::RightBrace; ++CurIndex; return RangeString(_json, start, start);
    case 't': type = TokenType::True; ScanLiteral("true"); return RangeString(_json, start, CurIndex - 1);
    case 'f': type = TokenType::False; ScanLiteral("false"); return RangeString(_json, start, CurIndex - 1);
    case 'n': type = TokenType::Null; ScanLiteral("null"); return RangeString(_json, start, CurIndex - 1);
    case '"': type = TokenType::String; return ScanString();
    default:
        break;
    }
    // A minus sign alone is enough here, since ScanNumber also recognises "-Infinity".
    if (c == '-' || (c >= '0' && c <= '9') || IsPrefix("Infinity") || IsPrefix("NaN")) {
        type = TokenType::Number;
        return ScanNumber();
    }
    // The whole character, never half of a UTF-8 sequence.
    std::size_t len = 1;
    auto lead = static_cast<unsigned char>(c);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    std::u16string units = System::Utf16::ToUtf16(_json.substr(static_cast<std::size_t>(CurIndex), len));
    // A character outside the basic plane becomes two UTF-16 units, which must stay together to be
    // printable. Bytes that convert to nothing are shown as U+FFFD.
    std::size_t take = !units.empty() && units[0] >= 0xD800 && units[0] <= 0xDBFF && units.size() > 1 ? 2 : 1;
    std::string character = units.empty() ? std::string("\xEF\xBF\xBD") : System::Utf16::ToUtf8(units.substr(0, take));
    ThrowLexerException(System::String::Format("json解析失败，当前字符:{0}", character));
}

RangeString JsonLexer::GetNextToken(TokenType& type) {
    if (_hasNextTokenCache) {
        // The cursor is not touched here, because the peek has already moved it behind this token.
        _hasNextTokenCache = false;
        type = _nextTokenType;
        return _nextToken;
    }
    return ReadToken(type);
}

TokenType JsonLexer::LookNextTokenType() {
    if (!_hasNextTokenCache) {
        _nextToken = ReadToken(_nextTokenType);
        // Set after the read, so a scan that throws leaves no token marked as cached.
        _hasNextTokenCache = true;
    }
    return _nextTokenType;
}

RangeString JsonLexer::GetNextTokenByType(TokenType expected) {
    TokenType type;
    RangeString token = GetNextToken(type);
    if (type != expected) {
        // Numbers and strings are quoted in the message because their kind alone would not
        // identify the token. The wrong token has been consumed by then.
        if (type == TokenType::Number || type == TokenType::String)
            ThrowLexerException(System::String::Format("NextTokenOfType调用失败，需求Token为{0}但获取到的是类型为{1}的{2}",
                                                       System::Enum::ToString(expected), System::Enum::ToString(type),
                                                       std::string(token.View())));
        ThrowLexerException(System::String::Format("NextTokenOfType调用失败，需求Token为{0}但获取到的是{1}",
                                                   System::Enum::ToString(expected), System::Enum::ToString(type)));
    }
    return token;
}

// With hasNext false the next read scans afresh from index. With true the last peeked token is
// served again, so index and line must be those that stood behind it.
void JsonLexer::Rollback(int index, int line, bool hasNext) {
    CurIndex = index;
    CurLine = line;
    _hasNextTokenCache = hasNext;
}

} // namespace LurnJson
