/*
 * Declares the token kinds, the slice that carries a token's text and the lexer that walks the
 * input with one token of lookahead. A slice is a view with two offsets, cheap to copy but valid
 * only while the text behind it lives. Converting is the slice's work, so the lexer need not know
 * which type the caller wants.
 */
#pragma once
// The tokeniser of LurnJson. Works on UTF-8 bytes; indices are byte offsets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe/enum.hpp>

#include "runtime/DateTime.h"
#include "runtime/Decimal.h"

namespace LurnJson {

class JsonParser;

BOOST_DEFINE_FIXED_ENUM_CLASS(TokenType, std::int32_t, Eof, Null, True, False, Number, String, LeftBracket,
                              RightBracket, LeftBrace, RightBrace, Colon, Comma)

// A slice of the text being read, without a copy. Equal to another slice or a string with
// the same bytes.
class RangeString {
public:
    constexpr RangeString() noexcept = default;
    // endIndex is inclusive. In the text [12] the number covers 1 to 2, and an empty string whose
    // content would start at 5 covers 5 to 4, which gives length 0.
    constexpr RangeString(std::string_view source, int startIndex, int endIndex) noexcept
        : _source(source), _startIndex(startIndex), _endIndex(endIndex) {}
    explicit constexpr RangeString(std::string_view whole) noexcept
        : _source(whole), _startIndex(0), _endIndex(static_cast<int>(whole.size()) - 1) {}

    int Length() const noexcept { return _endIndex - _startIndex + 1; }
    // Empty slices return early, so the end of -1 in a default slice does not reach substr.
    std::string_view View() const noexcept {
        return Length() <= 0 ? std::string_view() : _source.substr(static_cast<std::size_t>(_startIndex),
                                                                     static_cast<std::size_t>(Length()));
    }
    // The index counts from the start of the slice and is not checked against Length().
    char operator[](int index) const noexcept { return _source[static_cast<std::size_t>(_startIndex + index)]; }

    std::uint8_t AsByte() const;
    std::int8_t AsSByte() const;
    std::int16_t AsShort() const;
    std::uint16_t AsUShort() const;
    std::int32_t AsInt() const;
    std::uint32_t AsUInt() const;
    std::int64_t AsLong() const;
    std::uint64_t AsULong() const;
    float AsFloat() const;
    double AsDouble() const;
    System::Decimal AsDecimal() const;
    System::DateTime AsDateTime() const;

    // The decoded text of a string token, through `parser`'s scratch buffer.
    std::string ToString(JsonParser& parser) const;
    // Through JsonParser::Default().
    std::string ToString() const;
    // Decoded into `out` (replacing it).
    void DecodeTo(std::string& out) const;

    // Hashes the bytes and not the offsets, so slices that compare equal hash alike wherever they
    // lie.
    std::size_t GetHashCode() const noexcept { return std::hash<std::string_view>()(View()); }

    // Raw bytes are compared, without decoding escapes on either side.
    friend bool operator==(const RangeString& a, const RangeString& b) noexcept { return a.View() == b.View(); }
    friend bool operator==(const RangeString& a, std::string_view b) noexcept { return a.View() == b; }

private:
    std::string_view _source;
    int _startIndex = 0;
    int _endIndex = -1;
};

class JsonLexer {
public:
    void SetJsonText(std::string_view json);
    void Reset();

    TokenType LookNextTokenType();
    RangeString GetNextToken(TokenType& type);
    RangeString GetNextTokenByType(TokenType type);
    void Rollback(int index, int line, bool hasNext);
    // Moves by bytes alone: no line is counted, no bound is checked and a cached token stays
    // cached.
    void Next(int n) { CurIndex += n; }
    void SkipWhiteSpace();
    bool IsPrefix(std::string_view prefix) const;
    void ScanLiteral(std::string_view prefix);
    RangeString ScanNumber();
    RangeString ScanString();
    [[noreturn]] void ThrowLexerException(const std::string& error) const;

    // JsonParser saves the index and the line before it tries a branch and hands them to Rollback
    // if the branch does not apply.
    int CurIndex = 0;
    int CurLine = 1;

private:
    RangeString ReadToken(TokenType& type);

    std::string_view _json;
    // While this is set, the two fields below are valid and the cursor stands behind that token.
    bool _hasNextTokenCache = false;
    TokenType _nextTokenType = TokenType::Eof;
    RangeString _nextToken;
};

namespace TextUtil {
// The length of the platform's line break ("\n").
inline constexpr int NewLineLength = 1;
int UnicodeChar2Int(char c);
char16_t GetUnicodeCodePoint(char c1, char c2, char c3, char c4);
} // namespace TextUtil

} // namespace LurnJson
