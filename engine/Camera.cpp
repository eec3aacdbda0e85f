/*
 * Converts between screen pixels and world space, and keeps the list of cameras that lookups walk.
 * Constructors add to the list and the destructor removes, while AllLive filters it and main picks
 * from the result. Both conversions go through coordinates running from -1 to 1 across the screen.
 * The rectangle test builds on ScreenPointToRay by intersecting its ray with the rectangle's
 * plane.
 */
#include "engine/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/Rendering.h"
#include "engine/Screen.h"
#include "engine/Transform.h"

namespace Engine {

namespace {
std::vector<Camera*>& Cameras() {
    // Never destroyed: components may go during the process's exit.
    static auto* all = new std::vector<Camera*>();
    return *all;
}
} // namespace

Camera::Camera() { Cameras().push_back(this); }
// Written by hand because a clone must register itself too; a field added to the class has to be
// added here, or copies silently get its default.
Camera::Camera(const Camera& other)
    : Behaviour(other),
      fieldOfView(other.fieldOfView),
      orthographic(other.orthographic),
      orthographicSize(other.orthographicSize),
      nearClipPlane(other.nearClipPlane),
      cullingMask(other.cullingMask) {
    Cameras().push_back(this);
}
Camera::~Camera() {
    std::erase(Cameras(), this);
    Rendering::RenderPipeline::ForgetCamera(*this);
}

std::vector<Camera*> Camera::AllLive() {
    // Returns a fresh vector, so a caller may create or destroy cameras while looping, though a
    // destroyed one leaves a dangling pointer in that copy.
    std::vector<Camera*> live;
    for (auto* c : Cameras())
        if (c->IsAlive() && c->gameObjectPtr()) live.push_back(c);
    return live;
}

Ref<Camera> Camera::main() {
    for (auto* c : AllLive()) {
        if (c->isActiveAndEnabled() && c->CompareTag("MainCamera")) return Ref<Camera>(c);
    }
    return {};
}

Ray Camera::ScreenPointToRay(Vector3 position) const {
    auto t = transform();
    float w = static_cast<float>(std::max(1, Screen::width()));
    float h = static_cast<float>(std::max(1, Screen::height()));
    // Maps 0..w to -1..1. On a 1920x1080 screen, x = 1440 gives 0.5 and y = 540 gives ny = 0.
    float nx = position.x / w * 2.0f - 1.0f;
    float ny = position.y / h * 2.0f - 1.0f;
    float aspect = w / h;
    if (orthographic) {
        Vector3 origin = t->position() + t->right() * (nx * orthographicSize * aspect) + t->up() * (ny * orthographicSize) +
                         t->forward() * nearClipPlane;
        return Ray(origin, t->forward());
    }
    float tanHalf = std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
    // A point on the plane one unit ahead. With a 60 degree view tanHalf is about 0.577, so nx =
    // 0.5 at 16:9 gives x of about 0.513; Ray normalizes the result.
    Vector3 local(nx * tanHalf * aspect, ny * tanHalf, 1.0f);
    return Ray(t->position(), t->TransformDirection(local));
}

Vector3 Camera::WorldToScreenPoint(Vector3 position) const {
    auto t = transform();
    Vector3 local = t->InverseTransformPoint(position);
    float w = static_cast<float>(std::max(1, Screen::width()));
    float h = static_cast<float>(std::max(1, Screen::height()));
    float aspect = w / h;
    float nx, ny;
    if (orthographic) {
        nx = local.x / (orthographicSize * aspect);
        ny = local.y / orthographicSize;
    } else {
        float tanHalf = std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
        nx = local.x / (local.z * tanHalf * aspect);
        ny = local.y / (local.z * tanHalf);
    }
    // Undoes the -1..1 mapping; z stays the depth along the camera's forward axis, negative for a
    // point behind it.
    return {(nx + 1.0f) * 0.5f * w, (ny + 1.0f) * 0.5f * h, local.z};
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                              const Camera* camera, Vector2& localPoint) {
    if (!camera) {
        Vector3 local = rect.InverseTransformPoint(Vector3(screenPoint.x, screenPoint.y, 0));
        localPoint = {local.x, local.y};
        return true;
    }
    Ray ray = camera->ScreenPointToRay(Vector3(screenPoint.x, screenPoint.y, 0));
    Vector3 normal = rect.forward();
    float denom = Vector3::Dot(ray.direction, normal);
    // Cleared before the tests, so a miss leaves zero rather than the caller's old value.
    localPoint = Vector2::zero();
    // The ray runs almost parallel to the plane, and dividing by denom would blow up.
    if (std::fabs(denom) < 1e-6f) return false;
    float distance = Vector3::Dot(rect.position() - ray.origin, normal) / denom;
    // The plane lies behind the ray's origin.
    if (distance < 0) return false;
    Vector3 local = rect.InverseTransformPoint(ray.GetPoint(distance));
    localPoint = {local.x, local.y};
    return true;
}

} // namespace Engine
