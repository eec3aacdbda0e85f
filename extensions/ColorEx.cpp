/*
 * Colour arithmetic on plain values. Functions that take a Color change their own copy and hand it
 * back, while the vector form of SetAlpha writes through to the caller's elements.
 */
#include "extensions/ColorEx.h"

#include <cmath>

#include "engine/QualitySettings.h"

namespace ModuleRuntime::Extensions::ColorEx {

using Engine::Color;

Color SetAlpha(Color color, float alpha) {
    color.a = alpha;
    return color;
}

std::vector<Color>& SetAlpha(std::vector<Color>& colors, float alpha) {
    for (auto& c : colors) c.a = alpha;
    return colors;
}

namespace {
float ClampChannel(float v) {
    // NaN fails both comparisons below, so without this test it would come out unchanged.
    if (std::isnan(v)) return 0.0f;
    if (v < 0.0f) return 0.0f;  // -infinity included
    if (v > 1.0f) return 1.0f;  // +infinity included
    return v;
}
} // namespace

Color Clamp(Color c) { return {ClampChannel(c.r), ClampChannel(c.g), ClampChannel(c.b), ClampChannel(c.a)}; }

float Luminance(Color c) {
    // Nothing is clamped: white gives about 1, and channels above 1 can give more.
    float rg = 0.3f * c.r + 0.59f * c.g;
    return rg + 0.11f * c.b;
}

Color ConvertLinearToActiveColorSpace(Color color) {
    if (Engine::QualitySettings::activeColorSpace() == Engine::ColorSpace::Linear) return color;
    return {Engine::Mathf::LinearToGammaSpace(color.r), Engine::Mathf::LinearToGammaSpace(color.g),
            Engine::Mathf::LinearToGammaSpace(color.b), color.a};
}

Color LerpRGB(Color a, Color b, float t) {
    // With t = 1.5 the colour stops at b instead of overshooting it.
    t = Engine::Mathf::Clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a};
}

} // namespace ModuleRuntime::Extensions::ColorEx
