#pragma once
// Particle systems and trails, as state: what was played, paused, stopped, emitted or
// cleared, and how a system scales with its hierarchy. Nothing is simulated or drawn; a
// system's renderer is the ParticleSystemRenderer on its object.

#include "engine/Component.h"
#include "engine/Graphics.h"

namespace Engine {

enum class ParticleSystemStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };
// Hierarchy: scaled by the whole hierarchy; Local: by its own transform only; Shape: only
// the emitter shape scales.
enum class ParticleSystemScalingMode { Hierarchy = 0, Local = 1, Shape = 2 };

class ParticleSystem : public Component {
public:
    ParticleSystem() = default;
    ParticleSystem(const ParticleSystem&) = default;

    bool isPlaying() const noexcept { return _playing; }
    bool isPaused() const noexcept { return _paused; }
    bool isStopped() const noexcept { return !_playing && !_paused; }
    bool isEmitting() const noexcept { return _playing; }
    // Live particles: those emitted and not cleared (they never age here).
    int particleCount() const noexcept { return _particles; }
    int emittedTotal() const noexcept { return _emitted; }

    ParticleSystemScalingMode scalingMode() const noexcept { return _scalingMode; }
    void SetScalingMode(ParticleSystemScalingMode value) noexcept { _scalingMode = value; }

    void Play(bool withChildren = true);
    // Keeps the live particles; Play goes on.
    void Pause(bool withChildren = true);
    // Stopping with StopEmitting lets live particles finish; the clearing form drops them.
    void Stop(bool withChildren = true, ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
    // A count of 0 or less emits nothing; the counts stop at the largest int.
    void Emit(int count);
    void Clear(bool withChildren = true);

private:
    bool _playing = true;  // play on awake
    bool _paused = false;
    int _particles = 0;
    int _emitted = 0;
    ParticleSystemScalingMode _scalingMode = ParticleSystemScalingMode::Local;
};

// What draws a particle system: sorting layer and order, material, enabled.
class ParticleSystemRenderer : public Renderer {
public:
    ParticleSystemRenderer() = default;
    ParticleSystemRenderer(const ParticleSystemRenderer&) = default;
};

class TrailRenderer : public Renderer {
public:
    TrailRenderer() = default;
    TrailRenderer(const TrailRenderer&) = default;
    float widthMultiplier = 1.0f;
    float time = 5.0f;
    // Whether moving adds to the trail.
    bool emitting = true;
    // Drops the trail drawn so far; counted.
    void Clear() noexcept { ++_clears; }
    int clearCount() const noexcept { return _clears; }

private:
    int _clears = 0;
};

} // namespace Engine
