/*
 * Holds the easing curves and looks them up by Ease. Each maps progress 0..1 to a share of the
 * way, starting at 0 and ending at 1, though the Back and Elastic ones leave that range in
 * between. The InOut curves join two half-size halves at t = 0.5. Easing::Get returns a reference
 * into a table built at first use.
 */
#include "ui/LurnSorvyScrollView/Runtime/ScrollRect/Easing.h"

#include <cmath>
#include <unordered_map>

#include "engine/Math.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect {

namespace {

using Engine::Mathf::Approximately;
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2.0f;

float Linear(float t) { return t; }

float InQuad(float t) { return t * t; }
// Rises fast and slows down: t = 0.5 gives -(0.5 * -1.5) = 0.75, where InQuad gives 0.25.
float OutQuad(float t) { return -(t * (t - 2.0f)); }
float InOutQuad(float t) { return t < 0.5f ? 2.0f * t * t : -2.0f * t * t + 4.0f * t - 1.0f; }

float InCubic(float t) { return t * t * t; }
float OutCubic(float t) {
    float f = t - 1.0f;
    return f * f * f + 1.0f;
}
float InOutCubic(float t) {
    if (t < 0.5f) return 4.0f * t * t * t;
    float f = 2.0f * t - 2.0f;
    return 0.5f * f * f * f + 1.0f;
}

float InQuart(float t) { return t * t * t * t; }
float OutQuart(float t) {
    float f = t - 1.0f;
    // An even power loses the sign of f, so one factor is 1 - t in place of f; the product is then
    // minus f to the fourth. At t = 0.5 this is 1 - 0.0625 = 0.9375.
    return f * f * f * (1.0f - t) + 1.0f;
}
float InOutQuart(float t) {
    if (t < 0.5f) return 8.0f * t * t * t * t;
    float f = t - 1.0f;
    return -8.0f * f * f * f * f + 1.0f;
}

float InQuint(float t) { return t * t * t * t * t; }
float OutQuint(float t) {
    float f = t - 1.0f;
    return f * f * f * f * f + 1.0f;
}
float InOutQuint(float t) {
    if (t < 0.5f) return 16.0f * t * t * t * t * t;
    float f = 2.0f * t - 2.0f;
    return 0.5f * f * f * f * f * f + 1.0f;
}

float InSine(float t) { return std::sin((t - 1.0f) * kHalfPi) + 1.0f; }
float OutSine(float t) { return std::sin(t * kHalfPi); }
float InOutSine(float t) { return 0.5f * (1.0f - std::cos(t * kPi)); }

// A t above 1 makes the root negative and the result NaN, so callers must clamp t first. At t =
// 0.6 the curve gives 1 - 0.8 = 0.2.
float InCirc(float t) { return 1.0f - std::sqrt(1.0f - t * t); }
float OutCirc(float t) { return std::sqrt((2.0f - t) * t); }
float InOutCirc(float t) {
    if (t < 0.5f) return 0.5f * (1.0f - std::sqrt(1.0f - 4.0f * (t * t)));
    return 0.5f * (std::sqrt(-((2.0f * t) - 3.0f) * ((2.0f * t) - 1.0f)) + 1.0f);
}

// The power does not reach 0: at t = 0 it is 2^-10, about 0.001. Returning t there makes the curve
// start exactly at 0; OutExpo does the same at its end.
float InExpo(float t) { return Approximately(t, 0.0f) ? t : std::pow(2.0f, 10.0f * (t - 1.0f)); }
float OutExpo(float t) { return Approximately(t, 1.0f) ? t : 1.0f - std::pow(2.0f, -10.0f * t); }
float InOutExpo(float t) {
    if (Approximately(t, 0.0f) || Approximately(t, 1.0f)) return t;
    if (t < 0.5f) return 0.5f * std::pow(2.0f, 20.0f * t - 10.0f);
    return -0.5f * std::pow(2.0f, -20.0f * t + 10.0f) + 1.0f;
}

// At t = 1 the sine of 6.5 pi is 1 and the power is 1, so the swing ends on 1.
float InElastic(float t) { return std::sin(13.0f * kHalfPi * t) * std::pow(2.0f, 10.0f * (t - 1.0f)); }
float OutElastic(float t) { return std::sin(-13.0f * kHalfPi * (t + 1.0f)) * std::pow(2.0f, -10.0f * t) + 1.0f; }
float InOutElastic(float t) {
    if (t < 0.5f) return 0.5f * std::sin(13.0f * kHalfPi * (2.0f * t)) * std::pow(2.0f, 10.0f * ((2.0f * t) - 1.0f));
    return 0.5f * (std::sin(-13.0f * kHalfPi * (2.0f * t)) * std::pow(2.0f, -10.0f * (2.0f * t - 1.0f)) + 2.0f);
}

// Dips below 0 before it rises: t = 0.5 gives 0.125 - 0.5 = -0.375. OutBack mirrors it and goes
// past 1, to 1.375 at the same t.
float InBack(float t) { return t * t * t - t * std::sin(t * kPi); }
float OutBack(float t) {
    float f = 1.0f - t;
    return 1.0f - (f * f * f - f * std::sin(f * kPi));
}
float InOutBack(float t) {
    if (t < 0.5f) {
        float f = 2.0f * t;
        return 0.5f * (f * f * f - f * std::sin(f * kPi));
    }
    return 0.5f * OutBack(2.0f * t - 1.0f) + 0.5f;
}

// Four parabolas that meet at 1, where the bounces touch. Between 4/11 and 8/11 the curve falls to
// 0.7 at t = 6/11 and comes back. Changing a limit or a factor alone would open a jump between the
// pieces.
float OutBounce(float t) {
    if (t < 4.0f / 11.0f) return (121.0f * t * t) / 16.0f;
    if (t < 8.0f / 11.0f) return (363.0f / 40.0f * t * t) - (99.0f / 10.0f * t) + 17.0f / 5.0f;
    if (t < 9.0f / 10.0f) return (4356.0f / 361.0f * t * t) - (35442.0f / 1805.0f * t) + 16061.0f / 1805.0f;
    return (54.0f / 5.0f * t * t) - (513.0f / 25.0f * t) + 268.0f / 25.0f;
}
// OutBounce turned round in time and value, so the small bounces come first.
float InBounce(float t) { return 1.0f - OutBounce(1.0f - t); }
float InOutBounce(float t) {
    if (t < 0.5f) return 0.5f * InBounce(t * 2.0f);
    return 0.5f * OutBounce(t * 2.0f - 1.0f) + 0.5f;
}

using Table = std::unordered_map<Ease, EasingFunction>;

// A static local is built on the first call, so Get works even from another file's static
// initialiser. The table is not changed afterwards, which keeps the references to its entries
// valid.
const Table& Curves() {
    static const Table table = {
        {Ease::Linear, Linear},
        {Ease::InBack, InBack}, {Ease::InBounce, InBounce}, {Ease::InCirc, InCirc}, {Ease::InCubic, InCubic},
        {Ease::InElastic, InElastic}, {Ease::InExpo, InExpo}, {Ease::InQuad, InQuad}, {Ease::InQuart, InQuart},
        {Ease::InQuint, InQuint}, {Ease::InSine, InSine},
        {Ease::OutBack, OutBack}, {Ease::OutBounce, OutBounce}, {Ease::OutCirc, OutCirc}, {Ease::OutCubic, OutCubic},
        {Ease::OutElastic, OutElastic}, {Ease::OutExpo, OutExpo}, {Ease::OutQuad, OutQuad},
        {Ease::OutQuart, OutQuart}, {Ease::OutQuint, OutQuint}, {Ease::OutSine, OutSine},
        {Ease::InOutBack, InOutBack}, {Ease::InOutBounce, InOutBounce}, {Ease::InOutCirc, InOutCirc},
        {Ease::InOutCubic, InOutCubic}, {Ease::InOutElastic, InOutElastic}, {Ease::InOutExpo, InOutExpo},
        {Ease::InOutQuad, InOutQuad}, {Ease::InOutQuart, InOutQuart}, {Ease::InOutQuint, InOutQuint},
        {Ease::InOutSine, InOutSine},
    };
    return table;
}

} // namespace

const EasingFunction& Easing::Get(Ease ease) {
    const Table& table = Curves();
    auto it = table.find(ease);
    // The fallback needs Linear to stay in the table; without it, at() throws.
    return it != table.end() ? it->second : table.at(Ease::Linear);
}

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect
