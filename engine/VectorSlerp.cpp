// Spherical interpolation of vectors.

#include <cmath>

#include "engine/Math.h"

namespace Engine {
namespace {

constexpr float kLengthEpsilon = 1e-5f;

// A unit vector perpendicular to the unit vector `d`: crossed with the world axis it is
// least aligned with, so the choice is fixed and never degenerate.
Vector3 Perpendicular(Vector3 d) {
    float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    Vector3 axis = ax <= ay && ax <= az ? Vector3::right() : (ay <= az ? Vector3::up() : Vector3::forward());
    Vector3 p = Vector3::Cross(d, axis);
    return p / p.magnitude();
}

} // namespace

Vector3 Vector3::Slerp(Vector3 a, Vector3 b, float t) { return SlerpUnclamped(a, b, Mathf::Clamp01(t)); }

Vector3 Vector3::SlerpUnclamped(Vector3 a, Vector3 b, float t) {
    float lengthA = a.magnitude();
    float lengthB = b.magnitude();
    if (!(lengthA > kLengthEpsilon) || !(lengthB > kLengthEpsilon)) return LerpUnclamped(a, b, t);
    Vector3 from = a / lengthA;
    Vector3 to = b / lengthB;
    float length = lengthA + (lengthB - lengthA) * t;
    float dot = Mathf::Clamp(Dot(from, to), -1.0f, 1.0f);
    Vector3 side;
    if (dot > 1.0f - 1e-6f) {
        // Nearly the same direction: the straight path, renormalised, is exact enough.
        Vector3 d = LerpUnclamped(from, to, t);
        float m = d.magnitude();
        return m > 0.0f ? d * (length / m) : from * length;
    }
    float angle;
    if (dot < -1.0f + 1e-6f) {
        // Opposites: half a turn about a fixed perpendicular.
        side = Perpendicular(from);
        angle = Mathf::PI * t;
    } else {
        side = to - from * dot;
        side = side / side.magnitude();
        angle = std::acos(dot) * t;
    }
    return (from * std::cos(angle) + side * std::sin(angle)) * length;
}

} // namespace Engine
