// The eight game modules of the module table. The sample gives each its interface and the
// log lines of its life; a real game fills them with its systems.
#include "game/Common/SampleModule.h"
#include "runtime/Type.h"

// Expands to an interface, its implementation and both registrations. It opens its own namespace,
// so it must be used at global scope. The interface's destructor is defined outside the class
// body, which gives its virtual table one home in this library. #Impl turns the class name into
// the log prefix, so the name in the log follows the class name.
#define SAMPLE_GAME_MODULE(Ns, Interface, Impl)                                                     \
    namespace ProjectRuntime::Ns {                                                                  \
    class Interface : public virtual ModuleRuntime::Modules::IModule {                              \
    public:                                                                                         \
        ~Interface() override;                                                                      \
    };                                                                                              \
    Interface::~Interface() = default;                                                              \
    class Impl final : public SampleGame::SampleModule, public virtual Interface {                  \
    public:                                                                                         \
        Impl() : SampleModule(#Impl) {}                                                             \
    };                                                                                              \
    }                                                                                               \
    MR_REGISTER_INTERFACE(ProjectRuntime::Ns::Interface, ModuleRuntime::Modules::IModule)           \
    MR_REGISTER_TYPE(ProjectRuntime::Ns::Impl, ModuleRuntime::Modules::ModuleBase, ProjectRuntime::Ns::Interface)

// This line yields ProjectRuntime::Setting::ISettingModule and
// ProjectRuntime::Setting::SettingModule, the latter logging "[SettingModule] Init". Each use
// needs a namespace and class pair not used before, or the definitions clash.
SAMPLE_GAME_MODULE(Setting, ISettingModule, SettingModule)
SAMPLE_GAME_MODULE(GameSettings, IGameSettingsModule, GameSettingsModule)
SAMPLE_GAME_MODULE(Effect, IEffectManager, EffectManager)
SAMPLE_GAME_MODULE(StageEffect, IStageEffectMgr, StageEffectMgr)
SAMPLE_GAME_MODULE(Player, IPlayerModule, PlayerModule)
SAMPLE_GAME_MODULE(PerforceAction, IActionModule, ActionModule)
SAMPLE_GAME_MODULE(Guide, IGuideModule, GuideModule)
SAMPLE_GAME_MODULE(Procedure, IProcedureModule, ProcedureFsm)
