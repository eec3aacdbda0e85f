/*
 * Declares a component whose per-instance lists are filled at start and drawn again every frame.
 */
#pragma once
// Draws one mesh ten times in one instanced draw, each instance with its own colour.

#include <vector>

#include "engine/Component.h"
#include "engine/Rendering.h"

class GpuInstanceTest : public Engine::MonoBehaviour {
public:
    GpuInstanceTest() = default;
    // Copies only the assets; the clone's own Start fills its lists.
    GpuInstanceTest(const GpuInstanceTest& other) : MonoBehaviour(other), mat(other.mat), mesh(other.mesh) {}

    Engine::Ref<Engine::Material> mat;
    Engine::Ref<Engine::Mesh> mesh;
    static constexpr int length = 10;

    const std::vector<Engine::Vector4>& colors() const noexcept { return _colors; }

protected:
    void Start() override;
    void Update() override;

private:
    std::vector<Engine::Vector3> _translations;
    std::vector<Engine::Vector4> _colors;
    std::vector<Engine::Matrix4x4> _matrices;
    Engine::MaterialPropertyBlock _block;
    // Far larger than the row of instances, so culling against these bounds does not drop the draw
    // while they are near the origin.
    Engine::Bounds _bounds{Engine::Vector3::zero(), Engine::Vector3(10000, 10000, 10000)};
};
