/*
 * Keeps one process-wide registry that gives each C++ type a single Type object and groups
 * registered types under Assembly objects. Type::Of creates the object on first request with a
 * demangled name; registration attaches a record to that same object, and the getters prefer the
 * record once it is there. One reader-writer lock guards the registry's containers. Types,
 * assemblies and records are never freed, so pointers handed out stay valid. Ancestry comes from
 * the compiler's run-time type information, while registration supplies names, flags, factories
 * and extra listed bases.
 */
#include "runtime/Type.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <boost/core/demangle.hpp>

#include "runtime/Exception.h"
#include "runtime/Object.h"

namespace System {

namespace Detail {
// What registration adds to a Type. Built once, published through an atomic pointer and
// never changed or freed, so readers need no lock.
struct TypeRecord {
    std::string fullName, name, ns;
    const ::System::Assembly* assembly = nullptr;
    bool isInterface = false;
    bool isAbstract = false;
    Factory factory = nullptr;
    OwnedFactory ownedFactory = nullptr;
    std::vector<const std::type_info*> listedBases;
};
} // namespace Detail

namespace {

struct AssemblyTypes {
    std::vector<const Type*> inOrder;
    std::unordered_map<std::string, const Type*> byName;
};

// Built on first use and never destroyed: registrars and lookups may run during static
// initialisation and destruction of any library.
struct Registry {
    std::shared_mutex lock;
    std::unordered_map<std::type_index, Type*> types;
    std::vector<Assembly*> assemblies;  // load order
    std::unordered_map<const Assembly*, AssemblyTypes> members;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

// "System::Collections::Generic::List<int>" -> "System.Collections.Generic.List<int>".
std::string DottedName(const std::type_info& info) {
    std::string name = boost::core::demangle(info.name());
    std::string dotted;
    dotted.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "::") == 0) {
            dotted += '.';
            ++i;
        } else {
            dotted += name[i];
        }
    }
    // The library's inline ABI namespace says nothing to a reader.
    for (std::size_t at; (at = dotted.find("__cxx11.")) != std::string::npos;) dotted.erase(at, 8);
    return dotted;
}

// The split between namespace and name is the last '.' outside template arguments.
void SplitName(const std::string& fullName, std::string& name, std::string& ns) {
    // In "System.List<System.Int32>" the dot inside the brackets is at depth 1 and is passed over,
    // so the split gives namespace "System" and name "List<System.Int32>". Without an outer dot
    // the namespace is empty.
    int depth = 0;
    std::size_t split = std::string::npos;
    for (std::size_t i = 0; i < fullName.size(); ++i) {
        char c = fullName[i];
        if (c == '<' || c == '(' || c == '[') ++depth;
        else if (c == '>' || c == ')' || c == ']') --depth;
        else if (c == '.' && depth == 0) split = i;
    }
    if (split == std::string::npos) {
        name = fullName;
        ns.clear();
    } else {
        name = fullName.substr(split + 1);
        ns = fullName.substr(0, split);
    }
}

