// A stand-in "ProjectRuntime" assembly for the launcher's and the player's tests. Its types
// exist only once the library is loaded:
//   LauncherFixture.Bootstrap        logs when it starts (the launcher's tests)
//   LauncherFixture.ModuleBootstrap  builds the module table, initialises it and starts the
//                                    module update, as the game's bootstrap does (the player's)
// and the game's eight module rows as empty modules.
#include <memory>

#include "core/Modules/ModuleBase.h"
#include "core/Modules/ModuleManager.h"
#include "core/Root/RootComponent.h"
#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "runtime/Type.h"

namespace LauncherFixture {

class Bootstrap : public Engine::MonoBehaviour {
public:
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<Bootstrap>(*this); }

protected:
    void Start() override { Engine::Debug::Log("fixture bootstrap started"); }
};

class ModuleBootstrap : public Engine::MonoBehaviour {
public:
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<ModuleBootstrap>(*this); }

protected:
    void Start() override {
        Engine::Debug::Log("fixture bootstrap started");
        auto root = gameObject()->AddComponent<ModuleRuntime::Root::RootComponent>();
        ModuleRuntime::Modules::ModuleManager::StartInitModules();
        root->StartModuleUpdate();
    }
};

template <int N>
class GameModule final : public ModuleRuntime::Modules::ModuleBase {};

} // namespace LauncherFixture

MR_REGISTER_TYPE(LauncherFixture::Bootstrap, Engine::MonoBehaviour)
MR_REGISTER_TYPE(LauncherFixture::ModuleBootstrap, Engine::MonoBehaviour)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<1>, "ProjectRuntime.Setting.SettingModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<2>, "ProjectRuntime.GameSettings.GameSettingsModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<3>, "ProjectRuntime.Effect.EffectManager", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<4>, "ProjectRuntime.StageEffect.StageEffectMgr", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<5>, "ProjectRuntime.Player.PlayerModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<6>, "ProjectRuntime.PerforceAction.ActionModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<7>, "ProjectRuntime.Guide.GuideModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(LauncherFixture::GameModule<8>, "ProjectRuntime.Procedure.ProcedureFsm", ModuleRuntime::Modules::ModuleBase)
