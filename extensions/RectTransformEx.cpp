/*
 * Fetches a rectangle's world corners into one static array and derives the centre from them; the
 * centre functions overwrite that array too, so a reference held from an earlier call changes
 * under its holder.
 */
#include "extensions/RectTransformEx.h"

namespace ModuleRuntime::Extensions::RectTransformEx {

std::array<Engine::Vector3, 4>& Corners() {
    static std::array<Engine::Vector3, 4> corners{};
    return corners;
}

std::array<Engine::Vector3, 4>& GetWorldCorners(const Engine::Ref<Engine::RectTransform>& transform) {
    auto& corners = Corners();
    transform->GetWorldCorners(corners);
    return corners;
}

Engine::Vector3 GetWorldCenter(const Engine::Ref<Engine::RectTransform>& transform) {
    const auto& c = GetWorldCorners(transform);
    // Opposite corners suffice even when the rectangle is rotated: (0, 0) and (4, 2) give (2, 1).
    return {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f, (c[0].z + c[2].z) * 0.5f};
}

float GetWorldCenterX(const Engine::Ref<Engine::RectTransform>& transform) { return GetWorldCenter(transform).x; }
float GetWorldCenterY(const Engine::Ref<Engine::RectTransform>& transform) { return GetWorldCenter(transform).y; }
float GetWorldCenterZ(const Engine::Ref<Engine::RectTransform>& transform) { return GetWorldCenter(transform).z; }

} // namespace ModuleRuntime::Extensions::RectTransformEx
