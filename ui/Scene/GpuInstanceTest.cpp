/*
 * Prepares positions and random colours once in Start, then submits them as a single instanced
 * draw in each Update.
 */
#include "ui/Scene/GpuInstanceTest.h"

#include "engine/Random.h"

void GpuInstanceTest::Start() {
    _translations.assign(length, Engine::Vector3::zero());
    _colors.assign(length, Engine::Vector4::zero());
    _matrices.assign(length, Engine::Matrix4x4::identity());
    for (int i = 0; i < length; ++i) {
        // Instances line up along negative x, one unit apart: 0, -1, down to -9.
        _translations[static_cast<std::size_t>(i)] = Engine::Vector3(static_cast<float>(-i), 0, 0);
        float r = Engine::Random::value();
        float g = Engine::Random::value();
        float b = Engine::Random::value();
        _colors[static_cast<std::size_t>(i)] = Engine::Vector4(r, g, b, 1);
    }
}

void GpuInstanceTest::Update() {
    _block.Clear();
    _block.SetVectorArray("_Color", _colors);
    // Matrices are rebuilt from the translations each frame, so a changed translation shows in the
    // next draw.
    for (std::size_t i = 0; i < _matrices.size(); ++i) _matrices[i] = Engine::Matrix4x4::Translate(_translations[i]);
    Engine::Graphics::DrawMeshInstanced(mesh, 0, mat, _matrices, &_block, _bounds);
}
