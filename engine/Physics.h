#pragma once
// A minimal physics: sphere and box colliders, a ray cast against them, and the collision
// callback when two colliders start to overlap during a physics step. No forces, no
// rigid bodies: objects move only where code moves them. Boxes are aligned with the world
// axes (their object's rotation is not applied); both shapes follow the object's position
// and lossy scale.

#include <vector>

#include "engine/Camera.h"
#include "engine/Component.h"
#include "engine/Math.h"

namespace Engine {

class Collider;

struct ContactPoint {
    Vector3 point;
    Vector3 normal;  // from the other collider towards this one
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What a receiver hears about the other side of a new contact.
struct Collision {
    Ref<Collider> collider;
    Ref<GameObject> gameObject;
    std::vector<ContactPoint> contacts;
    int contactCount() const { return static_cast<int>(contacts.size()); }
    ContactPoint GetContact(int index) const;
};

// Implemented by script components that want their object's new contacts.
class ICollisionReceiver {
public:
    virtual ~ICollisionReceiver() = default;
    virtual void OnCollisionEnter(const Collision& collision) = 0;
};

struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Ref<Collider> collider;
    Ref<Transform> transform() const;
};

class Collider : public Component {
public:
    ~Collider() override;
    bool enabled = true;
    bool isTrigger = false;
    static std::vector<Collider*> AllLive();

protected:
    Collider();
    Collider(const Collider& other);
};

class SphereCollider : public Collider {
public:
    SphereCollider() = default;
    SphereCollider(const SphereCollider&) = default;
    Vector3 center;
    float radius = 0.5f;
    Vector3 WorldCenter() const;
    float WorldRadius() const;
};

class BoxCollider : public Collider {
public:
    BoxCollider() = default;
    BoxCollider(const BoxCollider&) = default;
    Vector3 center;
    Vector3 size = Vector3::one();
    Vector3 WorldMin() const;
    Vector3 WorldMax() const;
};

class Physics {
public:
    // The nearest enabled collider of an active object the ray meets within maxDistance.
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = Mathf::Infinity, int layerMask = -1);
    // One step: every pair that overlaps now and did not at the last step hears
    // OnCollisionEnter on both sides (triggers excluded). The player runs it after each
    // physics step's FixedUpdate work.
    static void Simulate();
    static void ResetForTests();
};

} // namespace Engine
