// Colour-space conversions and the project's active colour space.

#include <atomic>
#include <cmath>

#include "engine/Math.h"
#include "engine/QualitySettings.h"

namespace Engine {
namespace {
// A function-local static is initialised on first use and thread-safely, so code running during
// static initialisation may already ask for it.
std::atomic<ColorSpace>& Active() noexcept {
    static std::atomic<ColorSpace> value{ColorSpace::Gamma};
    return value;
}
} // namespace

// Relaxed order makes only the value itself atomic; it publishes no other data written before the
// store.
ColorSpace QualitySettings::activeColorSpace() noexcept { return Active().load(std::memory_order_relaxed); }
void QualitySettings::SetActiveColorSpace(ColorSpace value) noexcept { Active().store(value, std::memory_order_relaxed); }
void QualitySettings::ResetForTests() noexcept { SetActiveColorSpace(ColorSpace::Gamma); }

float Mathf::LinearToGammaSpace(float value) {
    // Values near zero, and all negative ones, take the straight segment, so pow gets no negative
    // base. Above it, 0.5 gives about 0.735.
    if (value <= 0.0031308f) return value * 12.92f;
    return 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

float Mathf::GammaToLinearSpace(float value) {
    if (value <= 0.04045f) return value / 12.92f;
    return std::pow((value + 0.055f) / 1.055f, 2.4f);
}

Color Color::gamma() const {
    return {Mathf::LinearToGammaSpace(r), Mathf::LinearToGammaSpace(g), Mathf::LinearToGammaSpace(b), a};
}

Color Color::linear() const {
    return {Mathf::GammaToLinearSpace(r), Mathf::GammaToLinearSpace(g), Mathf::GammaToLinearSpace(b), a};
}

} // namespace Engine
