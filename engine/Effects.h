#pragma once
// Particle systems, trails and the text-input field, as state: what was played, stopped,
// emitted or focused. Nothing is simulated or shown.

#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Graphics.h"

namespace Engine {

enum class ParticleSystemStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };

class ParticleSystem : public Component {
public:
    ParticleSystem() = default;
    ParticleSystem(const ParticleSystem&) = default;

    bool isPlaying() const noexcept { return _playing; }
    bool isStopped() const noexcept { return !_playing; }
    // Live particles: those emitted and not cleared (they never age here).
    int particleCount() const noexcept { return _particles; }
    int emittedTotal() const noexcept { return _emitted; }

    void Play(bool withChildren = true);
    // Stopping with StopEmitting lets live particles finish; the clearing form drops them.
    void Stop(bool withChildren = true, ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
    void Emit(int count);
    void Clear(bool withChildren = true);

private:
    bool _playing = true;  // play on awake
    int _particles = 0;
    int _emitted = 0;
};

class TrailRenderer : public Renderer {
public:
    TrailRenderer() = default;
    TrailRenderer(const TrailRenderer&) = default;
    float widthMultiplier = 1.0f;
    float time = 5.0f;
};

// A single-line text field: its text and whether it holds the keyboard focus.
class InputField : public Behaviour {
public:
    InputField() = default;
    InputField(const InputField&) = default;

    const std::string& text() const noexcept { return _text; }
    void SetText(std::string value) { _text = std::move(value); }
    bool isFocused() const noexcept { return _focused; }
    // Gives it the focus (again); counted so callers can see each request.
    void ActivateInputField() {
        _focused = true;
        ++_activations;
    }
    void DeactivateInputField() { _focused = false; }
    int activationCount() const noexcept { return _activations; }

private:
    std::string _text;
    bool _focused = false;
    int _activations = 0;
};

} // namespace Engine
