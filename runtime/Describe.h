#pragma once
// Member description of serialisable types, as C# reflection listed them to a serialiser.
//
// Fields: Boost.Describe, in declaration order (public, protected and private lists):
//     struct Item { int id; std::string name;
//                   BOOST_DESCRIBE_CLASS(Item, (), (id, name), (), ()) };
// Properties with getter and setter, and the member attributes, as static members:
//     MR_PROPERTIES(MR_PROPERTY(Item, Title))          // Title() and SetTitle(v)
//     MR_MEMBER_ATTRIBUTES(System::Reflection::JsonKey("name", "n"),
//                          System::Reflection::JsonIgnore("id"))
//     MR_JSON_CARE_DEFAULT_VALUE
// A type that cannot be edited specialises System::Reflection::TypeTraits<T> instead.

#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "runtime/Enum.h"

namespace System::Reflection {

// The subset of .NET's BindingFlags that selects described members.
enum class BindingFlags : int {
    Default = 0,
    Instance = 4,
    Static = 8,
    Public = 16,
    NonPublic = 32,
};
BOOST_DESCRIBE_ENUM(BindingFlags, Default, Instance, Static, Public, NonPublic)
MR_FLAGS_ENUM(BindingFlags);

// One attribute on a member named by its C++ name: a JSON key instead of the name, or left out.
struct MemberAttribute {
    std::string_view member;
    std::string_view key;
    bool ignore = false;
};
constexpr MemberAttribute JsonKey(std::string_view member, std::string_view key) { return {member, key, false}; }
constexpr MemberAttribute JsonIgnore(std::string_view member) { return {member, {}, true}; }

// A property: getter `V (T::*)() const` and setter `void (T::*)(V)`; a missing accessor is
// nullptr and leaves the property out, as the serialiser needs both.
template <class Getter, class Setter>
struct PropertyDescriptor {
    std::string_view name;
    Getter getter;
    Setter setter;
};
template <class Getter, class Setter>
constexpr PropertyDescriptor<Getter, Setter> Property(std::string_view name, Getter getter, Setter setter) {
    return {name, getter, setter};
}

namespace detail {
template <class T>
concept HasProperties = requires { T::MrProperties(); };
template <class T>
concept HasAttributes = requires { T::MrMemberAttributes(); };
template <class T>
concept HasCareDefault = requires { { T::MrJsonCareDefaultValue } -> std::convertible_to<bool>; };
} // namespace detail

// What a serialiser reads of a type beyond its described fields. Specialise for types whose
// declaration cannot carry the static members.
template <class T>
struct TypeTraits {
    static constexpr bool careDefaultValue = [] {
        if constexpr (detail::HasCareDefault<T>) return static_cast<bool>(T::MrJsonCareDefaultValue);
        else return false;
    }();
    static constexpr auto Attributes() {
        if constexpr (detail::HasAttributes<T>) return T::MrMemberAttributes();
        else return std::array<MemberAttribute, 0>{};
    }
    static constexpr auto Properties() {
        if constexpr (detail::HasProperties<T>) return T::MrProperties();
        else return std::tuple<>{};
    }
};

} // namespace System::Reflection

#define MR_PROPERTIES(...) \
    static constexpr auto MrProperties() { return std::make_tuple(__VA_ARGS__); }
#define MR_PROPERTY(T, Name) ::System::Reflection::Property(#Name, &T::Name, &T::Set##Name)
#define MR_MEMBER_ATTRIBUTES(...) \
    static constexpr auto MrMemberAttributes() { return std::array{__VA_ARGS__}; }
#define MR_JSON_CARE_DEFAULT_VALUE static constexpr bool MrJsonCareDefaultValue = true;
