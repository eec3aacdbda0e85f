/*
 * Declares a projectile component driven by physics steps and collisions, and two weapon
 * components that do their work in LateUpdate. Each weapon owns a WeaponTrigger, whose Aim works
 * on the weapon's transform with a fire rate. One weapon carries a projectile with its flash and
 * impact objects, the other a list of particle systems. A clone first gets its fields from the
 * copy constructor; RemapReferences then passes the object references through the clone map.
 */
#pragma once
// Projectile showcases: a projectile that flies until it hits and leaves an impact, and two
// weapons aimed by the mouse that fire while the left button is held.

#include <vector>

#include "engine/Component.h"
#include "engine/Effects.h"
#include "engine/Physics.h"

class PFX_ProjectileObject : public Engine::MonoBehaviour, public Engine::ICollisionReceiver {
public:
    PFX_ProjectileObject() = default;
    // Lists the fields by hand, so a field added to this class must be added here too, or clones
    // start with its default value.
    PFX_ProjectileObject(const PFX_ProjectileObject& other)
        : MonoBehaviour(other),
          FXToDeatch(other.FXToDeatch),
          Speed(other.Speed),
          ImpactFX(other.ImpactFX),
          ImpactFXDestroyDelay(other.ImpactFXDestroyDelay),
          ImpactOffset(other.ImpactOffset) {}

    Engine::Ref<Engine::ParticleSystem> FXToDeatch;
    float Speed = 15;
    Engine::Ref<Engine::GameObject> ImpactFX;
    float ImpactFXDestroyDelay = 2;
    float ImpactOffset = 0.15f;

    void OnCollisionEnter(const Engine::Collision& collision) override;

protected:
    void FixedUpdate() override;
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(FXToDeatch, ImpactFX); }
};

namespace PFX_Detail {
// The mouse aim and the held button shared by the weapons; true when a shot is due.
struct WeaponTrigger {
    bool _isButtonHold = false;
    float _time = 0;
    bool Aim(Engine::Transform& weapon, float fireRate);
};
} // namespace PFX_Detail

class PFX_ProjectileObjectWeapon : public Engine::MonoBehaviour {
public:
    PFX_ProjectileObjectWeapon() = default;
    PFX_ProjectileObjectWeapon(const PFX_ProjectileObjectWeapon&) = default;

    float FireRate = 0.15f;
    float Speed = 15;
    float ImpactOffset = 0.15f;
    Engine::Ref<Engine::GameObject> FlashFX;
    Engine::Ref<PFX_ProjectileObject> ProjectileFX;
    Engine::Ref<Engine::GameObject> ImpactFX;
    float DestroyDelay = 3;
    float FlashFXDestroyDelay = 2;
    float ImpactFXDestroyDelay = 2;

    bool isButtonHold() const noexcept { return _trigger._isButtonHold; }

protected:
    void LateUpdate() override;
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(FlashFX, ProjectileFX, ImpactFX); }

private:
    // Copied by the defaulted copy constructor, so a clone takes over the hold flag and the time
    // as they stand.
    PFX_Detail::WeaponTrigger _trigger;
};

class PFX_ProjectileParticlesWeapon : public Engine::MonoBehaviour {
public:
    PFX_ProjectileParticlesWeapon() = default;
    PFX_ProjectileParticlesWeapon(const PFX_ProjectileParticlesWeapon&) = default;

    std::vector<Engine::Ref<Engine::ParticleSystem>> ParticleSystems;
    float FireRate = 0.15f;

protected:
    void LateUpdate() override;
    void RemapReferences(const Engine::CloneMap& map) override {
        // Iterates by reference because the remap has to change the stored entries, not copies of
        // them.
        for (auto& system : ParticleSystems) map.RemapAll(system);
    }

private:
    PFX_Detail::WeaponTrigger _trigger;
};
