#pragma once
// Engine objects and the handles code holds them by. The engine owns every object; a
// Ref<T> reads as null once its object is destroyed, and dereferencing it then throws.
// Memory of a destroyed object is kept until the end of the frame, so a raw pointer taken
// inside a frame callback stays readable for the rest of that frame.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/HideFlags.h"
#include "runtime/Exception.h"
#include "runtime/Object.h"

namespace Engine {

class Object;
class GameObject;
class Component;
class Transform;
struct Vector3;
struct Quaternion;

namespace Detail {
// Shared between an object and its handles; outlives the object.
struct Life {
    const Object* object = nullptr;
    bool alive = true;
};
[[noreturn]] void ThrowDestroyed(const std::type_info& type, bool wasNull);
} // namespace Detail

// Thrown when code goes through a handle whose object is gone (or that never had one).
class MissingReferenceException : public System::NullReferenceException {
public:
    using System::NullReferenceException::NullReferenceException;
};

template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // From an engine object (T derives from Engine::Object).
    template <class U>
        requires std::is_convertible_v<U*, T*> && std::is_base_of_v<Object, U>
    Ref(U* object) noexcept;
    // From any view of an engine object: `owner` is the object whose life the handle follows.
    Ref(const Object* owner, T* view) noexcept;
    template <class U>
        requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
    Ref(const Ref<U>& other) noexcept : _life(other._life), _ptr(other._ptr) {}

    // True while the object exists (not yet destroyed).
    explicit operator bool() const noexcept { return _life && _life->alive; }
    bool IsAlive() const noexcept { return _life && _life->alive; }
    // Null once destroyed.
    T* Get() const noexcept { return IsAlive() ? _ptr : nullptr; }
    // Throws MissingReferenceException when destroyed or null.
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    // The engine object this handle follows (null when dead).
    const Object* ObjectPtr() const noexcept { return IsAlive() ? _life->object : nullptr; }

    // dynamic_cast to another view of the same object; null when it is not a U.
    template <class U>
    Ref<U> As() const noexcept {
        if (!IsAlive()) return {};
        if (auto* p = dynamic_cast<U*>(_ptr)) return Ref<U>(_life, p);
        return {};
    }

    void Reset() noexcept { _life.reset(); _ptr = nullptr; }

    // Identity: the same object (a destroyed object is still itself).
    template <class U>
    bool operator==(const Ref<U>& other) const noexcept {
        return Identity() == other.Identity();
    }
    // Equal to null when empty or destroyed, as the engine's objects.
    bool operator==(std::nullptr_t) const noexcept { return !IsAlive(); }

    // The address identifying the object, kept after it is destroyed.
    const void* Identity() const noexcept { return _life ? static_cast<const void*>(_life.get()) : nullptr; }

private:
    template <class>
    friend class Ref;
    friend class Object;
    Ref(std::shared_ptr<const Detail::Life> life, T* ptr) noexcept : _life(std::move(life)), _ptr(ptr) {}

    T* Checked() const {
        if (!IsAlive()) Detail::ThrowDestroyed(typeid(T), _life == nullptr);
        return _ptr;
    }

    std::shared_ptr<const Detail::Life> _life;
    T* _ptr = nullptr;
};

class Object : public virtual System::Object {
public:
    ~Object() override;

    virtual std::string name() const { return _name; }
    virtual void SetName(std::string value) { _name = std::move(value); }
    int GetInstanceID() const noexcept { return _instanceId; }
    // False once destroyed (an object marked for destruction is still alive until then).
    bool IsAlive() const noexcept { return _life->alive; }
    // "name (Namespace.Type)"
    std::string ToString() const override;
    HideFlags hideFlags() const noexcept { return _hideFlags; }
    void SetHideFlags(HideFlags value) noexcept { _hideFlags = value; }

    // Destroys at the end of the frame, or `delay` seconds of scaled time later. A
    // GameObject takes its components and children with it.
    static void Destroy(const Ref<Object>& obj, float delay = 0.0f);
    // Destroys now (callbacks run now).
    static void DestroyImmediate(const Ref<Object>& obj);
    // Keeps a root GameObject (or a component's root GameObject) across single scene loads.
    static void DontDestroyOnLoad(const Ref<Object>& target);

    // Deep clone of a GameObject with its components and children, or of the GameObject of a
    // component (the clone's matching component is returned), or a copy of another object.
    // References inside the clone that point into the original point at the clones.
    template <class T>
    static Ref<T> Instantiate(const Ref<T>& original);
    template <class T>
    static Ref<T> Instantiate(const Ref<T>& original, const Ref<Transform>& parent, bool instantiateInWorldSpace = false);
    template <class T>
    static Ref<T> Instantiate(const Ref<T>& original, const Vector3& position, const Quaternion& rotation);
    template <class T>
    static Ref<T> Instantiate(const Ref<T>& original, const Vector3& position, const Quaternion& rotation,
                              const Ref<Transform>& parent);

