#pragma once
// World corners and centre of a rectangle transform. Every call fills one shared array of
// corners instead of allocating: a caller that keeps what GetWorldCorners returns must copy it
// before the next call. Main thread only.

#include <array>

#include "engine/Math.h"
#include "engine/RectTransform.h"

namespace ModuleRuntime::Extensions::RectTransformEx {

// The shared corners: bottom left, top left, top right, bottom right of the last call.
std::array<Engine::Vector3, 4>& Corners();

std::array<Engine::Vector3, 4>& GetWorldCorners(const Engine::Ref<Engine::RectTransform>& transform);
// The midpoint of the bottom-left and top-right corners.
Engine::Vector3 GetWorldCenter(const Engine::Ref<Engine::RectTransform>& transform);
float GetWorldCenterX(const Engine::Ref<Engine::RectTransform>& transform);
float GetWorldCenterY(const Engine::Ref<Engine::RectTransform>& transform);
float GetWorldCenterZ(const Engine::Ref<Engine::RectTransform>& transform);

} // namespace ModuleRuntime::Extensions::RectTransformEx
