#include "utility/Assembly/Assembly.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/Exception.h"

namespace ModuleRuntime {

namespace {

struct Snapshot {
    std::vector<const System::Assembly*> assemblies = System::Assembly::GetAssemblies();
    std::mutex cacheLock;
    std::unordered_map<std::string, const System::Type*> cachedTypes;

    bool Contains(const System::Assembly* assembly) const {
        return std::find(assemblies.begin(), assemblies.end(), assembly) != assemblies.end();
    }
};

Snapshot& State() {
    static Snapshot* state = new Snapshot();  // kept to the end: lookups may come from any static
    return *state;
}

} // namespace

const std::vector<const System::Assembly*>& Utility::Assembly::GetAssemblies() { return State().assemblies; }

std::vector<const System::Type*> Utility::Assembly::GetTypes() {
    std::vector<const System::Type*> types;
    GetTypes(&types);
    return types;
}

void Utility::Assembly::GetTypes(std::vector<const System::Type*>* results) {
    if (!results) throw System::InvalidOperationException("Results is invalid.");
    results->clear();
    for (const auto* assembly : State().assemblies) {
        auto types = assembly->GetTypes();
        results->insert(results->end(), types.begin(), types.end());
    }
}

const System::Type* Utility::Assembly::GetType(std::string_view typeName) {
    if (typeName.empty()) throw System::InvalidOperationException("Type name is invalid.");
    Snapshot& state = State();
    std::string name(typeName);
    {
        std::lock_guard lock(state.cacheLock);
        if (auto it = state.cachedTypes.find(name); it != state.cachedTypes.end()) return it->second;
    }
    const System::Type* found = nullptr;
    // The plain lookup first (it also reads "Name, Assembly"), kept to the snapshot; then
    // the name in each snapshot assembly in order.
    if (const auto* type = System::Type::GetType(typeName); type && state.Contains(type->Assembly())) found = type;
    for (std::size_t i = 0; !found && i < state.assemblies.size(); ++i) found = state.assemblies[i]->GetType(typeName);
    if (found) {
        std::lock_guard lock(state.cacheLock);
        state.cachedTypes.emplace(std::move(name), found);
    }
    return found;
}

} // namespace ModuleRuntime