    // Creates an engine-owned object that is not a GameObject or component (an asset: a
    // material, a texture...). It lives until destroyed.
    template <class T, class... Args>
    static Ref<T> Create(Args&&... args) {
        static_assert(std::is_base_of_v<Object, T>);
        static_assert(!std::is_base_of_v<Component, T>, "components are added with GameObject::AddComponent");
        static_assert(!std::is_base_of_v<GameObject, T>, "use GameObject::Create");
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Adopt(std::move(owned));
        return Ref<T>(raw);
    }

    // A handle to this object.
    Ref<Object> GetRef() noexcept { return Ref<Object>(this); }

protected:
    Object();
    explicit Object(std::string name);
    // A copy is a new object with the same name (new identity, alive).
    Object(const Object& other);
    Object& operator=(const Object&) = delete;

    // The copy Instantiate makes of an object that is neither a GameObject nor a component;
    // null (the default) means the object cannot be cloned.
    virtual std::unique_ptr<Object> CloneObject() const { return nullptr; }

private:
    template <class>
    friend class Ref;
    friend class GameObject;
    friend class Component;
    friend class Transform;
    friend struct EngineAccess;

    static void Adopt(std::unique_ptr<Object> object);
    static Object* InstantiateObject(const Object& original, const Transform* parent, bool worldSpace,
                                     const Vector3* position, const Quaternion* rotation);
    void MarkDead() noexcept { _life->alive = false; }

    // First, beside the vtable pointer: the frame loop reads only these per script.
    bool _destroyRequested = false;  // a Destroy without delay is due at the end of this frame
    bool _destroying = false;
    bool _enableCalled = false;      // scripts: between OnEnable and OnDisable
    bool _started = false;           // scripts: Start has run
    int _instanceId;
    HideFlags _hideFlags = HideFlags::None;
    std::shared_ptr<Detail::Life> _life;
    std::string _name;
};

template <class T>
template <class U>
    requires std::is_convertible_v<U*, T*> && std::is_base_of_v<Object, U>
Ref<T>::Ref(U* object) noexcept {
    if (object) {
        _life = static_cast<const Object*>(object)->_life;
        _ptr = object;
    }
}

template <class T>
Ref<T>::Ref(const Object* owner, T* view) noexcept {
    if (owner && view) {
        _life = owner->_life;
        _ptr = view;
    }
}

template <class T>
inline bool operator==(std::nullptr_t, const Ref<T>& r) noexcept { return r == nullptr; }

template <class T>
Ref<T> Object::Instantiate(const Ref<T>& original) {
    if constexpr (std::is_base_of_v<Object, T>) {
        Object* clone = InstantiateObject(*original.operator->(), nullptr, false, nullptr, nullptr);
        return Ref<T>(static_cast<T*>(clone));
    } else {
        return Instantiate(Ref<Object>(original.ObjectPtr() ? const_cast<Object*>(original.ObjectPtr()) : nullptr))
            .template As<T>();
    }
}

template <class T>
Ref<T> Object::Instantiate(const Ref<T>& original, const Ref<Transform>& parent, bool instantiateInWorldSpace) {
    static_assert(std::is_base_of_v<Object, T>);
    Object* clone = InstantiateObject(*original.operator->(), parent.Get(), instantiateInWorldSpace, nullptr, nullptr);
    return Ref<T>(static_cast<T*>(clone));
}

template <class T>
Ref<T> Object::Instantiate(const Ref<T>& original, const Vector3& position, const Quaternion& rotation) {
    static_assert(std::is_base_of_v<Object, T>);
    Object* clone = InstantiateObject(*original.operator->(), nullptr, true, &position, &rotation);
    return Ref<T>(static_cast<T*>(clone));
}

template <class T>
Ref<T> Object::Instantiate(const Ref<T>& original, const Vector3& position, const Quaternion& rotation,
                           const Ref<Transform>& parent) {
    static_assert(std::is_base_of_v<Object, T>);
    Object* clone = InstantiateObject(*original.operator->(), parent.Get(), true, &position, &rotation);
    return Ref<T>(static_cast<T*>(clone));
}

} // namespace Engine

template <class T>
struct std::hash<Engine::Ref<T>> {
    std::size_t operator()(const Engine::Ref<T>& r) const noexcept { return std::hash<const void*>()(r.Identity()); }
};
