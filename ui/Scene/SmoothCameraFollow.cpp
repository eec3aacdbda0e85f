/*
 * Start records the offset that every later FixedUpdate adds to the target's position.
 */
#include "ui/Scene/SmoothCameraFollow.h"

#include "engine/GameObject.h"

namespace ModuleRuntime::CameraControl {

void SmoothCameraFollow::Start() { offset = transform()->position() - followedTarget->position(); }

void SmoothCameraFollow::FixedUpdate() {
    auto self = transform();
    Engine::Vector3 own = self->position();
    Engine::Vector3 desired = followedTarget->position() + offset;
    // With 0.125, a gap of 8 shrinks to 7; the clamp prevents overshooting.
    self->SetPosition(own + (desired - own) * Engine::Mathf::Clamp01(smoothSpeed));
}

} // namespace ModuleRuntime::CameraControl
