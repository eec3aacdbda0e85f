#pragma once
// Moves its object a fixed fraction of the way to the target (plus the starting offset)
// each physics step.

#include "engine/Component.h"
#include "engine/Transform.h"

namespace ModuleRuntime::CameraControl {

class SmoothCameraFollow : public Engine::MonoBehaviour {
public:
    SmoothCameraFollow() = default;
    SmoothCameraFollow(const SmoothCameraFollow& other)
        : MonoBehaviour(other), followedTarget(other.followedTarget), smoothSpeed(other.smoothSpeed), offset(other.offset) {}

    Engine::Ref<Engine::Transform> followedTarget;
    float smoothSpeed = 0.125f;
    Engine::Vector3 offset;

protected:
    void Start() override;
    void FixedUpdate() override;
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(followedTarget); }
};

} // namespace ModuleRuntime::CameraControl
