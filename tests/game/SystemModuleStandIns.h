#pragma once
#include <string>
#include <utility>
#include <vector>

namespace GameTests {
// (stand-in assembly, module class) of the ten system rows of the module table.
const std::vector<std::pair<std::string, std::string>>& SystemModuleRows();
// The game's assemblies, a stand-in for each system module the system's assembly lacks, then
// the system's assembly: the order for ModuleManager::SetAssemblyOrderForTests.
std::vector<std::string> AssemblyOrderWithStandIns();
} // namespace GameTests