// A library that registered types must stay mapped: its type_info objects and factories
// are referenced from here for the rest of the process, as C# never unloads an assembly.
void PinLibrary(const void* anchor) {
    // dladdr finds the library that contains the anchor; if it finds none, nothing is pinned and
    // registration still goes on. RTLD_NOLOAD makes dlopen take a reference to the copy already
    // mapped and never load one.
    Dl_info info{};
    if (!anchor || !dladdr(anchor, &info) || !info.dli_fname || !*info.dli_fname) return;
    // The handle is kept on purpose: it is the reference that keeps the library loaded.
    (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

} // namespace

// Helpers that reach private members of Type and Assembly. Except for Register they take no lock
// themselves, because std::shared_mutex is not recursive and the caller already holds it.
struct TypeAccess {
    // Caller holds the registry lock exclusively.
    static Type& OfLocked(Registry& registry, const std::type_info& info) {
        auto& slot = registry.types[std::type_index(info)];
        if (!slot) slot = new Type(info, DottedName(info));
        return *slot;
    }

    static Assembly& AssemblyLocked(Registry& registry, std::string_view name) {
        for (auto* assembly : registry.assemblies)
            if (assembly->_name == name) return *assembly;
        auto* assembly = new Assembly(std::string(name));
        registry.assemblies.push_back(assembly);
        registry.members[assembly];
        return *assembly;
    }

    static bool Register(const Detail::TypeRegistration& r) {
        auto& registry = TheRegistry();
        std::unique_lock guard(registry.lock);
        // The Type may already exist from an earlier Type::Of; registering fills in that same
        // object, so references taken before see the new names and flags.
        Type& type = OfLocked(registry, *r.info);
        std::string_view assemblyName = r.assembly ? r.assembly : "";
        // The first registration wins. A second one from the same assembly reports success without
        // changing anything, while one from another assembly is refused with a message.
        if (const auto* existing = type.Record()) {
            // The same registrar seen twice in one assembly (a header) is harmless.
            if (existing->assembly->Name() == assemblyName) return true;
            std::fprintf(stderr, "Type %s is already registered in assembly %s; ignored for %.*s.\n",
                         existing->fullName.c_str(), existing->assembly->Name().c_str(),
                         static_cast<int>(assemblyName.size()), assemblyName.data());
            return false;
        }
        auto record = std::make_unique<Detail::TypeRecord>();
        record->fullName = r.explicitName.empty() ? type._fullName : std::string(r.explicitName);
        SplitName(record->fullName, record->name, record->ns);

        Assembly& assembly = AssemblyLocked(registry, assemblyName);
        auto& members = registry.members[&assembly];
        // Names are unique within one assembly only; two assemblies may each hold the same name. A
        // refusal here leaves the Type in existence but unregistered.
        if (members.byName.count(record->fullName)) {
            std::fprintf(stderr, "Assembly %s already has a type named %s; %s is not registered.\n",
                         assembly._name.c_str(), record->fullName.c_str(), type._fullName.c_str());
            return false;
        }
        record->assembly = &assembly;
        record->isInterface = r.isInterface;
        record->isAbstract = r.isAbstract;
        record->factory = r.factory;
        record->ownedFactory = r.ownedFactory;
        record->listedBases.assign(r.bases, r.bases + r.baseCount);

        // Both containers are filled before the record is published, and the map must read
        // fullName before release() gives the pointer away. The release store makes the filled
        // record visible as a whole to a reader that loads the pointer with acquire order and no
        // lock.
        members.inOrder.push_back(&type);
        members.byName.emplace(record->fullName, &type);
        type._record.store(record.release(), std::memory_order_release);
        return true;
    }

    // The result points into the registry, so use it only while holding the lock: a registration
    // may grow its vector and map.
    static const AssemblyTypes* MembersShared(Registry& registry, const Assembly* assembly) {
        auto it = registry.members.find(assembly);
        return it == registry.members.end() ? nullptr : &it->second;
    }
};

namespace Detail {
bool RegisterType(const TypeRegistration& registration) {
    // Registrars run while a library loads, where an escaping exception would end the process.
    try {
        // Pinning comes first, since Register stores pointers into the library that must not
        // outlive its mapping.
        PinLibrary(registration.anchor);
        return TypeAccess::Register(registration);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Type registration failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Type registration failed.\n");
    }
    return false;
}
} // namespace Detail

// ---- Type

Type::Type(const std::type_info& info, std::string cppName) : _info(&info), _fullName(std::move(cppName)) {
    SplitName(_fullName, _name, _namespace);
}

const std::string& Type::FullName() const {
    auto* record = Record();
    return record ? record->fullName : _fullName;
}

const std::string& Type::Name() const {
    auto* record = Record();
    return record ? record->name : _name;
}

const std::string& Type::Namespace() const {
    auto* record = Record();
    return record ? record->ns : _namespace;
}

std::string Type::AssemblyQualifiedName() const {
    auto* record = Record();
    if (!record) return _fullName;
    return record->fullName + ", " + record->assembly->FullName();
}

const Assembly* Type::Assembly() const {
    auto* record = Record();
    return record ? record->assembly : nullptr;
}

bool Type::IsRegistered() const { return Record() != nullptr; }

bool Type::IsInterface() const {
    auto* record = Record();
    return record && record->isInterface;
}

bool Type::IsAbstract() const {
    auto* record = Record();
    return record && record->isAbstract;
}

// An unregistered type is neither interface, abstract nor class, since these answers come from the
// record alone.
bool Type::IsClass() const {
    auto* record = Record();
    return record && !record->isInterface;
}

bool Type::HasDefaultConstructor() const {
    auto* record = Record();
    return record && record->factory;
}

std::shared_ptr<Object> Type::CreateInstance() const {
    // The interface and abstract checks come first so that the exception names the real reason; an
    // unregistered type skips both and ends at the missing-constructor error.
    auto* record = Record();
    if (record && record->isInterface)
        throw NotSupportedException("Cannot create an instance of the interface '" + FullName() + "'.");
    if (record && record->isAbstract)
        throw NotSupportedException("Cannot create an instance of the abstract class '" + FullName() + "'.");
    if (!record || !record->factory)
        throw InvalidOperationException("No parameterless constructor defined for type '" + FullName() + "'.");
    return record->factory();
}

std::unique_ptr<Object> Type::CreateOwnedInstance() const {
    auto* record = Record();
    if (record && record->isInterface)
        throw NotSupportedException("Cannot create an instance of the interface '" + FullName() + "'.");
    if (record && record->isAbstract)
        throw NotSupportedException("Cannot create an instance of the abstract class '" + FullName() + "'.");
    if (!record || !record->ownedFactory)
        throw InvalidOperationException("No parameterless constructor defined for type '" + FullName() + "'.");
    return std::unique_ptr<Object>(record->ownedFactory());
}


namespace {
// The direct public bases as the compiler's run-time type information records them, so that
// assignability holds for every class, listed in its registration or not.
std::vector<const std::type_info*> DirectBases(const std::type_info& info) {
    std::vector<const std::type_info*> bases;
    // In the Itanium C++ ABI this class describes exactly one public, non-virtual base, so no
    // access check is needed. Other inheritance is described by the second class, where non-public
    // bases are left out; a type matching neither has no bases.
    if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(&info)) {
        bases.push_back(single->__base_type);
    } else if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&info)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const auto& base = multiple->__base_info[i];
            if (base.__is_public_p()) bases.push_back(base.__base_type);
        }
    }
    return bases;
}

