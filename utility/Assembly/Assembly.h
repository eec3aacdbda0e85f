#pragma once
// Utility::Assembly: the code assemblies loaded when it is first used (libraries opened
// later, such as the hot-update ones, are not in the snapshot) and a type lookup by name
// over them, with a cache of the names found.

#include <string_view>
#include <vector>

#include "runtime/Type.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Assembly {
public:
    Assembly() = delete;

    static const std::vector<const System::Assembly*>& GetAssemblies();
    static std::vector<const System::Type*> GetTypes();
    // Empties the list and fills it with every type of the snapshot; null raises
    // InvalidOperationException "Results is invalid.".
    static void GetTypes(std::vector<const System::Type*>* results);
    // A type of the snapshot by full name ("Name" or "Name, Assembly"), or null. Only hits
    // are cached. An empty name raises InvalidOperationException "Type name is invalid.".
    static const System::Type* GetType(std::string_view typeName);
};

} // namespace ModuleRuntime
