/*
 * Converts between colours and hex text. Reading puts a "#" in front of the text and runs a strict
 * parser that fills byte channels; writing scales the float channels to integers and prints them.
 * Since reading adds its own "#", text from ColorToHex must lose its "#" before it is read back.
 */
#include "utility/ColorUtil.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "runtime/Format.h"

namespace ModuleRuntime {
namespace {

// Takes either letter case; 'b' gives 1 + 10 = 11, and a non-hex character gives nullopt.
std::optional<unsigned> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The HTML-colour parse: "#" and 3, 4, 6 or 8 hex digits; alpha is opaque when absent.
bool TryParseHtmlHex(std::string_view text, Engine::Color& color) {
    // Reset first, so each failing return below leaves the default colour.
    color = Engine::Color();
    if (text.size() < 2 || text[0] != '#') return false;
    std::string_view digits = text.substr(1);
    std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    std::array<unsigned, 8> d{};
    for (std::size_t i = 0; i < n; ++i) {
        auto v = HexDigit(digits[i]);
        if (!v) return false;
        d[i] = *v;
    }
    std::array<unsigned, 4> c{0, 0, 0, 255};
    bool shortForm = n <= 4;
    std::size_t channels = (n == 3 || n == 6) ? 3 : 4;
    // A short digit is doubled by multiplying by 17: A is 10 and gives 170, the same as AA. In the
    // long form 7F gives 7 * 16 + 15 = 127.
    for (std::size_t i = 0; i < channels; ++i)
        c[i] = shortForm ? d[i] * 17 : d[2 * i] * 16 + d[2 * i + 1];
    color = Engine::Color32(static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                            static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[3]));
    return true;
}

// Mathf.RoundToInt in single precision, half to even, saturated instead of undefined.
std::int32_t RoundChannel(float c) {
    float v = std::nearbyint(c * 255.0f);
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // The bound is 2^31 with >=, because the largest int32 has no exact float. The lower bound
    // -2^31 is exact and fits, hence the strict test there.
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace

Engine::Color Utility::ColorUtil::HexToColors(std::string_view hex) {
    std::string text;
    text.reserve(hex.size() + 1);
    text.push_back('#');
    text.append(hex);
    Engine::Color color;
    TryParseHtmlHex(text, color);  // the success flag is of no use here
    return color;
}

// Red 1, green 0.5 and blue 0 round to 255, 128 and 0 and print as "#FF8000".
std::string Utility::ColorUtil::ColorToHex(const Engine::Color& color, bool includeAlpha) {
    std::int32_t r = RoundChannel(color.r), g = RoundChannel(color.g), b = RoundChannel(color.b);
    if (includeAlpha)
        return System::String::Format("#{0:X2}{1:X2}{2:X2}{3:X2}", r, g, b, RoundChannel(color.a));
    return System::String::Format("#{0:X2}{1:X2}{2:X2}", r, g, b);
}

} // namespace ModuleRuntime
