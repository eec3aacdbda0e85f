#pragma once
// Components: the parts a GameObject is made of. Behaviour adds the enabled switch;
// MonoBehaviour is the base of script components, with the engine's callbacks:
//   Awake       once, when the component first finds its GameObject active in the hierarchy
//   OnEnable    each time it becomes enabled and active (right after Awake the first time)
//   Start       once, before its first Update, at the next frame's start phase
//   FixedUpdate each physics step; Update each frame; LateUpdate after every Update
//   OnDisable   each time it stops being enabled and active (also before OnDestroy)
//   OnDestroy   when destroyed, if Awake ran
// An exception from a callback is logged and the loop goes on.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Object.h"

namespace Engine {

class GameObject;
class Transform;
class Player;

// Original-to-clone map of one Instantiate, for components to point their references into
// the clone.
class CloneMap {
public:
    // The clone of `ref`'s object when it was part of the cloned hierarchy; else `ref` itself.
    template <class T>
    Ref<T> Remap(const Ref<T>& ref) const {
        const Object* original = ref.ObjectPtr();
        if (!original) return ref;
        auto it = _map.find(original);
        if (it == _map.end()) return ref;
        if (auto* view = dynamic_cast<T*>(it->second)) return Ref<T>(it->second, view);
        return ref;
    }
    // Remaps every given field in place.
    template <class... R>
    void RemapAll(R&... refs) const {
        ((refs = Remap(refs)), ...);
    }
    Object* Find(const Object* original) const {
        auto it = _map.find(original);
        return it == _map.end() ? nullptr : it->second;
    }
    void Add(const Object* original, Object* clone) { _map[original] = clone; }

private:
    std::unordered_map<const Object*, Object*> _map;
};

class Component : public Object {
public:
    // The owner. Null for a component that was never added (or whose GameObject is gone).
    Ref<GameObject> gameObject() const;
    Ref<Transform> transform() const;
    // Raw access for hot paths; valid while the component is alive.
    GameObject* gameObjectPtr() const noexcept { return _gameObject; }

    // A component's name is its GameObject's.
    std::string name() const override;
    void SetName(std::string value) override;
    std::string tag() const;
    bool CompareTag(std::string_view tag) const;

    template <class T>
    Ref<T> GetComponent() const;
    template <class T>
    bool TryGetComponent(Ref<T>& component) const;
    template <class T>
    std::vector<Ref<T>> GetComponents() const;
    template <class T>
    Ref<T> GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    Ref<T> GetComponentInParent(bool includeInactive = false) const;
    template <class T>
    std::vector<Ref<T>> GetComponentsInParent(bool includeInactive = false) const;

protected:
    Component() = default;
    // A copy belongs to no GameObject until the engine adds it.
    Component(const Component& other) : Object(other) {}

    // Instantiate's copy of this component. The default is the copy constructor of the type
    // the component was added as (AddComponent<T>); override for types that cannot be copied.
    virtual std::unique_ptr<Component> Clone() const;
    // After the whole hierarchy is cloned: point references to objects inside the original
    // at their clones (map.RemapAll(_target, _other)).
    virtual void RemapReferences(const CloneMap& map) { (void)map; }

private:
    friend class GameObject;
    friend struct EngineAccess;
    using Copier = std::unique_ptr<Component> (*)(const Component&);

    GameObject* _gameObject = nullptr;
    Copier _copier = nullptr;
};

class Behaviour : public Component {
public:
    bool enabled() const noexcept { return _enabled; }
    void SetEnabled(bool value);
    // Enabled and its GameObject active in the hierarchy.
    bool isActiveAndEnabled() const;

protected:
    Behaviour() = default;
    Behaviour(const Behaviour& other) : Component(other), _enabled(other._enabled) {}

private:
    friend struct EngineAccess;
    virtual void EnabledChanged() {}
    bool _enabled = true;
};

class MonoBehaviour;

namespace Detail {
// Which per-frame callbacks a script type overrides, so the frame skips the others.
struct ScriptCallbacks;
} // namespace Detail

class MonoBehaviour : public Behaviour {
public:
    // Sent to every live script component whose GameObject is active in the hierarchy (the
    // application's focus, pause and quit notices).
    static void BroadcastApplicationFocus(bool hasFocus);
    static void BroadcastApplicationPause(bool pauseStatus);
    static void BroadcastApplicationQuit();

    // Engine routines (engine/Coroutine.h). An inactive object starts none: the error is
    // logged and the handle is empty. Stopping a routine of another component does nothing.
    Coroutine StartCoroutine(IEnumerator routine);
    void StopCoroutine(const Coroutine& routine);
    void StopAllCoroutines();

protected:
    MonoBehaviour() = default;
    // A copy starts its own life: no callback has run for it.
    MonoBehaviour(const MonoBehaviour& other) : Behaviour(other), _callbacks(other._callbacks) {}

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool hasFocus) { (void)hasFocus; }
    virtual void OnApplicationPause(bool pauseStatus) { (void)pauseStatus; }
    virtual void OnApplicationQuit() {}
    // This transform or one of its parents got a new parent.
    virtual void OnTransformParentChanged() {}
    // A direct child joined or left this transform.
    virtual void OnTransformChildrenChanged() {}

private:
    friend struct EngineAccess;
    friend struct Detail::ScriptCallbacks;
    void EnabledChanged() override;

    bool _awoken = false;
    bool _startQueued = false;
    // Per-frame callbacks, one bit each (Detail::ScriptCallbacks): those the type may
    // override, and the frame lists this script is in now.
    std::uint8_t _callbacks = 0xFF;
    std::uint8_t _listed = 0;
    std::uint64_t _serial = 0;  // registration order, the order of every frame pass
    std::size_t _loopIndex = static_cast<std::size_t>(-1);
};

namespace Detail {
struct ScriptCallbacks {
    enum : std::uint8_t { FixedUpdate = 1, Update = 2, LateUpdate = 4 };

    // A callback counts as overridden unless `&T::name` is plainly MonoBehaviour's own; a
    // type whose override cannot be seen from here keeps it.
    template <class T>
    static constexpr std::uint8_t Of() {
        std::uint8_t mask = 0;
        if constexpr (!requires { requires std::is_same_v<decltype(&T::FixedUpdate), void (MonoBehaviour::*)()>; })
            mask |= FixedUpdate;
        if constexpr (!requires { requires std::is_same_v<decltype(&T::Update), void (MonoBehaviour::*)()>; })
            mask |= Update;
        if constexpr (!requires { requires std::is_same_v<decltype(&T::LateUpdate), void (MonoBehaviour::*)()>; })
            mask |= LateUpdate;
        return mask;
    }
    static void Set(MonoBehaviour& script, std::uint8_t mask) noexcept { script._callbacks = mask; }
};
} // namespace Detail

} // namespace Engine

#include "engine/GameObject.h"
