#pragma once
// A GameObject: a named node of a scene with a Transform and an ordered list of components.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/Scene.h"
#include "runtime/Type.h"

namespace Engine {

class GameObject final : public Object {
public:
    // A new active GameObject at the root of the active scene (or of the scene being built).
    static Ref<GameObject> Create(std::string name = "New Game Object");
    // A template that lives in no scene, as a loaded prefab: it gets no callbacks and Find
    // does not see it; Instantiate it to use it.
    static Ref<GameObject> CreateAsset(std::string name = "New Game Object");

    // The active GameObject with this name in the loaded scenes, or null. A name with '/' is a
    // path from a root ("Root/Child/Leaf"; a leading '/' asks for a root).
    static Ref<GameObject> Find(std::string_view name);

    Ref<Transform> transform() const;
    Transform* transformPtr() const noexcept { return _transform; }
    Ref<GameObject> GetRef() noexcept { return Ref<GameObject>(this); }

    bool activeSelf() const noexcept { return _activeSelf; }
    bool activeInHierarchy() const noexcept { return _activeInHierarchy; }
    void SetActive(bool value);

    int layer() const noexcept { return _layer; }
    // 0..31; anything else throws ArgumentException.
    void SetLayer(int value);
    const std::string& tag() const noexcept { return _tag; }
    void SetTag(std::string value) { _tag = std::move(value); }
    bool CompareTag(std::string_view tag) const noexcept { return _tag == tag; }

    // The scene it belongs to; an invalid scene for a template.
    Scene scene() const;

    // Adds a T and returns it. Awake and OnEnable run now when the GameObject is active.
    // Adding a RectTransform replaces the Transform, keeping place and hierarchy.
    template <class T>
    Ref<T> AddComponent();
    // Adds a component made elsewhere (by run-time type). It is cloned through its Clone().
    Ref<Component> AddComponent(std::unique_ptr<Component> component);
    // Adds a component of a registered type (MR_REGISTER_TYPE) made by its parameterless
    // constructor. Null for a type that is no creatable component (an interface, abstract,
    // without that constructor, not a Component, or a Transform). Such a component is cloned
    // only through its own Clone().
    Ref<Component> AddComponent(const System::Type& type);

    // By type or by interface; null when none. Components marked for destruction are found
    // until the end of the frame, as the engine does.
    template <class T>
    Ref<T> GetComponent() const;
    template <class T>
    bool TryGetComponent(Ref<T>& component) const {
        component = GetComponent<T>();
        return static_cast<bool>(component);
    }
    template <class T>
    std::vector<Ref<T>> GetComponents() const;
    // Itself first, then its descendants depth first; inactive GameObjects only when asked.
    template <class T>
    Ref<T> GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const;
    // Itself first, then its ancestors nearest first; inactive ones only when asked.
    template <class T>
    Ref<T> GetComponentInParent(bool includeInactive = false) const;
    template <class T>
    std::vector<Ref<T>> GetComponentsInParent(bool includeInactive = false) const;

    std::size_t componentCount() const noexcept { return _components.size(); }
    Component* GetComponentAtIndex(std::size_t index) const { return _components.at(index).get(); }

    ~GameObject() override;

    // Internal; use Create.
    struct Key {
    private:
        friend class GameObject;
        friend struct EngineAccess;
        Key() = default;
    };
    GameObject(Key, std::string name);

private:
    friend class Object;
    friend class Transform;
    friend struct EngineAccess;

    // Visits components of this GameObject and its descendants or ancestors; the visitor
    // returns false to stop.
    using Visitor = bool (*)(void* context, Component* component);
    void VisitChildren(bool includeInactive, Visitor visitor, void* context) const;
    void VisitParents(bool includeInactive, Visitor visitor, void* context) const;
    Component* Attach(std::unique_ptr<Component> component, Component::Copier copier);
    Component* ReplaceTransform(std::unique_ptr<Transform> replacement, Component::Copier copier);

