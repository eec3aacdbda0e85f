/*
 * Walks and edits transform hierarchies, and schedules delayed destruction on the main-thread
 * dispatcher. The GameObject and RectTransform overloads forward to the Transform ones, which do
 * the work. Both tree walks avoid recursion: FindDeep keeps its own stack, and SetLayerRecursively
 * fills one static list that is shared between calls and emptied on exit. The per-axis setters and
 * adders are generated by a macro around a single read-change-write template.
 */
#include "extensions/EngineExtension.h"

#include <cmath>

#include "core/MultiThreads/EngineMainThread.h"
#include "engine/Coroutine.h"

namespace ModuleRuntime::Extensions::EngineExtension {

using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector3;

Ref<Transform> FindDeep(const Ref<Transform>& parent, std::string_view name) {
    // Pre-order with an explicit stack: a deep hierarchy must not run out of call stack.
    std::vector<Transform*> pending{parent.operator->()};
    while (!pending.empty()) {
        Transform* t = pending.back();
        pending.pop_back();
        if (t->name() == name) return Ref<Transform>(t);
        // Children are pushed last to first so that the first is popped next. For children A and
        // B, A and its whole subtree are searched before B.
        for (int i = t->childCount() - 1; i >= 0; --i) pending.push_back(t->GetChildPtr(i));
    }
    return {};
}

void DestroyAllChildren(const Ref<GameObject>& obj) { DestroyAllChildren(obj->transform()); }

void DestroyAllChildren(const Ref<Transform>& transform) {
    // Deferred destroys leave the children in place until the end of the frame, so the count
    // holds during the loop.
    for (int i = 0; i < transform->childCount(); ++i)
        Engine::Object::Destroy(Ref<Engine::Object>(transform->GetChild(i)->gameObject()));
}

void DestroyAllChildren(const Ref<Engine::RectTransform>& rectTransform) {
    DestroyAllChildren(Ref<Transform>(rectTransform));
}

void DestroyAllChildrenImmediate(const Ref<Engine::RectTransform>& rectTransform) {
    DestroyAllChildrenImmediate(Ref<Transform>(rectTransform));
}

void DestroyAllChildrenImmediate(const Ref<Transform>& transform) {
    // An immediate destroy shortens the child list, so index 0 is then the next child and the loop
    // ends. With a deferred destroy the count would hold and the loop would not finish.
    while (transform->childCount() > 0)
        Engine::Object::DestroyImmediate(Ref<Engine::Object>(transform->GetChild(0)->gameObject()));
}

Ref<Engine::Component> GetOrAddComponent(const Ref<GameObject>& gameObject, const Engine::ComponentType& type) {
    GameObject& go = *gameObject;
    // The lookup comes first, so a repeated call returns the component already there and adds no
    // second one.
    auto found = type.GetComponent(go);
    if (found == nullptr) return type.AddComponent(go);
    return found;
}

namespace {
// The handle is taken by value: the routine outlives the call that started it and needs its own
// copy.
Engine::IEnumerator DestroyAfter(Ref<GameObject> obj, float delay) {
    co_yield Engine::WaitForSeconds(delay);
    // DestroySelf ignores a null or destroyed handle, which covers an object that went away during
    // the wait.
    DestroySelf(obj);
}
} // namespace

void DestroySelfWithDelay(const Ref<GameObject>& obj, float delay, bool deActiveNow) {
    // The object is dereferenced only here, so a null one raises when deActiveNow is true;
    // otherwise it reaches DestroySelf, which does nothing.
    if (deActiveNow) obj->SetActive(false);
    MultiThreads::EngineMainThread::ExecuteCoroutine(DestroyAfter(obj, delay));
}

namespace {
// Empty between calls: it holds its references only while a call runs.
std::vector<Ref<Transform>>& CachedTransforms() {
    // Static so that the capacity grown by one call serves the next.
    static std::vector<Ref<Transform>> s_CachedTransforms;
    return s_CachedTransforms;
}
} // namespace

void SetLayerRecursively(const Ref<GameObject>& gameObject, int layer) {
    auto& cached = CachedTransforms();
    // Clears the list on every way out, an exception from SetLayer included, so no references
    // linger in the static.
    struct Empty {
        std::vector<Ref<Transform>>& list;
        ~Empty() { list.clear(); }
    } emptyOnExit{cached};
    cached.clear();
    // The object and all its descendants, inactive included, gathered into the reused list.
    cached.push_back(gameObject->transform());
    // The list is both queue and result, and grows while it is read. Indexing and rereading size()
    // stay valid when push_back reallocates, where iterators would not. A root with children A and
    // B, and C under A, gives root, A, B, C.
    for (std::size_t i = 0; i < cached.size(); ++i) {
        // Points at the transform itself, not at the list slot, so growth of the list leaves it
        // usable.
        const Transform* t = cached[i].Get();
        for (int c = 0; c < t->childCount(); ++c) cached.push_back(Ref<Transform>(t->GetChildPtr(c)));
    }
    for (auto& t : cached) t->gameObjectPtr()->SetLayer(layer);
}

namespace {
// The member pointers choose which vector is read and written, and axis 0, 1 or 2 picks x, y or z.
// Adding 5 on axis 1 to (1, 2, 3) writes back (1, 7, 3).
template <class Get, class Set>
void Change(const Ref<Transform>& transform, int axis, float value, bool add, Get get, Set set) {
    Transform& t = *transform;
    Vector3 v = (t.*get)();
    if (add) v[axis] += value;
    else v[axis] = value;
    (t.*set)(v);
}
} // namespace

// Makes one Set and one Add function. Getter and Setter must name the same vector, or one vector
// would be overwritten with another's values.
#define MR_AXIS_HELPERS(Name, Axis, Getter, Setter)                                                             \
    void Set##Name(const Ref<Transform>& transform, float newValue) {                                           \
        Change(transform, Axis, newValue, false, &Transform::Getter, &Transform::Setter);                        \
    }                                                                                                           \
    void Add##Name(const Ref<Transform>& transform, float deltaValue) {                                         \
        Change(transform, Axis, deltaValue, true, &Transform::Getter, &Transform::Setter);                       \
    }
