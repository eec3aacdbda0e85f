/*
 * Keeps a particle system as a playing flag and counters, without simulating: Play, Stop and Clear
 * pass a small lambda through ForSystems to this system alone or to those found among its
 * children, while Emit changes only its own counts.
 */
#include "engine/Effects.h"

#include "engine/GameObject.h"

namespace Engine {

namespace {
template <class F>
void ForSystems(ParticleSystem& self, bool withChildren, F f) {
    if (!withChildren) {
        f(self);
        return;
    }
    for (auto& system : self.GetComponentsInChildren<ParticleSystem>(true)) f(*system);
}
} // namespace

void ParticleSystem::Play(bool withChildren) {
    ForSystems(*this, withChildren, [](ParticleSystem& s) { s._playing = true; });
}

void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
    ForSystems(*this, withChildren, [behavior](ParticleSystem& s) {
        s._playing = false;
        if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) s._particles = 0;
    });
}

void ParticleSystem::Emit(int count) {
    // A zero or negative count is ignored, so emitting cannot take particles away.
    if (count <= 0) return;
    _particles += count;
    _emitted += count;
}

void ParticleSystem::Clear(bool withChildren) {
    ForSystems(*this, withChildren, [](ParticleSystem& s) { s._particles = 0; });
}

} // namespace Engine