    std::vector<std::unique_ptr<Component>> _components;  // [0] is the Transform
    Transform* _transform = nullptr;
    int _sceneHandle = 0;  // 0: a template in no scene
    int _layer = 0;
    std::string _tag = "Untagged";
    bool _activeSelf = true;
    bool _activeInHierarchy = false;
};

namespace Detail {
template <class T>
bool CollectFirst(void* context, Component* c) {
    if (auto* t = dynamic_cast<T*>(c)) {
        *static_cast<Ref<T>*>(context) = Ref<T>(c, t);
        return false;
    }
    return true;
}
template <class T>
bool CollectAll(void* context, Component* c) {
    if (auto* t = dynamic_cast<T*>(c)) static_cast<std::vector<Ref<T>>*>(context)->push_back(Ref<T>(c, t));
    return true;
}
template <class T>
std::unique_ptr<Component> CopyComponent(const Component& c) {
    if constexpr (std::is_copy_constructible_v<T>) {
        return std::unique_ptr<Component>(new T(static_cast<const T&>(c)));
    } else {
        return nullptr;
    }
}
} // namespace Detail

class RectTransform;

template <class T>
Ref<T> GameObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent takes a component type");
    if constexpr (std::is_base_of_v<Transform, T>) {
        static_assert(std::is_default_constructible_v<T>);
        if (auto* existing = dynamic_cast<T*>(_transform)) return Ref<T>(existing);
        return Ref<T>(static_cast<T*>(ReplaceTransform(std::make_unique<T>(), &Detail::CopyComponent<T>)));
    } else {
        auto made = std::make_unique<T>();
        if constexpr (std::is_base_of_v<MonoBehaviour, T>) Detail::ScriptCallbacks::Set(*made, Detail::ScriptCallbacks::Of<T>());
        Component* c = Attach(std::move(made), &Detail::CopyComponent<T>);
        return Ref<T>(static_cast<T*>(c));
    }
}

template <class T>
Ref<T> GameObject::GetComponent() const {
    for (const auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get())) return Ref<T>(c.get(), t);
    return {};
}

template <class T>
std::vector<Ref<T>> GameObject::GetComponents() const {
    std::vector<Ref<T>> result;
    for (const auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get())) result.push_back(Ref<T>(c.get(), t));
    return result;
}

template <class T>
Ref<T> GameObject::GetComponentInChildren(bool includeInactive) const {
    Ref<T> found;
    VisitChildren(includeInactive, &Detail::CollectFirst<T>, &found);
    return found;
}

template <class T>
std::vector<Ref<T>> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<Ref<T>> found;
    VisitChildren(includeInactive, &Detail::CollectAll<T>, &found);
    return found;
}

template <class T>
Ref<T> GameObject::GetComponentInParent(bool includeInactive) const {
    Ref<T> found;
    VisitParents(includeInactive, &Detail::CollectFirst<T>, &found);
    return found;
}

template <class T>
std::vector<Ref<T>> GameObject::GetComponentsInParent(bool includeInactive) const {
    std::vector<Ref<T>> found;
    VisitParents(includeInactive, &Detail::CollectAll<T>, &found);
    return found;
}

// Component's forwards to its GameObject; a component without one finds nothing.
template <class T>
Ref<T> Component::GetComponent() const {
    return _gameObject ? _gameObject->GetComponent<T>() : Ref<T>();
}
template <class T>
bool Component::TryGetComponent(Ref<T>& component) const {
    component = GetComponent<T>();
    return static_cast<bool>(component);
}
template <class T>
std::vector<Ref<T>> Component::GetComponents() const {
    return _gameObject ? _gameObject->GetComponents<T>() : std::vector<Ref<T>>();
}
template <class T>
Ref<T> Component::GetComponentInChildren(bool includeInactive) const {
    return _gameObject ? _gameObject->GetComponentInChildren<T>(includeInactive) : Ref<T>();
}
template <class T>
std::vector<Ref<T>> Component::GetComponentsInChildren(bool includeInactive) const {
    return _gameObject ? _gameObject->GetComponentsInChildren<T>(includeInactive) : std::vector<Ref<T>>();
}
template <class T>
Ref<T> Component::GetComponentInParent(bool includeInactive) const {
    return _gameObject ? _gameObject->GetComponentInParent<T>(includeInactive) : Ref<T>();
}
template <class T>
std::vector<Ref<T>> Component::GetComponentsInParent(bool includeInactive) const {
    return _gameObject ? _gameObject->GetComponentsInParent<T>(includeInactive) : std::vector<Ref<T>>();
}

} // namespace Engine