// Depth-first walk up the bases that ends because inheritance has no cycles; a base shared by
// several paths may be visited more than once. It does not consult listedBases.
bool Reaches(const std::type_info& from, const std::type_info& target) {
    if (from == target) return true;
    for (const auto* base : DirectBases(from))
        if (Reaches(*base, target)) return true;
    return false;
}
} // namespace

std::vector<const Type*> Type::BaseTypes() const {
    auto infos = DirectBases(*_info);
    if (auto* record = Record()) {
        // Listed bases that are already present are skipped, so a base appears once. Comparing the
        // type_info objects instead of their addresses also works when libraries hold separate
        // copies.
        for (const auto* listed : record->listedBases) {
            bool known = false;
            for (const auto* info : infos) known = known || *info == *listed;
            if (!known) infos.push_back(listed);
        }
    }
    std::vector<const Type*> bases;
    // Of takes the registry lock and may create a Type, so this must not run with the lock held.
    for (const auto* info : infos) bases.push_back(&Of(*info));
    return bases;
}

bool Type::IsAssignableFrom(const Type& other) const {
    if (*this == other) return true;
    // Every interface converts to object in C#, whatever its C++ bases.
    if (*this == TypeOf<Object>() && other.IsInterface()) return true;
    return Reaches(*other._info, *_info);
}

