/*
 * Decodes by stripping whitespace, checking length and trailing padding, then gathering six bits
 * per character and emitting three bytes per full group. Bad input throws, so no partial result is
 * returned; empty or all-blank input gives an empty vector.
 */
#include "runtime/Base64.h"

#include <array>
#include <string>

#include "runtime/Exception.h"

namespace System::Base64 {
namespace {

constexpr std::string_view BadCharacter =
    "The input is not a valid Base-64 string as it contains a non-base 64 character, more than two padding "
    "characters, or an illegal character among the padding characters.";
constexpr std::string_view BadLength = "Invalid length for a Base-64 char array or string.";

// The -1 marks characters outside the alphabet; 'A' maps to 0, 'a' to 26, '0' to 52 and '/' to 63.
constexpr std::array<std::int8_t, 256> MakeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto Table = MakeTable();

constexpr bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

std::vector<std::uint8_t> Decode(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (!IsSpace(c)) digits.push_back(c);
    if (digits.size() % 4 != 0) throw FormatException(std::string(BadLength));

    std::size_t padding = 0;
    while (padding < digits.size() && digits[digits.size() - 1 - padding] == '=') ++padding;
    // With the length divisible by four and at most two '=', the last group holds zero, two or
    // three leftover digits, never one.
    if (padding > 2) throw FormatException(std::string(BadCharacter));
    std::size_t body = digits.size() - padding;

    std::vector<std::uint8_t> out;
    out.reserve(digits.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < body; ++i) {
        int v = Table[static_cast<unsigned char>(digits[i])];
        if (v < 0) throw FormatException(std::string(BadCharacter));  // '=' inside the text included
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            // "TWFu" gives 19, 22, 5, 46, packed to 0x4D616E and split into 0x4D, 0x61, 0x6E.
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // The last group: two characters give one byte, three give two (the unused low bits are
    // dropped, as .NET does).
    if (count == 2) {
        // Twelve bits are held: "TQ==" packs 19 and 16 to 1232, and 1232 >> 4 is 77.
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 3) {
        // Eighteen bits are held: "TWE=" packs to 79236, which yields 77, then 97 after the cut to
        // eight bits.
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}

} // namespace System::Base64
