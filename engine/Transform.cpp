/*
 * Stores each transform's position, rotation and scale relative to its parent and works out world
 * values by walking up the parents on each call, so there is no cached world value to refresh
 * after a change. Sibling order lives in the parent's _children, or in the scene's roots for a
 * transform without a parent. SetParent makes its checks before it changes anything, then relinks,
 * restores the world values if asked, and runs script callbacks last, when the hierarchy is
 * consistent again.
 */
#include "engine/Transform.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/SceneGraph.h"

namespace Engine {

// The parent and children are left out: two transforms must not claim the same children, so a copy
// has to be linked separately.
Transform::Transform(const Transform& other)
    : Component(other),
      _localPosition(other._localPosition),
      _localRotation(other._localRotation),
      _localScale(other._localScale) {}

Ref<Transform> Transform::parent() const { return Ref<Transform>(_parent); }

Ref<Transform> Transform::root() const {
    const Transform* t = this;
    while (t->_parent) t = t->_parent;
    return Ref<Transform>(const_cast<Transform*>(t));
}

void Transform::SetParent(const Ref<Transform>& parentRef, bool worldPositionStays) {
    Transform* newParent = parentRef.Get();
    GameObject* go = gameObjectPtr();
    if (!go) throw System::InvalidOperationException("The transform belongs to no GameObject.");
    // Setting the same parent again keeps the sibling index and calls no scripts.
    if (newParent == _parent) return;
    // Walks up from the new parent; meeting this transform means the link would close a loop, and
    // walks such as root() would never end. Starting at the new parent itself also catches
    // self-parenting.
    for (const Transform* t = newParent; t; t = t->_parent)
        if (t == this)
            throw System::InvalidOperationException(
                "Cannot make a transform a child of itself or of one of its descendants.");
    if (go->_destroying || (newParent && newParent->gameObjectPtr()->_destroying)) {
        Debug::LogError("Cannot change the hierarchy of a GameObject that is being destroyed.");
        return;
    }

    Vector3 worldPosition, worldScale;
    Quaternion worldRotation;
    // Must be read before Unlink, since world values are worked out through the old parent.
    if (worldPositionStays) {
        worldPosition = position();
        worldRotation = rotation();
        worldScale = lossyScale();
    }
    Transform* oldParent = _parent;
    EngineAccess::Unlink(go);
    // A child takes over its new parent's scene, while an object that becomes a root stays in the
    // scene it was in.
    int scene = go->_sceneHandle;
    if (newParent) {
        EngineAccess::LinkChild(*newParent, *this);
        scene = newParent->gameObjectPtr()->_sceneHandle;
    } else {
        EngineAccess::AddRoot(go, scene);
    }
    if (scene != go->_sceneHandle) EngineAccess::SetSceneRecursive(go, scene);
    if (worldPositionStays) {
        // Linked to the new parent by now, so the setters convert against it: world x 5 under an
        // unrotated, unscaled parent at x 2 becomes local x 3.
        SetPosition(worldPosition);
        SetRotation(worldRotation);
        Vector3 parentScale = newParent ? newParent->lossyScale() : Vector3::one();
        // A world scale of 6 under a parent scale of 2 gives a local 3. On an axis where the
        // parent's scale is 0 no quotient exists, and the world value is stored as the local one.
        auto divide = [](float a, float b) { return b != 0.0f ? a / b : a; };
        _localScale = {divide(worldScale.x, parentScale.x), divide(worldScale.y, parentScale.y),
                       divide(worldScale.z, parentScale.z)};
    }
    // Comes before the callbacks because ForEachScript skips objects that are not active in the
    // hierarchy and must see the new state.
    EngineAccess::RefreshActive(go);
    EngineAccess::NotifyParentChanged(this, oldParent, newParent);
}

Ref<Transform> Transform::GetChild(int index) const { return Ref<Transform>(GetChildPtr(index)); }

Transform* Transform::GetChildPtr(int index) const {
    if (index < 0 || index >= childCount())
        throw System::ArgumentOutOfRangeException("index", "Transform child out of bounds");
    return _children[static_cast<std::size_t>(index)];
}

namespace {
// An item that is not in the list gives 0, the same as the first one.
template <class T>
int IndexIn(const std::vector<T*>& list, const T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

template <class T>
void MoveTo(std::vector<T*>& list, T* item, int index) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return;
    list.erase(it);
    // Clamped after the erase, so the size is the last valid position. Moving A to 2 in A, B, C
    // leaves B, C and then inserts at 2, giving B, C, A.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, item);
}
} // namespace

int Transform::GetSiblingIndex() const {
    if (_parent) return IndexIn(_parent->_children, this);
    const GameObject* go = gameObjectPtr();
    if (!go) return 0;
    if (SceneData* scene = EngineAccess::FindScene(go->_sceneHandle)) return IndexIn<GameObject>(scene->roots, go);
    return 0;
}

namespace {
// Scripts of one object, by index with a re-read bound: a callback may add or remove some.
template <class F>
void ForEachScript(GameObject* go, F&& call) {
    if (!go || !go->activeInHierarchy()) return;
    // Checked before each script, so the loop stops once a callback has destroyed the object.
    Ref<GameObject> alive(go);
    for (std::size_t i = 0; alive && i < go->componentCount(); ++i)
        if (auto* script = dynamic_cast<MonoBehaviour*>(go->GetComponentAtIndex(i))) call(script);
}

// Visits the transform before its children and reads the child count again each round, since a
// callback may change the hierarchy under it.
void NotifySubtree(Transform* t) {
    Ref<Transform> alive(t);
    ForEachScript(t->gameObjectPtr(), [](MonoBehaviour* b) { EngineAccess::CallParentChanged(b); });
    for (int i = 0; alive && i < t->childCount(); ++i) NotifySubtree(t->GetChildPtr(i));
}
} // namespace

void EngineAccess::NotifyParentChanged(Transform* moved, Transform* oldParent, Transform* newParent) {
    // Taken before any callback runs, because a script may destroy either parent; the raw pointers
    // are used only after the matching reference tests true. A null parent, meaning the scene's
    // root level, is skipped by the same tests.
    Ref<Transform> oldRef(oldParent), newRef(newParent);
    NotifySubtree(moved);
    if (oldRef) ForEachScript(oldParent->gameObjectPtr(), [](MonoBehaviour* b) { CallChildrenChanged(b); });
    if (newRef) ForEachScript(newParent->gameObjectPtr(), [](MonoBehaviour* b) { CallChildrenChanged(b); });
}

void Transform::SetSiblingIndex(int index) {
    if (_parent) {
        MoveTo(_parent->_children, this, index);
        return;
    }
    GameObject* go = gameObjectPtr();
    if (!go) return;
    if (SceneData* scene = EngineAccess::FindScene(go->_sceneHandle)) MoveTo(scene->roots, go, index);
}

// MoveTo clamps this index to the end of the list.
void Transform::SetAsLastSibling() { SetSiblingIndex(std::numeric_limits<int>::max()); }

void Transform::DetachChildren() {
    // Loops over a copy because SetParent changes _children while the loop runs.
    std::vector<Transform*> children = _children;
    for (Transform* child : children) child->SetParent(nullptr, true);
}

bool Transform::IsChildOf(const Ref<Transform>& parentRef) const {
    const Transform* p = parentRef.Get();
    if (!p) return false;
    // The walk starts at this transform, so it counts as a child of itself.
    for (const Transform* t = this; t; t = t->_parent)
        if (t == p) return true;
    return false;
}

Ref<Transform> Transform::Find(std::string_view name) const { return Ref<Transform>(EngineAccess::FindPath(this, name)); }

Matrix4x4 Transform::LocalMatrix() const { return Matrix4x4::TRS(localPosition(), _localRotation, _localScale); }

Matrix4x4 Transform::localToWorldMatrix() const {
    return _parent ? _parent->localToWorldMatrix() * LocalMatrix() : LocalMatrix();
}

Matrix4x4 Transform::worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

Vector3 Transform::position() const {
    return _parent ? _parent->localToWorldMatrix().MultiplyPoint3x4(localPosition()) : localPosition();
}

void Transform::SetPosition(Vector3 value) {
    SetLocalPosition(_parent ? _parent->worldToLocalMatrix().MultiplyPoint3x4(value) : value);
}

Quaternion Transform::rotation() const { return _parent ? _parent->rotation() * _localRotation : _localRotation; }

void Transform::SetRotation(Quaternion value) {
    // World rotation is parent * local, so local is inverse(parent) * world; the order matters
    // because quaternion products do not commute.
    _localRotation = _parent ? Quaternion::Inverse(_parent->rotation()) * value : value;
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion r) {
    SetPosition(p);
    SetRotation(r);
}

Vector3 Transform::lossyScale() const {
    // Multiplied per axis, so 2 over 3 gives 6. Rotations are ignored, which makes the result
    // inexact when a rotated child sits under an unevenly scaled parent.
    return _parent ? Vector3::Scale(_parent->lossyScale(), _localScale) : _localScale;
}

Vector3 Transform::TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
Vector3 Transform::InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
// Directions are only rotated, so they keep their length, unlike points and vectors, which go
// through the matrix.
Vector3 Transform::TransformDirection(Vector3 d) const { return rotation() * d; }
Vector3 Transform::InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
Vector3 Transform::TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }
Vector3 Transform::InverseTransformVector(Vector3 v) const { return worldToLocalMatrix().MultiplyVector(v); }
// The offset follows the object's own axes but not its scale: an object scaled by 2 still moves 1
// world unit for (1, 0, 0).
void Transform::Translate(Vector3 translation) { SetPosition(position() + TransformDirection(translation)); }

} // namespace Engine
