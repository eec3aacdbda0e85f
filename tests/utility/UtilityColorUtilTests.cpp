// Utility::ColorUtil: hexadecimal texts of colours, unclamped, with C#'s rounding and
// 32-bit forms, and the HTML-colour parse of HexToColors.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "utility/ColorUtil.h"

using ColorUtil = ModuleRuntime::Utility::ColorUtil;
using Engine::Color;

namespace {

// A channel whose single-precision product with 255 is exactly `product`.
float ChannelFor(float product) {
    float c = product / 255.0f;
    for (int i = 0; i < 64 && c * 255.0f != product; ++i)
        c = std::nextafter(c, c * 255.0f < product ? 2.0f : -2.0f);
    EXPECT_EQ(c * 255.0f, product);
    return c;
}

TEST(UtilityColorUtil, ColorToHex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Color color;
        const char* rgb;
        const char* rgba;
    };
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, "#FF8000", "#FF8000FF"},
        {{ChannelFor(127.5f), ChannelFor(126.5f), 0, 0}, "#807E00", "#807E0000"},  // halves to even
        {{2, 0, 0, 1}, "#1FE0000", "#1FE0000FF"},                                  // 510: three digits
        {{-1.0f / 255.0f, 0, 0, 1}, "#FFFFFFFF0000", "#FFFFFFFF0000FF"},           // -1 as 32-bit
        {{nan, 0, 0, nan}, "#000000", "#00000000"},
        {{1e30f, -1e30f, 0, 1}, "#7FFFFFFF8000000000", "#7FFFFFFF8000000000FF"},   // saturated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rgba);
        EXPECT_EQ(ColorUtil::ColorToHex(c.color, false), c.rgb);
        EXPECT_EQ(ColorUtil::ColorToHex(c.color, true), c.rgba);
    }
}

TEST(UtilityColorUtil, HexToColorsReadsHtmlHex) {
    struct Case {
        const char* hex;
        Color expected;
    };
    const Case cases[] = {
        {"FF0000", {1, 0, 0, 1}},
        {"00ff0080", {0, 1, 0, 128 / 255.0f}},
        {"F00", {1, 0, 0, 1}},
        {"0F08", {0, 1, 0, 0x88 / 255.0f}},
        {"#FF0000", {0, 0, 0, 0}},  // becomes "##FF0000": no parse
        {"GG0000", {0, 0, 0, 0}},
        {"FF00", {1, 1, 0, 0}},     // four digits: RGBA
        {"FF000", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        Color got = ColorUtil::HexToColors(c.hex);
        EXPECT_FLOAT_EQ(got.r, c.expected.r);
        EXPECT_FLOAT_EQ(got.g, c.expected.g);
        EXPECT_FLOAT_EQ(got.b, c.expected.b);
        EXPECT_FLOAT_EQ(got.a, c.expected.a);
    }
    // Round trip through the text form.
    Color back = ColorUtil::HexToColors(ColorUtil::ColorToHex({1, 0.5f, 0, 1}, true).substr(1));
    EXPECT_EQ(ColorUtil::ColorToHex(back, true), "#FF8000FF");
}

} // namespace
