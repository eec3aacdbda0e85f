#pragma once
// Run-time type information as C# reflection gave it to the system: a type's full name,
// its assembly, its bases (for IsAssignableFrom), interface and abstract marks and a
// parameterless factory, so that classes can be found and created by their C# full name.
//
// Every C++ type has exactly one Type object, found through Type::Of(typeid) or TypeOf<T>().
// A type that was never registered still has a full name (the demangled C++ name with "::"
// read as ".") and its bases, but no assembly and no factory, and name lookups never find it.
//
// Registration, in the .cpp beside the class (at namespace scope, once per class):
//     MR_REGISTER_TYPE(ModuleRuntime::TimeMgr::TimeManager, ModuleRuntime::IModule)
//     MR_REGISTER_INTERFACE(ModuleRuntime::IModule, ModuleRuntime::IEntity)
//     MR_REGISTER_TYPE_AS(Foo::Bar, "Other.CSharp.Name", Base)   // C# name differs
// Listed bases are checked at compile time; assignability itself comes from the compiler's
// type information, so a base left out of the list is still seen.
// The assembly is the library being compiled (MR_ASSEMBLY_NAME). Assemblies are listed in
// the order in which their first type registered; a library opened later with dlopen
// joins the end of that list. A library that registered types is never unmapped again
// (as a .NET assembly is never unloaded), so its types and factories cannot dangle.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "runtime/Object.h"

namespace System {

class Assembly;
class Type;

namespace Detail {
struct TypeRecord;
using Factory = std::shared_ptr<Object> (*)();
// The heap form, for owners that keep objects in unique_ptr (the engine's components).
using OwnedFactory = Object* (*)();

struct TypeRegistration {
    const std::type_info* info = nullptr;
    const char* assembly = "";
    std::string_view explicitName;  // empty: derived from the C++ name
    bool isInterface = false;
    bool isAbstract = false;
    Factory factory = nullptr;
    OwnedFactory ownedFactory = nullptr;
    const std::type_info* const* bases = nullptr;
    std::size_t baseCount = 0;
    const void* anchor = nullptr;  // an address inside the registering library
};

bool RegisterType(const TypeRegistration& registration);
} // namespace Detail

class Type final : public Object {
public:
    Type(const Type&) = delete;
    Type& operator=(const Type&) = delete;

    // C# dotted form: "ModuleRuntime.TimeMgr.TimeManager".
    const std::string& FullName() const;
    // The last segment ("TimeManager") and what comes before it ("ModuleRuntime.TimeMgr").
    const std::string& Name() const;
    const std::string& Namespace() const;
    // "FullName, AssemblyFullName"; the plain full name for an unregistered type.
    std::string AssemblyQualifiedName() const;

    // The assembly the type registered in; null for an unregistered type.
    const ::System::Assembly* Assembly() const;
    bool IsRegistered() const;

    bool IsInterface() const;
    // True for abstract classes and for interfaces, as in C#.
    bool IsAbstract() const;
    // A registered type that is not an interface.
    bool IsClass() const;
    bool HasDefaultConstructor() const;

    // A new instance through the parameterless factory. Throws NotSupportedException for an
    // interface or an abstract class, InvalidOperationException when the type has no
    // parameterless factory (not default constructible, or never registered).
    std::shared_ptr<Object> CreateInstance() const;
    // As CreateInstance, for an owner that keeps the object alone.
    std::unique_ptr<Object> CreateOwnedInstance() const;

    // The direct public bases, classes and interfaces alike, as the compiler records them
    // (registered or not), plus any base listed at registration.
    std::vector<const Type*> BaseTypes() const;
    // C#'s rule: true when `other` is this type or derives from it, directly or not.
    bool IsAssignableFrom(const Type& other) const;
    // True when `other` is a class this type derives from (never for itself or interfaces).
    bool IsSubclassOf(const Type& other) const;

    std::type_index TypeIndex() const { return std::type_index(*_info); }
    const std::type_info& TypeInfo() const { return *_info; }

    std::string ToString() const override { return FullName(); }

    friend bool operator==(const Type& a, const Type& b) { return &a == &b; }

    // The one Type of a C++ type, registered or not.
    static const Type& Of(const std::type_info& info);

    // A registered type by its full name, searched in the loaded assemblies in load order;
    // "FullName, AssemblyName[, ...]" searches that assembly only. Null when absent.
    using Object::GetType;
    static const Type* GetType(std::string_view fullName);

private:
    friend struct TypeAccess;
    Type(const std::type_info& info, std::string cppName);