bool Type::IsSubclassOf(const Type& other) const {
    // A type is not its own subclass, and an interface on either side rules the relation out
    // before the bases are walked.
    if (*this == other || other.IsInterface() || IsInterface()) return false;
    return Reaches(*_info, *other._info);
}

const Type& Type::Of(const std::type_info& info) {
    auto& registry = TheRegistry();
    {
        // The common case needs only the shared lock. It ends with this block, because a shared
        // lock cannot be upgraded and waiting for the exclusive one while holding it would
        // deadlock.
        std::shared_lock guard(registry.lock);
        auto it = registry.types.find(std::type_index(info));
        if (it != registry.types.end()) return *it->second;
    }
    std::unique_lock guard(registry.lock);
    // Another thread may have added the type between the two locks, so OfLocked looks again before
    // creating.
    return TypeAccess::OfLocked(registry, info);
}

const Type* Type::GetType(std::string_view fullName) {
    // "Name, Assembly, Version=..." names its assembly; generic arguments may hold commas
    // inside brackets.
    int depth = 0;
    // For "Ns.Map<A, B>, Lib, Version=1" the comma at depth 1 is passed over; the next one splits
    // off type "Ns.Map<A, B>" and assembly "Lib", and what follows is ignored.
    for (std::size_t i = 0; i < fullName.size(); ++i) {
        char c = fullName[i];
        if (c == '[' || c == '<') ++depth;
        else if (c == ']' || c == '>') --depth;
        else if (c == ',' && depth == 0) {
            auto assemblyName = fullName.substr(i + 1);
            assemblyName = Trim(assemblyName.substr(0, assemblyName.find(',')));
            const auto* assembly = Assembly::Find(assemblyName);
            return assembly ? assembly->GetType(Trim(fullName.substr(0, i))) : nullptr;
        }
    }
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    std::string key(fullName);
    // Without an assembly name the first match in load order wins. Registered types are found
    // here, not those merely created by Of.
    for (const auto* assembly : registry.assemblies) {
        const auto* members = TypeAccess::MembersShared(registry, assembly);
        if (!members) continue;
        auto it = members->byName.find(key);
        if (it != members->byName.end()) return it->second;
    }
    return nullptr;
}

// ---- Assembly

std::string Assembly::FullName() const { return _name + ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null"; }

std::vector<const Type*> Assembly::GetTypes() const {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    const auto* members = TypeAccess::MembersShared(registry, this);
    // Returns a copy, so the caller can go through it after the lock is released while other
    // libraries register.
    return members ? members->inOrder : std::vector<const Type*>{};
}

const Type* Assembly::GetType(std::string_view fullName) const {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    const auto* members = TypeAccess::MembersShared(registry, this);
    if (!members) return nullptr;
    auto it = members->byName.find(std::string(fullName));
    return it == members->byName.end() ? nullptr : it->second;
}

std::vector<const Assembly*> Assembly::GetAssemblies() {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    return {registry.assemblies.begin(), registry.assemblies.end()};
}

const Assembly* Assembly::Find(std::string_view simpleName) {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    for (const auto* assembly : registry.assemblies)
        if (assembly->_name == simpleName) return assembly;
    return nullptr;
}

const Assembly* Assembly::FindByNamePrefix(std::string_view fullClassName) {
    auto& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    // Plain character comparison from the start of the class name, in load order, so the first
    // assembly that fits decides. A class name shorter than the assembly name cannot match.
    for (const auto* assembly : registry.assemblies)
        if (fullClassName.substr(0, assembly->_name.size()) == assembly->_name) return assembly;
    return nullptr;
}

} // namespace System
