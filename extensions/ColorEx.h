#pragma once
// Colour changes and measures. Only ConvertLinearToActiveColorSpace reads engine state (the
// project's colour space, main thread); the rest depend on their arguments alone.

#include <vector>

#include "engine/Math.h"

namespace ModuleRuntime::Extensions::ColorEx {

Engine::Color SetAlpha(Engine::Color color, float alpha);
// Every element's alpha, in place; returns the same array.
std::vector<Engine::Color>& SetAlpha(std::vector<Engine::Color>& colors, float alpha);

// Each channel into [0, 1]: NaN and -infinity give 0, +infinity gives 1.
Engine::Color Clamp(Engine::Color c);

// 0.3 r + 0.59 g + 0.11 b in single precision; alpha plays no part.
float Luminance(Engine::Color c);

// Unchanged in a linear project; otherwise (gamma, or not yet known) r, g and b through the
// linear-to-gamma curve, alpha as it is.
Engine::Color ConvertLinearToActiveColorSpace(Engine::Color color);

// r, g and b from `a` towards `b` by `t` clamped to [0, 1]; the alpha is always `a`'s.
Engine::Color LerpRGB(Engine::Color a, Engine::Color b, float t);

} // namespace ModuleRuntime::Extensions::ColorEx
