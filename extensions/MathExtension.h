#pragma once
// The near test of two floats, in single precision.

#include <cmath>

namespace ModuleRuntime::Extensions::MathExtension {

// |v - target| <= distance; NaN anywhere gives false.
inline bool Near(float v, float target, float distance = 0.1f) { return std::fabs(v - target) <= distance; }

} // namespace ModuleRuntime::Extensions::MathExtension
