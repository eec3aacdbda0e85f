#pragma once
// What the variables need to say about a value of any type as C# would: equality, null,
// its text form and the full name of its type.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace ModuleRuntime::DataStructures::Variables::Detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using element = T;
};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using element = T;
};

// True when the value can be handed to System::FormatArg.
template <class T>
constexpr bool Formattable() {
    using V = std::remove_cv_t<T>;
    if constexpr (System::detail::HasFormatter<V>) return true;
    else if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) return true;
    else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) return true;
    else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) return true;
    else if constexpr (IsOptional<V>::value) return Formattable<typename IsOptional<V>::element>();
    else if constexpr (std::is_base_of_v<System::Object, V>) return true;
    else if constexpr (std::is_pointer_v<V>) return std::is_base_of_v<System::Object, std::remove_cv_t<std::remove_pointer_t<V>>>;
    else if constexpr (IsSharedPtr<V>::value) return std::is_base_of_v<System::Object, std::remove_cv_t<typename IsSharedPtr<V>::element>>;
    else return false;
}

// C#'s null: an empty optional, a null pointer or shared_ptr. Plain values are never null.
template <class T>
bool IsNull(const T& value) noexcept {
    if constexpr (IsOptional<T>::value) return !value.has_value();
    else if constexpr (std::is_pointer_v<T> || IsSharedPtr<T>::value) return value == nullptr;
    else return false;
}

// C#'s Equals: NaN equals NaN; types without an equality of their own compare their bytes.
template <class T>
bool ValueEquals(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a == b || (std::isnan(a) && std::isnan(b));
    } else if constexpr (std::equality_comparable<T>) {
        return static_cast<bool>(a == b);
    } else {
        static_assert(std::has_unique_object_representations_v<T>,
                      "a value type without operator== must be compared member by member: give it operator==");
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    }
}

// The C# full name of T: "System.Int32" for int and the like, else the registry's name.
template <class T>
std::string CSharpTypeName() {
    using V = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<V, bool>) return "System.Boolean";
    else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::optional<std::string>>) return "System.String";
    else if constexpr (std::is_same_v<V, float>) return "System.Single";
    else if constexpr (std::is_same_v<V, double>) return "System.Double";
    else if constexpr (std::is_same_v<V, char16_t>) return "System.Char";
    else if constexpr (std::is_integral_v<V> && std::is_signed_v<V> && sizeof(V) == 1) return "System.SByte";
    else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V> && sizeof(V) == 1) return "System.Byte";
    else if constexpr (std::is_integral_v<V> && std::is_signed_v<V> && sizeof(V) == 2) return "System.Int16";
    else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V> && sizeof(V) == 2) return "System.UInt16";
    else if constexpr (std::is_integral_v<V> && std::is_signed_v<V> && sizeof(V) == 4) return "System.Int32";
    else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V> && sizeof(V) == 4) return "System.UInt32";
    else if constexpr (std::is_integral_v<V> && std::is_signed_v<V> && sizeof(V) == 8) return "System.Int64";
    else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V> && sizeof(V) == 8) return "System.UInt64";
    else return System::TypeOf<V>().FullName();
}

// C#'s value.ToString() for a value that is not null; an object without a text form of its
// own shows its type's full name, as C#'s object.ToString does.
template <class T>
std::string TextForm(const T& value) {
    if constexpr (Formattable<T>()) return System::ToString(value);
    else return CSharpTypeName<T>();
}

} // namespace ModuleRuntime::DataStructures::Variables::Detail
