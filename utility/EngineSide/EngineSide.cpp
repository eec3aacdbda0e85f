/*
 * Computes safe-area layout, timed rotation steps and Bezier points for engine objects. The layout
 * code divides screen pixels by the canvas scale factor, so that they can be compared with and
 * applied to canvas rectangles. The rotation code moves a transform by one physics step per call
 * and relies on the caller to pass the time still left. The general curve sums weighted control
 * points, and its sampling method calls the single-point method for each t.
 */
#include "utility/EngineSide/EngineSide.h"

#include <algorithm>
#include <cmath>

#include "engine/Screen.h"
#include "engine/Time.h"

namespace ModuleRuntime {

using Engine::Quaternion;
using Engine::Rect;
using Engine::Vector2;
using Engine::Vector3;

bool Utility::EngineGUI::HasSafeArea(const Engine::Ref<Engine::Canvas>& rootCanvas) {
    const Rect s = Engine::Screen::safeArea();
    const float f = rootCanvas->scaleFactor();
    const Rect r = rootCanvas->rectTransform()->rect();
    // Only sizes are compared, not positions. A safe area 2340 high at scale 1.5 is 1560 units, so
    // a canvas 1600 high differs by 40 and gives true.
    return std::fabs(r.width - s.width / f) >= 1.0f || std::fabs(r.height - s.height / f) >= 1.0f;
}

Rect Utility::EngineGUI::GetSafeAreaRect(float scaleFactor) {
    const Rect s = Engine::Screen::safeArea();
    return {s.x / scaleFactor, s.y / scaleFactor, s.width / scaleFactor, s.height / scaleFactor};
}

void Utility::EngineGUI::ReTransform(const Engine::Ref<Engine::Canvas>& rootCanvas,
                                     const Engine::Ref<Engine::RectTransform>& rt, Rect target, float left, float right,
                                     float top, float down) {
    const Rect root = rootCanvas->rectTransform()->rect();
    rt->SetAnchorMin(Vector2(0, 0));
    rt->SetAnchorMax(Vector2(1, 1));
    rt->SetPivot(Vector2(0.5f, 0.5f));
    rt->SetOffsetMin(Vector2(target.x + left, target.y + down));
    // With the anchors on the parent's corners, offsetMax is the negated gap to the top right. For
    // a root 1000 wide, target.x 100, width 800 and right 10, the gap is 110 and x becomes -110.
    rt->SetOffsetMax(Vector2(-(root.width - target.x - target.width + right),
                             -(root.height - target.y - target.height + top)));
}

void Utility::Motion::ApplyRotation(const Engine::Ref<Engine::Transform>& transform, Quaternion target,
                                    float timeRemaining) {
    const Quaternion current = transform->rotation();
    const float dot = std::fabs(Quaternion::Dot(current, target));
    // A quaternion and its negation are the same rotation, hence the absolute dot product. Above
    // the threshold, about 0.16 degrees apart, the angle counts as 0 and the target is set
    // exactly.
    const float angle = dot > 0.999999f ? 0.0f : 2.0f * std::acos(std::min(dot, 1.0f)) * 57.29578f;
    // No time left (or none given) means arrive now: a negative share would turn away and
    // zero would divide by zero.
    if (angle == 0.0f || !(timeRemaining > 0.0f)) {
        transform->SetRotation(target);
        return;
    }
    const float step = angle / timeRemaining * Engine::Time::fixedDeltaTime();
    // The share is fixedDeltaTime / timeRemaining: 0.02 s of 0.1 s turns a fifth of the way. The
    // cap at 1 matters because SlerpUnclamped would go past the target.
    transform->SetRotation(Quaternion::SlerpUnclamped(current, target, std::min(1.0f, step / angle)));
}

Vector3 Utility::BezierCurve(Vector3 p0, Vector3 p1, Vector3 p2, float t) {
    const float u = 1.0f - t;
    // The weights add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25.
    return p0 * (u * u) + p1 * (2.0f * t * u) + p2 * (t * t);
}

Vector3 Utility::BezierCurve(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t) {
    const float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
}

Vector3 BezierCurve::CalculateBezierPoint(float t, const std::vector<Vector3>& points) {
    Vector3 point(0, 0, 0);
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i) {
        // std::pow gives 1 for 0 to the power 0, so t = 0 and t = 1 hit the end points.
        const float weight = BinomialCoefficient(n - 1, i) *
                             static_cast<float>(std::pow(static_cast<double>(1.0f - t), n - 1 - i)) *
                             static_cast<float>(std::pow(static_cast<double>(t), i));
        point = point + points[static_cast<std::size_t>(i)] * weight;
    }
    return point;
}

void BezierCurve::CalculateBezierPoints(const std::vector<Vector3>& points, std::vector<Vector3>& out, int steps) {
    // Clearing comes first, so `out` must not be the same vector as `points`.
    out.clear();
    if (steps < 0) return;
    // 0 steps would ask for t = 0 / 0: give the start of the curve.
    if (steps == 0) {
        out.push_back(CalculateBezierPoint(0.0f, points));
        return;
    }
    out.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i)
        out.push_back(CalculateBezierPoint(static_cast<float>(i) / static_cast<float>(steps), points));
}

float BezierCurve::BinomialCoefficient(int n, int k) {
    if (k <= 0) return 1.0f;
    float result = 1.0f;
    // Multiplying step by step avoids large factorials: 4 over 2 goes 3/1 = 3, then 3 * 4/2 = 6.
    // For k above a non-negative n, one factor is 0 and so is the result.
    for (int i = 1; i <= k; ++i) result *= static_cast<float>(n - k + i) / static_cast<float>(i);
    return result;
}

} // namespace ModuleRuntime
