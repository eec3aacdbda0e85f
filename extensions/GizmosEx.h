#pragma once
// Wire shapes drawn with the engine's debug lines (Engine::Debug::DrawLine). Any values are
// accepted: a zero radius draws every point at the centre. Main thread only.

#include "engine/Math.h"

namespace ModuleRuntime::Extensions::GizmosEx {

// A circle of `radius` about `position` in the plane whose normal is `up` (world up when
// `up` is zero): 91 segments, the first of zero length, every 4 degrees round to 360.
void DrawCircle(Engine::Vector3 position, Engine::Vector3 up, float radius);

// A capsule whose end spheres are centred at `start` and `end`: the two end circles, four
// side lines and 25 arc steps of eight segments over the caps; 386 segments in all.
void DrawWireCapsule(Engine::Vector3 start, Engine::Vector3 end, float radius);

} // namespace ModuleRuntime::Extensions::GizmosEx
