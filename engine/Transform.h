#pragma once
// Place, rotation and scale of a GameObject, and its place in the hierarchy: a parent and
// ordered children. Moving under a parent moves the GameObject into the parent's scene.

#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace Engine {

class Transform : public Component {
public:
    Transform() = default;
    // A copy has the local place of the original and no hierarchy.
    Transform(const Transform& other);

    // Hierarchy.
    Ref<Transform> parent() const;
    Transform* parentPtr() const noexcept { return _parent; }
    // worldPositionStays keeps the world place; false keeps the local values. A parent that
    // is this transform or one of its descendants throws InvalidOperationException and
    // changes nothing.
    void SetParent(const Ref<Transform>& parent, bool worldPositionStays = true);
    Ref<Transform> root() const;
    int childCount() const noexcept { return static_cast<int>(_children.size()); }
    // ArgumentOutOfRangeException outside 0..childCount-1.
    Ref<Transform> GetChild(int index) const;
    Transform* GetChildPtr(int index) const;
    // A root's index is its place among its scene's roots.
    int GetSiblingIndex() const;
    // Clamped to the valid range.
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    void DetachChildren();
    bool IsChildOf(const Ref<Transform>& parent) const;  // true for itself too
    // A direct child by name, or a path of children ("B/C"); inactive ones included.
    Ref<Transform> Find(std::string_view name) const;

    // Local place.
    virtual Vector3 localPosition() const { return _localPosition; }
    virtual void SetLocalPosition(Vector3 value) { _localPosition = value; }
    Quaternion localRotation() const noexcept { return _localRotation; }
    void SetLocalRotation(Quaternion value) { _localRotation = value; }
    Vector3 localEulerAngles() const { return _localRotation.eulerAngles(); }
    void SetLocalEulerAngles(Vector3 value) { _localRotation = Quaternion::Euler(value); }
    Vector3 localScale() const noexcept { return _localScale; }
    void SetLocalScale(Vector3 value) { _localScale = value; }

    // World place.
    Vector3 position() const;
    void SetPosition(Vector3 value);
    Quaternion rotation() const;
    void SetRotation(Quaternion value);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(Vector3 value) { SetRotation(Quaternion::Euler(value)); }
    void SetPositionAndRotation(Vector3 position, Quaternion rotation);
    Vector3 lossyScale() const;
    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const;
    Vector3 TransformPoint(Vector3 position) const;
    Vector3 InverseTransformPoint(Vector3 position) const;
    Vector3 TransformDirection(Vector3 direction) const;
    Vector3 InverseTransformDirection(Vector3 direction) const;
    Vector3 TransformVector(Vector3 vector) const;
    Vector3 InverseTransformVector(Vector3 vector) const;
    void Translate(Vector3 translation);  // along its own axes, as the engine's default

protected:
    Matrix4x4 LocalMatrix() const;

private:
    friend class GameObject;
    friend class Object;
    friend struct EngineAccess;

    Vector3 _localPosition;
    Quaternion _localRotation;
    Vector3 _localScale = Vector3::one();
    Transform* _parent = nullptr;
    std::vector<Transform*> _children;
};

} // namespace Engine