    const Detail::TypeRecord* Record() const { return _record.load(std::memory_order_acquire); }

    const std::type_info* _info;
    std::string _fullName, _name, _namespace;  // from the C++ name
    std::atomic<const Detail::TypeRecord*> _record{nullptr};
};

template <class T>
const Type& TypeOf() {
    return Type::Of(typeid(T));
}

// A library of registered types, named by its simple name (the MR_ASSEMBLY_NAME it was
// built with).
class Assembly final : public Object {
public:
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    // The simple name: "ModuleRuntime".
    const std::string& Name() const { return _name; }
    // "ModuleRuntime, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null".
    std::string FullName() const;

    // The assembly's types in registration order.
    std::vector<const Type*> GetTypes() const;
    using Object::GetType;
    // A type of this assembly by its full name, or null.
    const Type* GetType(std::string_view fullName) const;

    std::string ToString() const override { return FullName(); }

    // The loaded assemblies in load order.
    static std::vector<const Assembly*> GetAssemblies();
    // By simple name (ordinal, case-sensitive), or null.
    static const Assembly* Find(std::string_view simpleName);
    // The first loaded assembly whose simple name is a prefix of the class name, or null.
    static const Assembly* FindByNamePrefix(std::string_view fullClassName);

private:
    friend struct TypeAccess;
    explicit Assembly(std::string name) : _name(std::move(name)) {}

    std::string _name;
};

namespace Detail {
template <bool IsInterface, class T, class... Bases>
bool Register(const char* assembly, std::string_view explicitName, const void* anchor) {
    static_assert((std::is_base_of_v<Bases, T> && ...), "a listed base is not a base of the registered type");
    static_assert(IsInterface || std::is_base_of_v<Object, T>, "a registered class must derive from System::Object");
    static const std::type_info* const bases[sizeof...(Bases) + 1] = {&typeid(Bases)..., nullptr};
    TypeRegistration r;
    r.info = &typeid(T);
    r.assembly = assembly;
    r.explicitName = explicitName;
    r.isInterface = IsInterface;
    r.isAbstract = IsInterface || std::is_abstract_v<T>;
    if constexpr (!IsInterface && !std::is_abstract_v<T> && std::is_default_constructible_v<T> &&
                  std::is_convertible_v<T*, Object*>) {
        r.factory = []() -> std::shared_ptr<Object> { return std::make_shared<T>(); };
        r.ownedFactory = []() -> Object* { return new T(); };
    }

    r.bases = bases;
    r.baseCount = sizeof...(Bases);
    r.anchor = anchor;
    return RegisterType(r);
}
} // namespace Detail

} // namespace System

#define MR_DETAIL_CONCAT2(a, b) a##b
#define MR_DETAIL_CONCAT(a, b) MR_DETAIL_CONCAT2(a, b)
// The registrar is a namespace-scope constant of the registering library; its own address
// tells the registry which library to keep loaded.
#define MR_DETAIL_REGISTER_AT(id, T, name, isInterface, ...)                                              \
    namespace {                                                                                         \
    [[maybe_unused]] const bool id = ::System::Detail::Register<isInterface, T __VA_OPT__(, ) __VA_ARGS__>( \
        MR_ASSEMBLY_NAME, name, &id);                                                                   \
    }
#define MR_DETAIL_REGISTER(T, name, isInterface, ...) \
    MR_DETAIL_REGISTER_AT(MR_DETAIL_CONCAT(mr_registered_, __COUNTER__), T, name, isInterface __VA_OPT__(, ) __VA_ARGS__)

// MR_ASSEMBLY_NAME is set by the build for every library and executable.
// MR_REGISTER_TYPE(T, bases...): a class, with the C# full name taken from its C++ name.
#define MR_REGISTER_TYPE(T, ...) MR_DETAIL_REGISTER(T, {}, false __VA_OPT__(, ) __VA_ARGS__)
// MR_REGISTER_TYPE_AS(T, "C#.Full.Name", bases...): a class whose C# name differs.
#define MR_REGISTER_TYPE_AS(T, name, ...) MR_DETAIL_REGISTER(T, name, false __VA_OPT__(, ) __VA_ARGS__)
// MR_REGISTER_INTERFACE(T, bases...): an interface (never created, always abstract).
#define MR_REGISTER_INTERFACE(T, ...) MR_DETAIL_REGISTER(T, {}, true __VA_OPT__(, ) __VA_ARGS__)
#define MR_REGISTER_INTERFACE_AS(T, name, ...) MR_DETAIL_REGISTER(T, name, true __VA_OPT__(, ) __VA_ARGS__)
