/*
 * Finds a loaded assembly by a linear scan with an exact name match and looks types up through it,
 * so a missing assembly throws while a missing type gives null.
 */
#include "launcher/HotUpdate/HotUpdateContract.h"

#include <string>

#include "runtime/Exception.h"

namespace ResourceUpdater::HotUpdateContract {

const System::Assembly& FindAssembly(std::string_view name) {
    for (const auto* assembly : System::Assembly::GetAssemblies())
        if (assembly->Name() == name) return *assembly;
    throw System::InvalidOperationException("Cannot find assembly for " + std::string(name) + ".");
}

const System::Type* FindType(std::string_view assemblyName, std::string_view fullName) {
    return FindAssembly(assemblyName).GetType(fullName);
}

} // namespace ResourceUpdater::HotUpdateContract
