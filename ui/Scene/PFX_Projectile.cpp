/*
 * Moves projectiles, handles their impact, and fires them from weapons that aim at the point under
 * the mouse. Both weapons share WeaponTrigger, which turns the weapon and decides when a shot is
 * due; one then spawns a projectile object, the other emits particles.
 */
#include "ui/Scene/PFX_Projectile.h"

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "engine/Transform.h"

using namespace Engine;

void PFX_ProjectileObject::FixedUpdate() {
    if (Speed == 0) return;
    auto t = transform();
    t->SetPosition(t->position() + t->forward() * (Speed * Time::deltaTime()));
}

void PFX_ProjectileObject::OnCollisionEnter(const Collision& collision) {
    // Projectiles pass over hits with each other, recognised by a case-sensitive match anywhere in
    // the name.
    if (collision.gameObject && collision.gameObject->name().find("Projectile") != std::string::npos) return;
    Speed = 0;
    // Speed is already 0, so a collision without contacts leaves the projectile standing until its
    // timed destruction, if a weapon scheduled one.
    if (collision.contactCount() == 0) return;
    ContactPoint contact = collision.GetContact(0);
    auto self = transform();
    if (ImpactFX) {
        auto impact = Object::Instantiate(ImpactFX, contact.point + contact.normal * ImpactOffset, Quaternion::identity());
        impact->transform()->SetLocalScale(self->localScale());
        Object::Destroy(impact, ImpactFXDestroyDelay);
    }
    if (FXToDeatch) {
        // Detached first, so the effect survives the destruction of the projectile below and its
        // live particles can fade out.
        FXToDeatch->transform()->SetParent(Ref<Transform>());
        FXToDeatch->Stop(true, ParticleSystemStopBehavior::StopEmitting);
        Object::Destroy(FXToDeatch->gameObject(), ImpactFXDestroyDelay);
    }
    Object::Destroy(gameObject());
}

bool PFX_Detail::WeaponTrigger::Aim(Transform& weapon, float fireRate) {
    auto camera = Camera::main();
    if (!camera) return false;
    RaycastHit hit;
    if (!Physics::Raycast(camera->ScreenPointToRay(Input::mousePosition()), hit)) return false;
    Vector3 toHit = hit.point - weapon.position();
    // A zero vector has no direction to look along, so the old rotation is kept.
    if (toHit.sqrMagnitude() > 0) weapon.SetRotation(Quaternion::LookRotation(toHit));
    if (Input::GetMouseButtonDown(0)) _isButtonHold = true;
    if (Input::GetMouseButtonUp(0)) _isButtonHold = false;
    // Time also builds up while the button is up, so a press after a long enough pause fires at
    // once. With fireRate 0.5 and frames of 0.25 s, holding fires every second frame.
    _time += Time::deltaTime();
    if (!_isButtonHold || _time < fireRate) return false;
    _time = 0;
    return true;
}

void PFX_ProjectileObjectWeapon::LateUpdate() {
    auto self = transform();
    // Aim has already turned the weapon, so the spawns below use the new rotation.
    if (!_trigger.Aim(*self, FireRate)) return;
    if (FlashFX) {
        auto flash = Object::Instantiate(FlashFX, self->position(), self->rotation());
        flash->transform()->SetLocalScale(FlashFX->transform()->localScale());
        Object::Destroy(flash, FlashFXDestroyDelay);
    }
    if (ProjectileFX) {
        auto projectile = Object::Instantiate(ProjectileFX, self->position(), self->rotation());
        auto pt = projectile->transform();
        pt->SetRotation(Quaternion::LookRotation(self->forward()));
        // The weapon's values replace those stored in the prefab, for this instance only.
        projectile->Speed = Speed;
        projectile->ImpactFX = ImpactFX;
        projectile->ImpactFXDestroyDelay = ImpactFXDestroyDelay;
        projectile->ImpactOffset = ImpactOffset;
        pt->SetLocalScale(self->localScale());
        // Inactive children are included. A multiplier of 0.5 on a weapon with x scale 2 becomes
        // 1.
        for (auto& trail : projectile->GetComponentsInChildren<TrailRenderer>(true))
            trail->widthMultiplier *= self->localScale().x;
        // Limits the lifetime of shots that hit nothing.
        Object::Destroy(projectile->gameObject(), DestroyDelay);
    }
}

void PFX_ProjectileParticlesWeapon::LateUpdate() {
    if (!_trigger.Aim(*transform(), FireRate)) return;
    // One particle per system and shot; empty slots are skipped.
    for (auto& system : ParticleSystems)
        if (system) system->Emit(1);
}