MR_AXIS_HELPERS(PositionX, 0, position, SetPosition)
MR_AXIS_HELPERS(PositionY, 1, position, SetPosition)
MR_AXIS_HELPERS(PositionZ, 2, position, SetPosition)
MR_AXIS_HELPERS(LocalPositionX, 0, localPosition, SetLocalPosition)
MR_AXIS_HELPERS(LocalPositionY, 1, localPosition, SetLocalPosition)
MR_AXIS_HELPERS(LocalPositionZ, 2, localPosition, SetLocalPosition)
MR_AXIS_HELPERS(LocalScaleX, 0, localScale, SetLocalScale)
MR_AXIS_HELPERS(LocalScaleY, 1, localScale, SetLocalScale)
MR_AXIS_HELPERS(LocalScaleZ, 2, localScale, SetLocalScale)
#undef MR_AXIS_HELPERS

void LookAt2D(const Ref<Transform>& transform, Engine::Vector2 lookAtPoint2D) {
    // Height is left out of the direction, so the transform turns without tilting. From (1, 5, 2)
    // to the point (4, 6) the flat vector is (3, 0, 4), of length 5.
    Transform& t = *transform;
    Vector3 position = t.position();
    Vector3 flat(lookAtPoint2D.x - position.x, 0.0f, lookAtPoint2D.y - position.z);
    // Written as a negated test so that a NaN distance also returns here.
    if (!(flat.magnitude() > 1e-5f)) return;
    t.SetRotation(Engine::Quaternion::LookRotation(flat.normalized(), Vector3::up()));
}

} // namespace ModuleRuntime::Extensions::EngineExtension
