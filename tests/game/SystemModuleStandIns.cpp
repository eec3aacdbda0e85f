// Stand-ins for the system's own modules that this tree does not build yet, each in an
// assembly named after its namespace. The bootstrap test searches one of these only where the
// system's assembly lacks the real module, so real modules are used as soon as they exist.
#include "SystemModuleStandIns.h"

#include "core/Modules/ModuleBase.h"
#include "runtime/Type.h"

namespace GameTests {
template <int N>
class SystemStandIn final : public ModuleRuntime::Modules::ModuleBase {};

const std::vector<std::pair<std::string, std::string>>& SystemModuleRows() {
    static const std::vector<std::pair<std::string, std::string>> rows = {
        {"ModuleRuntime.TimeMgr", "ModuleRuntime.TimeMgr.TimeManager"},
        {"ModuleRuntime.Event", "ModuleRuntime.Event.EventModule"},
        {"ModuleRuntime.UIFrame", "ModuleRuntime.UIFrame.UIModule"},
        {"ModuleRuntime.Root", "ModuleRuntime.Root.RootModule"},
        {"ModuleRuntime.Net", "ModuleRuntime.Net.ServerModule"},
        {"ModuleRuntime.Atlas", "ModuleRuntime.Atlas.AtlasModule"},
        {"ModuleRuntime.RenderSorting", "ModuleRuntime.RenderSorting.RenderSortingModule"},
        {"ModuleRuntime.Assets", "ModuleRuntime.Assets.AssetsLoaderModule"},
        {"ModuleRuntime.Bridge", "ModuleRuntime.Bridge.BridgeModule"},
        {"ModuleRuntime.Scene", "ModuleRuntime.Scene.SceneModule"},
    };
    return rows;
}

std::vector<std::string> AssemblyOrderWithStandIns() {
    std::vector<std::string> order{"Config", "ProjectRuntime"};
    // Null when no such assembly is registered. The loop then treats every row as lacking, which
    // gives thirteen entries in all.
    const System::Assembly* system = System::Assembly::Find("ModuleRuntime");
    for (const auto& [assembly, type] : SystemModuleRows())
        if (!system || !system->GetType(type)) order.push_back(assembly);
    order.push_back("ModuleRuntime");
    return order;
}

} // namespace GameTests

#undef MR_ASSEMBLY_NAME
// Names the assembly for the registration that follows. It is undefined before each new value
// because redefining a macro with different text is an error.
#define MR_ASSEMBLY_NAME "ModuleRuntime.TimeMgr"
// Both the template number and the name must be unique among these registrations, and the name
// must be spelled as in SystemModuleRows, since the lookup goes by that string.
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<1>, "ModuleRuntime.TimeMgr.TimeManager", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Event"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<2>, "ModuleRuntime.Event.EventModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.UIFrame"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<3>, "ModuleRuntime.UIFrame.UIModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Root"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<4>, "ModuleRuntime.Root.RootModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Net"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<5>, "ModuleRuntime.Net.ServerModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Atlas"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<6>, "ModuleRuntime.Atlas.AtlasModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.RenderSorting"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<7>, "ModuleRuntime.RenderSorting.RenderSortingModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Assets"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<8>, "ModuleRuntime.Assets.AssetsLoaderModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Bridge"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<9>, "ModuleRuntime.Bridge.BridgeModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Scene"
MR_REGISTER_TYPE_AS(GameTests::SystemStandIn<10>, "ModuleRuntime.Scene.SceneModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
