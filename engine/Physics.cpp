/*
 * Finds which colliders a ray meets and which pairs have begun to overlap. Colliders enter a
 * shared list when constructed and leave it when destroyed; Raycast and Simulate both work on the
 * usable ones that AllLive picks from it. Simulate tests the pairs with Overlap, compares them
 * with the pairs remembered from the step before, and passes new ones to Notify, which calls the
 * receivers on each side. The remembered pairs are replaced before the first callback runs.
 */
#include "engine/Physics.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"

namespace Engine {

namespace {
std::vector<Collider*>& Colliders() {
    // Never destroyed: components may go during the process's exit.
    static auto* all = new std::vector<Collider*>();
    return *all;
}
// Pairs by instance id: a freed collider's address may be reused.
std::set<std::pair<int, int>>& Touching() {
    static std::set<std::pair<int, int>> pairs;
    return pairs;
}

float MaxAbs(Vector3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

bool Usable(const Collider* c) {
    const GameObject* go = c->gameObjectPtr();
    return c->IsAlive() && c->enabled && go && go->activeInHierarchy();
}

Vector3 ClampToBox(Vector3 p, Vector3 lo, Vector3 hi) {
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y), std::clamp(p.z, lo.z, hi.z)};
}

// The contact as seen from `a`: a point between the shapes and the normal pointing at `a`.
bool Overlap(const Collider* a, const Collider* b, ContactPoint& contact) {
    auto* sa = dynamic_cast<const SphereCollider*>(a);
    auto* sb = dynamic_cast<const SphereCollider*>(b);
    auto* ba = dynamic_cast<const BoxCollider*>(a);
    auto* bb = dynamic_cast<const BoxCollider*>(b);
    if (sa && sb) {
        Vector3 d = sa->WorldCenter() - sb->WorldCenter();
        float r = sa->WorldRadius() + sb->WorldRadius();
        // Squares are compared to spare a root. Exact touching counts as overlap: two radii of 0.5
        // with centres 1 apart give 1 > 1, which is false.
        if (d.sqrMagnitude() > r * r) return false;
        // Coinciding centres give no direction to normalize, so up stands in.
        Vector3 n = d.sqrMagnitude() > 0 ? d.normalized() : Vector3::up();
        contact.normal = n;
        contact.point = sb->WorldCenter() + n * sb->WorldRadius();
        return true;
    }
    if ((sa && bb) || (ba && sb)) {
        const SphereCollider* s = sa ? sa : sb;
        const BoxCollider* box = sa ? bb : ba;
        Vector3 c = s->WorldCenter();
        // The point of the box nearest to the sphere's centre; it equals the centre when that lies
        // inside, which makes d zero.
        Vector3 q = ClampToBox(c, box->WorldMin(), box->WorldMax());
        Vector3 d = c - q;
        if (d.sqrMagnitude() > s->WorldRadius() * s->WorldRadius()) return false;
        Vector3 outOfBox;
        if (d.sqrMagnitude() > 0) {
            outOfBox = d.normalized();
        } else {
            // The centre is inside (a fast shape went deep in one step): out through the nearest face.
            Vector3 lo = box->WorldMin(), hi = box->WorldMax();
            // Tries the six faces and keeps the smallest gap; a tie keeps the earlier one. In a
            // box from 0 to 10 on each axis, a centre at (1, 5, 5) has gap 1 to the low x face, so
            // the normal is (-1, 0, 0) and the point (0, 5, 5).
            float best = Mathf::Infinity;
            for (int axis = 0; axis < 3; ++axis) {
                for (int side = 0; side < 2; ++side) {
                    float gap = side ? hi[axis] - c[axis] : c[axis] - lo[axis];
                    if (gap >= best) continue;
                    best = gap;
                    outOfBox = Vector3::zero();
                    outOfBox[axis] = side ? 1.0f : -1.0f;
                    q = c;
                    q[axis] = side ? hi[axis] : lo[axis];
                }
            }
        }
        contact.point = q;
        // outOfBox points from the box to the sphere, so it is flipped when a is the box.
        contact.normal = sa ? outOfBox : -outOfBox;
        return true;
    }
    if (ba && bb) {
        Vector3 lo = Vector3::Max(ba->WorldMin(), bb->WorldMin());
        Vector3 hi = Vector3::Min(ba->WorldMax(), bb->WorldMax());
        if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return false;
        contact.point = (lo + hi) * 0.5f;
        // Along the axis of least overlap, towards a.
        Vector3 depth = hi - lo;
        Vector3 d = (ba->WorldMin() + ba->WorldMax()) * 0.5f - (bb->WorldMin() + bb->WorldMax()) * 0.5f;
        // Ties prefer x, then y. A shared region of 0.2 by 1 by 1 picks x, the shortest way to
        // part the boxes.
        int axis = depth.x <= depth.y && depth.x <= depth.z ? 0 : (depth.y <= depth.z ? 1 : 2);
        Vector3 n;
        n[axis] = d[axis] < 0 ? -1.0f : 1.0f;
        contact.normal = n;
        return true;
    }
    return false;
}

// Distance along the ray to the shape, or a negative value for a miss.
float Intersect(const Ray& ray, const Collider* c, Vector3& normal) {
    // Solves t*t + 2*b*t + cc = 0, which holds for a direction of length 1. From (0, 0, -5) along
    // +z to a sphere of radius 1 at the origin, b is -5, cc is 24 and disc is 1, so t is 4.
    if (auto* s = dynamic_cast<const SphereCollider*>(c)) {
        Vector3 oc = ray.origin - s->WorldCenter();
        float r = s->WorldRadius();
        float b = Vector3::Dot(oc, ray.direction);
        float cc = oc.sqrMagnitude() - r * r;
        float disc = b * b - cc;
        if (disc < 0) return -1;
        float sq = std::sqrt(disc);
        float t = -b - sq;
        // A negative near root means the origin is inside or past the sphere. The far root is then
        // the exit point, and if that is negative too the sphere lies behind.
        if (t < 0) t = -b + sq;
        if (t < 0) return -1;
        normal = (ray.GetPoint(t) - s->WorldCenter()).normalized();
        return t;
    }
    if (auto* box = dynamic_cast<const BoxCollider*>(c)) {
        Vector3 lo = box->WorldMin(), hi = box->WorldMax();
        // tmin is the latest entry into the three slabs and tmax the earliest exit; the ray misses
        // once they cross. Starting tmin at 0 rejects boxes behind the origin, whose exit is
        // negative.
        float tmin = 0, tmax = Mathf::Infinity;
        int axisHit = -1;
        float sign = 0;
        for (int i = 0; i < 3; ++i) {
            float o = ray.origin[i], d = ray.direction[i];
            // A ray parallel to this slab never crosses its planes, so it must start between them;
            // this also avoids dividing by zero.
            if (std::fabs(d) < 1e-12f) {
                if (o < lo[i] || o > hi[i]) return -1;
                continue;
            }
            float t1 = (lo[i] - o) / d, t2 = (hi[i] - o) / d;
            // Moving up the axis, the ray enters by the low face, whose normal is -1; a swap means
            // it enters by the high face. From x = -3 along +x into a box from -1 to 1, t1 is 2
            // and the normal is (-1, 0, 0).
            float s1 = -1;
            if (t1 > t2) {
                std::swap(t1, t2);
                s1 = 1;
            }
            if (t1 > tmin) {
                tmin = t1;
                axisHit = i;
                sign = s1;
            }
            tmax = std::min(tmax, t2);
            if (tmin > tmax) return -1;
        }
        normal = Vector3::zero();
        if (axisHit >= 0) normal[axisHit] = sign;
        else normal = -ray.direction;  // starts inside
        return tmin;
    }
    return -1;
}

void Notify(Collider* self, Collider* other, const ContactPoint& contact) {
    GameObject* go = self->gameObjectPtr();
    if (!go) return;
    Collision collision;
    collision.collider = Ref<Collider>(other);
    collision.gameObject = other->gameObject();
    collision.contacts.push_back(contact);
    for (auto& component : go->GetComponents<Component>()) {
        auto* receiver = dynamic_cast<ICollisionReceiver*>(component.Get());
        auto* behaviour = dynamic_cast<Behaviour*>(component.Get());
        // Receivers that are not a Behaviour have no active state to check and are called
        // regardless.
        if (!receiver || (behaviour && !behaviour->isActiveAndEnabled())) continue;
        // Caught for each receiver, so one that throws does not keep the others from hearing the
        // contact.
        try {
            receiver->OnCollisionEnter(collision);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}
} // namespace

ContactPoint Collision::GetContact(int index) const {
    if (index < 0 || index >= contactCount()) throw System::ArgumentOutOfRangeException("index");
    return contacts[static_cast<std::size_t>(index)];
}

Ref<Transform> RaycastHit::transform() const { return collider ? collider->transform() : Ref<Transform>(); }

Collider::Collider() { Colliders().push_back(this); }
// A copy does not run the default constructor, so it must register itself or rays and steps would
// miss it.
Collider::Collider(const Collider& other) : Component(other), enabled(other.enabled), isTrigger(other.isTrigger) {
    Colliders().push_back(this);
}
Collider::~Collider() { std::erase(Colliders(), this); }

std::vector<Collider*> Collider::AllLive() {
    std::vector<Collider*> live;
    for (auto* c : Colliders())
        if (Usable(c)) live.push_back(c);
    return live;
}

Vector3 SphereCollider::WorldCenter() const { return transform()->TransformPoint(center); }
// The largest axis scale keeps the shape a sphere: radius 0.5 under scale (1, 3, 2) becomes 1.5.
float SphereCollider::WorldRadius() const { return radius * MaxAbs(transform()->lossyScale()); }

Vector3 BoxCollider::WorldMin() const {
    auto t = transform();
    Vector3 half = Vector3::Scale(size, t->lossyScale()) * 0.5f;
    // A negative scale would otherwise put the minimum above the maximum, which ClampToBox and the
    // slab test cannot work with. WorldMax must mirror any change made here.
    Vector3 half2(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
    return t->position() + Vector3::Scale(center, t->lossyScale()) - half2;
}
Vector3 BoxCollider::WorldMax() const {
    auto t = transform();
    Vector3 half = Vector3::Scale(size, t->lossyScale()) * 0.5f;
    Vector3 half2(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
    return t->position() + Vector3::Scale(center, t->lossyScale()) + half2;
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
    bool found = false;
    float best = maxDistance;
    for (Collider* c : Collider::AllLive()) {
        // Bit n of the mask admits layer n: a mask of 5 admits layers 0 and 2, and -1 admits all.
        if (c->isTrigger || ((layerMask >> c->gameObjectPtr()->layer()) & 1) == 0) continue;
        Vector3 normal;
        float t = Intersect(ray, c, normal);
        // best shrinks with each hit, so the nearest wins; at equal distance the later collider in
        // the list replaces the earlier. hit stays untouched when nothing is found.
        if (t < 0 || t > best) continue;
        best = t;
        found = true;
        hit.point = ray.GetPoint(t);
        hit.normal = normal;
        hit.distance = t;
        hit.collider = Ref<Collider>(c);
    }
    return found;
}

void Physics::Simulate() {
    auto live = Collider::AllLive();
    std::set<std::pair<int, int>> now;
    std::vector<std::pair<Collider*, Collider*>> entered;
    std::vector<ContactPoint> contacts;
    for (std::size_t i = 0; i < live.size(); ++i) {
        for (std::size_t j = i + 1; j < live.size(); ++j) {
            Collider *a = live[i], *b = live[j];
            if (a->isTrigger || b->isTrigger || a->gameObjectPtr() == b->gameObjectPtr()) continue;
            ContactPoint contact;
            if (!Overlap(a, b, contact)) continue;
            int ia = a->GetInstanceID(), ib = b->GetInstanceID();
            // The smaller id goes first, so a pair has the same key whichever order the list
            // gives: 7 and 3 become (3, 7).
            std::pair<int, int> key = ia < ib ? std::pair{ia, ib} : std::pair{ib, ia};
            // Pairs that still touch are recorded as well, or they would be reported as new at the
            // next step.
            now.insert(key);
            if (!Touching().count(key)) {
                entered.emplace_back(a, b);
                contacts.push_back(contact);
            }
        }
    }
    // Pairs that parted, or had a collider disabled, drop out here and are reported again when
    // they next overlap.
    Touching() = std::move(now);
    // Callbacks after the sweep: they may move, disable or destroy colliders.
    for (std::size_t k = 0; k < entered.size(); ++k) {
        auto [a, b] = entered[k];
        Ref<Collider> ra(a), rb(b);
        ContactPoint forA = contacts[k];
        forA.thisCollider = a;
        forA.otherCollider = b;
        if (ra && rb) Notify(a, b, forA);
        // The same point seen from b: the normal must point at the collider being told, so it is
        // reversed.
        ContactPoint forB = forA;
        forB.normal = -forA.normal;
        forB.thisCollider = b;
        forB.otherCollider = a;
        if (ra && rb) Notify(b, a, forB);
    }
}

// Forgets the pairs but not the colliders, so those still overlapping count as new at the next
// step.
void Physics::ResetForTests() { Touching().clear(); }

} // namespace Engine
