/*
 * Breaks circles and capsules into straight segments sent to the debug line drawer. Both shapes
 * build perpendicular axes from one direction, taking the halfway spherical blend between it and
 * its opposite as the second axis and a cross product as the third. The capsule reuses the circle
 * for its rims.
 */
#include "extensions/GizmosEx.h"

#include <cmath>

#include "engine/Debug.h"

namespace ModuleRuntime::Extensions::GizmosEx {

using Engine::Matrix4x4;
using Engine::Vector3;
using Engine::Vector4;

namespace {
constexpr float Deg2Rad = 0.017453292f;

void Line(Vector3 from, Vector3 to) { Engine::Debug::DrawLine(from, to); }
} // namespace

void DrawCircle(Vector3 position, Vector3 up, float radius) {
    if (up == Vector3::zero()) up = Vector3::up();
    up = up.normalized() * radius;
    Vector3 forward = Vector3::Slerp(up, -up, 0.5f);
    Vector3 right = Vector3::Cross(up, forward).normalized() * radius;

    // Columns right, up, forward; the rest zero.
    Matrix4x4 m(Vector4(right.x, right.y, right.z, 0), Vector4(up.x, up.y, up.z, 0),
                Vector4(forward.x, forward.y, forward.z, 0), Vector4(0, 0, 0, 0));
    Vector3 last = position + m.MultiplyPoint3x4(Vector3(1, 0, 0));
    // The bound 364 lets the angle reach 360, closing the ring; stopping at 356 would leave a gap.
    for (int angle = 0; angle < 364; angle += 4) {
        float rad = static_cast<float>(angle) * Deg2Rad;
        Vector3 next = position + m.MultiplyPoint3x4(Vector3(std::cos(rad), 0, std::sin(rad)));
        Line(last, next);
        last = next;
    }
}

void DrawWireCapsule(Vector3 start, Vector3 end, float radius) {
    Vector3 up = (end - start).normalized() * radius;
    Vector3 forward = Vector3::Slerp(up, -up, 0.5f);
    Vector3 right = Vector3::Cross(up, forward).normalized();

    Vector3 middle = (start + end) * 0.5f;
    // The tips are `start` and `end`, so the cap centres move inward by `radius`: for heights 0
    // and 10 with radius 2, side is 3 and the centres lie at 2 and 8.
    float side = (start - end).magnitude() * 0.5f - radius;
    // A capsule shorter than its diameter becomes a sphere about the middle; a negative side would
    // swap the centres.
    if (side < 0.0f) side = 0.0f;
    Vector3 s = middle + (start - middle).normalized() * side;
    Vector3 e = middle + (end - middle).normalized() * side;

    DrawCircle(s, up, radius);
    DrawCircle(e, -up, radius);

    // Only `right` needs scaling, as `forward` already has length `radius` from `up`.
    right = right * radius;
    Line(s + right, e + right);
    Line(s - right, e - right);
    Line(s + forward, e + forward);
    Line(s - forward, e - forward);

    const Vector3 directions[4] = {right, -right, forward, -forward};
    // Starts at 1 because each step joins back to the previous point; the arcs run from rim to
    // tip.
    for (int i = 1; i < 26; ++i) {
        float t = static_cast<float>(i) / 25.0f;
        float previous = static_cast<float>(i - 1) / 25.0f;
        for (const Vector3& d : directions) Line(s + Vector3::Slerp(d, -up, t), s + Vector3::Slerp(d, -up, previous));
        for (const Vector3& d : directions) Line(e + Vector3::Slerp(d, up, t), e + Vector3::Slerp(d, up, previous));
    }
}

} // namespace ModuleRuntime::Extensions::GizmosEx
