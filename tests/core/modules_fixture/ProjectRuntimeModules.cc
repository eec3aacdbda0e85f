// Built as the assembly "ProjectRuntime".
#include "ModuleFixture.h"

#include "runtime/Type.h"

// Each line pairs a C++ class name with a dotted text name. The middle part need not match the
// class, as ActionModule under PerforceAction shows, so the strings must be kept exact by hand.
MODULE_FIXTURE_DEFINE(SettingModule, "ProjectRuntime.Setting.SettingModule")
MODULE_FIXTURE_DEFINE(GameSettingsModule, "ProjectRuntime.GameSettings.GameSettingsModule")
MODULE_FIXTURE_DEFINE(EffectManager, "ProjectRuntime.Effect.EffectManager")
MODULE_FIXTURE_DEFINE(StageEffectMgr, "ProjectRuntime.StageEffect.StageEffectMgr")
MODULE_FIXTURE_DEFINE(PlayerModule, "ProjectRuntime.Player.PlayerModule")
MODULE_FIXTURE_DEFINE(ActionModule, "ProjectRuntime.PerforceAction.ActionModule")
MODULE_FIXTURE_DEFINE(GuideModule, "ProjectRuntime.Guide.GuideModule")
MODULE_FIXTURE_DEFINE(ProcedureFsm, "ProjectRuntime.Procedure.ProcedureFsm")
