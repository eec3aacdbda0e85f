#pragma once
// Stand-ins for the module table's rows that a test does not use, so the table can be built in
// a test executable: each joins the assembly its row looks in; the event, time, root and scene
// rows come from the system's own assembly. Include it in one source of an executable only (it
// registers types); MR_ASSEMBLY_NAME is left undefined after it.

#include "core/Modules/ModuleBase.h"
#include "runtime/Type.h"

namespace TestSupport {
template <int N>
class StandIn final : public ModuleRuntime::Modules::ModuleBase {};
} // namespace TestSupport

#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "Config"
MR_REGISTER_TYPE_AS(TestSupport::StandIn<1>, "Config.ConfigModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ProjectRuntime"
MR_REGISTER_TYPE_AS(TestSupport::StandIn<2>, "ProjectRuntime.Setting.SettingModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(TestSupport::StandIn<3>, "ProjectRuntime.GameSettings.GameSettingsModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(TestSupport::StandIn<4>, "ProjectRuntime.Effect.EffectManager", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(TestSupport::StandIn<5>, "ProjectRuntime.StageEffect.StageEffectMgr", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(TestSupport::StandIn<6>, "ProjectRuntime.Player.PlayerModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(TestSupport::StandIn<7>, "ProjectRuntime.PerforceAction.ActionModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(TestSupport::StandIn<8>, "ProjectRuntime.Guide.GuideModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(TestSupport::StandIn<9>, "ProjectRuntime.Procedure.ProcedureFsm", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.UIFrame"
MR_REGISTER_TYPE_AS(TestSupport::StandIn<10>, "ModuleRuntime.UIFrame.UIModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Net"
MR_REGISTER_TYPE_AS(TestSupport::StandIn<11>, "ModuleRuntime.Net.ServerModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.RenderSorting"
MR_REGISTER_TYPE_AS(TestSupport::StandIn<13>, "ModuleRuntime.RenderSorting.RenderSortingModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Bridge"
MR_REGISTER_TYPE_AS(TestSupport::StandIn<15>, "ModuleRuntime.Bridge.BridgeModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
