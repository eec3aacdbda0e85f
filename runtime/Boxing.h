#pragma once
// Boxed values: a value type carried as a System::Object, the way C# puts an int into an
// object or a non-generic collection. Box() wraps a value; a shared object is passed through.
// Unbox answers the value when the object is a box of exactly that type.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "runtime/Collections/Detail.h"
#include "runtime/Object.h"

namespace System {

// What every box offers besides Object: C#'s Equals and GetHashCode for boxed values.
class IBoxed : public virtual Object {
public:
    virtual const std::type_info& ValueType() const noexcept = 0;
    virtual bool ValueEquals(const IBoxed& other) const = 0;
    virtual std::size_t ValueHash() const = 0;
};

template <class T>
class Boxed final : public IBoxed {
    static_assert(!std::is_reference_v<T> && !std::is_const_v<T>);

public:
    explicit Boxed(T value) : _value(std::move(value)) {}

    const T& Value() const noexcept { return _value; }

    const std::type_info& ValueType() const noexcept override { return typeid(T); }
    bool ValueEquals(const IBoxed& other) const override {
        if (other.ValueType() != typeid(T)) return false;
        return Collections::Generic::detail::DefaultEqual<T>{}(_value, static_cast<const Boxed&>(other)._value);
    }
    std::size_t ValueHash() const override {
        if constexpr (requires { Collections::Generic::detail::DefaultHash<T>{}(_value); })
            return Collections::Generic::detail::DefaultHash<T>{}(_value);
        else
            return typeid(T).hash_code();
    }
    // C#'s text of the boxed value where the runtime knows it, else the type's name.
    std::string ToString() const override {
        if constexpr (Collections::Generic::detail::FormatsAsCSharp<T>())
            return ::System::ToString(_value);
        else
            return Object::ToString();
    }

private:
    T _value;
};

// A value as an object: shared objects (and null) pass through, a C string is boxed as a
// std::string (C# has only the one string type), any other value is boxed as it is.
template <class T>
std::shared_ptr<Object> Box(T&& value) {
    using V = std::decay_t<T>;
    if constexpr (std::is_convertible_v<V, std::shared_ptr<Object>>)
        return std::shared_ptr<Object>(std::forward<T>(value));
    else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>)
        return std::make_shared<Boxed<std::string>>(std::string(value));
    else
        return std::make_shared<Boxed<V>>(std::forward<T>(value));
}

// The boxed value when `object` is a box of exactly T, else null.
template <class T>
const T* Unbox(const Object* object) noexcept {
    auto* box = dynamic_cast<const Boxed<T>*>(object);
    return box ? &box->Value() : nullptr;
}

// C#'s object.Equals(a, b): two nulls are equal, boxes compare their values, any other
// object compares by identity.
inline bool ObjectEquals(const Object* a, const Object* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    auto* boxA = dynamic_cast<const IBoxed*>(a);
    auto* boxB = dynamic_cast<const IBoxed*>(b);
    return boxA && boxB && boxA->ValueEquals(*boxB);
}

// The hash that goes with ObjectEquals (0 for null).
inline std::size_t ObjectHash(const Object* object) {
    if (object == nullptr) return 0;
    if (auto* box = dynamic_cast<const IBoxed*>(object)) return box->ValueHash();
    return std::hash<const void*>{}(dynamic_cast<const void*>(object));
}

} // namespace System
