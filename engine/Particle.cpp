/*
 * Keeps the play state and particle counts of one system or of a subtree. Play, Pause, Stop and
 * Clear hand a small state change to ForSystems, which applies it; Emit changes its own system
 * alone.
 */
#include "engine/Particle.h"

#include <limits>

#include "engine/GameObject.h"

namespace Engine {

namespace {
template <class F>
void ForSystems(ParticleSystem& self, bool withChildren, F f) {
    if (!withChildren) {
        f(self);
        return;
    }
    // self gets no call of its own on this path, so it relies on the search returning it too.
    for (auto& system : self.GetComponentsInChildren<ParticleSystem>(true)) f(*system);
}

// Needs a count of at least 0, which Emit ensures. Comparing with the room left keeps the sum from
// overflowing: 2147483640 plus 10 gives 2147483647.
int SaturatingAdd(int total, int count) {
    return total > std::numeric_limits<int>::max() - count ? std::numeric_limits<int>::max() : total + count;
}
} // namespace

void ParticleSystem::Play(bool withChildren) {
    ForSystems(*this, withChildren, [](ParticleSystem& s) {
        s._playing = true;
        s._paused = false;
    });
}

void ParticleSystem::Pause(bool withChildren) {
    ForSystems(*this, withChildren, [](ParticleSystem& s) {
        s._playing = false;
        s._paused = true;
    });
}

void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
    ForSystems(*this, withChildren, [behavior](ParticleSystem& s) {
        s._playing = false;
        s._paused = false;
        if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) s._particles = 0;
    });
}

void ParticleSystem::Emit(int count) {
    if (count <= 0) return;
    _particles = SaturatingAdd(_particles, count);
    _emitted = SaturatingAdd(_emitted, count);
}

void ParticleSystem::Clear(bool withChildren) {
    ForSystems(*this, withChildren, [](ParticleSystem& s) { s._particles = 0; });
}

} // namespace Engine
