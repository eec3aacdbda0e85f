#pragma once
// A pool of clones of one template scene object. It hands out the TCompObject component of
// a clone, switched on; takes it back switched off, at the template's scale, under its root
// object "Object Pool For [name]" and far away at local (5000, 5000, 0); and destroys clones
// beyond its limit at once. Parked clones are reused last in first out.
//
// Taken clones are the caller's: the pool does not track them. A taken clone left under the
// root is moved to the top of the scene (keeping its world place) before the pool destroys
// that root, so Clear and Dispose end only parked clones.
//
// Like any object of the game code, the pool does not destroy its scene objects when it goes
// away: Dispose does.

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "collections/ObjectPool/ObjectPoolBase.h"
#include "core/Log/CommonLog.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "extensions/EngineExtension.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace ModuleRuntime::ObjectPool {

template <class TCompObject>
class EngineObjectPool : public ObjectPoolBase<TCompObject> {
    static_assert(std::is_base_of_v<Engine::Component, TCompObject>, "the pool hands out a component of each clone");

public:
    using Element = typename ObjectPoolBase<TCompObject>::Element;

    // A null or destroyed template raises ArgumentNullException; a negative maxSize,
    // ArgumentOutOfRangeException. A maxSize of 0 keeps one parked clone.
    EngineObjectPool(const Engine::Ref<Engine::GameObject>& prefab, std::string poolName, int maxSize = 20)
        : ObjectPoolBase<TCompObject>(prefab) {
        if (!prefab) throw System::ArgumentNullException("prefab", "Passing a null prefab to " + poolName + " pool.");
        originScale = prefab->transform()->localScale();
        _poolName = std::move(poolName);
        // Checked before the root exists, so a failed construction leaves nothing in the scene.
        m_List = System::Collections::Generic::List<Element>(maxSize);
        this->SetPoolRoot(NewRoot());
        m_MaxSize = std::max(maxSize, 1);
    }
    EngineObjectPool(const EngineObjectPool&) = delete;
    EngineObjectPool& operator=(const EngineObjectPool&) = delete;

    // The most recently parked component, or a new clone's. A parked clone found destroyed
    // (with the root, at a scene change) is logged, and the pool starts over with a new root.
    Element Get() override {
        if (m_List.Count() > 0) {
            const int last = m_List.Count() - 1;
            Element element = m_List[last];
            m_List.RemoveAt(last);
            if (element) {
                OnGet(element);
                return element;
            }
            Log::CommonLog::Error("pool " + _poolName + " cached obj is null, trying to instantiate");
            Dispose();
            this->SetPoolRoot(NewRoot());
        }
        Element created = OnCreate();
        OnGet(created);
        return created;
    }

    // The scoped form of the interface is not offered by this pool.
    Engine::Pool::PooledObject<Element> Get(Element& v) override {
        (void)v;
        throw System::NotImplementedException();
    }

    // A second release of a parked component is ignored; with the pool full, the released
    // clone is destroyed at once. Components that did not come from this pool are taken too.
    void Release(const Element& element) override {
        if (!element)
            throw System::ArgumentNullException("element", "Trying to release a null element to " + _poolName + " pool.");
        if (!element->gameObject())
            throw System::ArgumentNullException("element",
                                                "Trying to release a destroyed element to " + _poolName + " pool.");
        if (m_List.Contains(element)) return;
        OnRelease(element);
        if (CountInactive() >= m_MaxSize)
            OnDestroy(element);
        else
            m_List.Add(element);
    }

    // Destroys every parked clone now and asks for the root's destruction at the end of the
    // frame. The root is forgotten: clones made or parked after this get a new one.
    void Clear() override {
        for (int i = 0; i < m_List.Count(); ++i) OnDestroy(m_List[i]);
        if (const Engine::Ref<Engine::GameObject> root = this->PoolRoot()) {
            MoveTakenClonesOut(root);
            Extensions::EngineExtension::DestroySelf(root);
        }
        m_List.Clear();
        this->SetPoolRoot(nullptr);
    }

    int CountInactive() const override { return m_List.Count(); }

    void Dispose() {
        Clear();
        if (const Engine::Ref<Engine::GameObject> root = this->PoolRoot()) {
            MoveTakenClonesOut(root);
            Extensions::EngineExtension::DestroySelf(root);
        }
    }

protected:
    // A clone under the root (keeping its local values), switched off.
    Element OnCreate() override {
        if (!this->Prefab()) throw System::InvalidOperationException("pool obj " + _poolName + " failed to instantiate");
        Engine::Ref<Engine::GameObject> clone = Engine::Object::Instantiate(this->Prefab());
        if (!clone || !clone->transform())
            throw System::InvalidOperationException("pool obj " + _poolName + " failed to instantiate");
        if (!this->PoolRoot()) this->SetPoolRoot(NewRoot());
        clone->transform()->SetParent(this->PoolRoot()->transform(), false);
        clone->SetActive(false);
        Element component = clone->template GetComponent<TCompObject>();
        if (!component)
            throw System::InvalidOperationException(System::String::Format(
                "pool obj {0} failed to get {1} component", _poolName, System::TypeOf<TCompObject>().FullName()));
        return component;
    }

    void OnGet(const Element& instance) override { instance->gameObject()->SetActive(true); }

    void OnRelease(const Element& instance) override {
        Engine::Ref<Engine::Transform> transform = instance->transform();
        transform->SetLocalScale(originScale);
        instance->gameObject()->SetActive(false);
        if (!this->PoolRoot() && this->PoolRoot().Identity() == nullptr) this->SetPoolRoot(NewRoot());  // after Clear
        if (const Engine::Ref<Engine::GameObject> root = this->PoolRoot())
            transform->SetParent(root->transform(), false);
        else
            transform->SetParent(nullptr, true);  // the root died with its scene
        transform->SetLocalPosition(Engine::Vector3(5000.0f, 5000.0f, 0.0f));
    }

    // Destroys the clone now, not at the end of the frame.
    void OnDestroy(const Element& instance) override {
        if (!instance) return;
        if (Engine::Ref<Engine::GameObject> gameObject = instance->gameObject())
            Engine::Object::DestroyImmediate(gameObject);
    }

private:
    Engine::Ref<Engine::GameObject> NewRoot() const {
        return Engine::GameObject::Create("Object Pool For [" + _poolName + "]");
    }

    // Taken clones still under a root that is about to go: to the top of the scene.
    static void MoveTakenClonesOut(const Engine::Ref<Engine::GameObject>& root) {
        Engine::Ref<Engine::Transform> transform = root->transform();
        std::vector<Engine::Ref<Engine::Transform>> children;
        children.reserve(static_cast<std::size_t>(transform->childCount()));
        for (int i = 0; i < transform->childCount(); ++i) children.push_back(transform->GetChild(i));
        for (const auto& child : children)
            if (child) child->SetParent(nullptr, true);
    }

    System::Collections::Generic::List<Element> m_List;
    int m_MaxSize = 1;
    std::string _poolName;
    Engine::Vector3 originScale;
};

} // namespace ModuleRuntime::ObjectPool
