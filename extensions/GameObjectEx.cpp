/*
 * Edits transforms and components in place and keeps no state between calls. Look-ups by runtime
 * type are handed on, while visibility works through local scale and leaves the active flag alone.
 * Only the path builder checks its object for null; the others need one.
 */
#include "extensions/GameObjectEx.h"

#include "engine/CollectionPool.h"

#include <vector>

#include "engine/Math.h"
#include "extensions/EngineExtension.h"

namespace ModuleRuntime::Extensions::GameObjectEx {

using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector2;
using Engine::Vector3;

void TransformChildrenTo(const Ref<Transform>& trans, const Ref<Transform>& targetTrans) {
    const Transform& source = *trans;
    // A snapshot first: re-parenting changes the child list being read.
    auto children = Engine::Pool::ListPool<Ref<Transform>>::Get();
    // With children A, B, C, moving A inside this loop would shift B to index 0 while the index
    // went on to 1, skipping B.
    for (int i = 0; i < source.childCount(); ++i) children->Add(source.GetChild(i));
    for (auto& child : *children) child->SetParent(targetTrans, true);
}

void FullyStretchRect(const Ref<Engine::RectTransform>& rectTrans) {
    Engine::RectTransform& rt = *rectTrans;
    rt.SetPivot(Vector2(0.5f, 0.5f));
    rt.SetAnchorMin(Vector2(0.0f, 0.0f));
    rt.SetAnchorMax(Vector2(1.0f, 1.0f));
    rt.SetOffsetMin(Vector2(0.0f, 0.0f));
    rt.SetOffsetMax(Vector2(0.0f, 0.0f));
}

void ResetTransform(const Ref<Transform>& trans, const Ref<Transform>& parent) {
    Transform& t = *trans;
    // The parent is set first so that the local values below are relative to the new one.
    t.SetParent(parent, false);
    t.SetLocalScale(Vector3::one());
    t.SetLocalRotation(Engine::Quaternion::identity());
    t.SetLocalPosition(Vector3::zero());
}

Ref<Engine::Component> GetOrAddComponent(const Ref<GameObject>& obj, const Engine::ComponentType& type) {
    return EngineExtension::GetOrAddComponent(obj, type);
}

bool HasComponent(const Ref<GameObject>& obj, const Engine::ComponentType& type) {
    return type.GetComponent(*obj) != nullptr;
}

namespace {
void SetScale(const Ref<GameObject>& obj, Vector3 scale) { obj->transform()->SetLocalScale(scale); }
} // namespace

void SetVisitable(const Ref<GameObject>& obj, bool isVisitable) {
    // The old scale is not remembered: an object at scale 2, hidden and shown again, comes back at
    // 1.
    SetScale(obj, isVisitable ? Vector3::one() : Vector3::zero());
}

std::string GetFullPathName(const Ref<GameObject>& go) {
    if (go == nullptr) return {};
    // Root first, built from the leaf up without recursion.
    std::vector<const Transform*> chain;
    for (const Transform* t = go->transformPtr(); t != nullptr; t = t->parentPtr()) chain.push_back(t);
    std::string path;
    // A chain of Hand, Arm, Body gives Body\Arm\Hand; the root gets no separator before it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path.push_back('\\');
        path += (*it)->name();
    }
    return path;
}

void TrySetActive(const Ref<GameObject>& obj, bool v) {
    GameObject& go = *obj;
    // The own flag ignores inactive parents, so passing true for an already set flag does nothing
    // even under one.
    if (go.activeSelf() != v) go.SetActive(v);
}

} // namespace ModuleRuntime::Extensions::GameObjectEx
