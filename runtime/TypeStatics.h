#pragma once
// Named static members of a registered type, read by name as C#'s
// Type.GetField(name, BindingFlags.Static | ...).GetValue(null) read them.
//     MR_REGISTER_STATIC(PbDict::DictReflection, "descriptor", NonPublic, &PbDict::DictReflection::descriptor);
// The access mark is the C# one; the C++ member may be anything addressable.

#include <string>
#include <string_view>
#include <typeinfo>

#include "runtime/Describe.h"
#include "runtime/Type.h"

namespace System::Reflection {

struct StaticMember {
    std::string name;
    bool isPublic = true;
    const std::type_info* valueType = nullptr;
    const void* address = nullptr;
};

bool RegisterStatic(const std::type_info& owner, std::string name, bool isPublic, const std::type_info& valueType,
                    const void* address);

// The static member of `type` with this name whose access `flags` admit (Public and/or
// NonPublic; neither admits nothing), or null.
const StaticMember* FindStatic(const Type& type, std::string_view name,
                               BindingFlags flags = BindingFlags::Public | BindingFlags::Static);

// Its value when it is a V, else null.
template <class V>
const V* GetStaticValue(const Type& type, std::string_view name,
                        BindingFlags flags = BindingFlags::Public | BindingFlags::Static) {
    const auto* member = FindStatic(type, name, flags);
    if (!member || *member->valueType != typeid(V)) return nullptr;
    return static_cast<const V*>(member->address);
}

namespace detail {
template <class T, class V>
bool RegisterStaticOf(std::string name, bool isPublic, const V* address) {
    return RegisterStatic(typeid(T), std::move(name), isPublic, typeid(V), address);
}
} // namespace detail

} // namespace System::Reflection

#define MR_REGISTER_STATIC(T, name, access, pointer)                                                   \
    namespace {                                                                                       \
    [[maybe_unused]] const bool MR_DETAIL_CONCAT(mr_static_, __COUNTER__) =                           \
        ::System::Reflection::detail::RegisterStaticOf<T>(name, #access[0] == 'P', pointer);          \
    }
