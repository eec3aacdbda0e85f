#pragma once
// Module classes for the module table's tests, in four small libraries:
//   ModuleFixtureSupport  the recording base class and its journal (FixtureSupport.cc)
//   assembly "Config"          Config.ConfigModule
//   assembly "ProjectRuntime"  the eight game modules of the table
//   assembly "ModuleRuntime."  stand-ins under the ten system module names, and a few
//                              extra classes. Its name prefixes every "ModuleRuntime.…" class
//                              name without being the framework's own assembly, so a test
//                              that lists it first (ModuleManager::SetAssemblyOrderForTests)
//                              builds the table without the real system modules.
//
// Each module writes "<Kind>:<ShortName>" into the journal: Ctor, Init (the OnInit hook, so
// once per initialisation), Update, LateUpdate, FixedUpdate (their hooks), Clear (every call
// of Clear). A knob "<Kind>:<ShortName>" in Throws() makes Init, Update, LateUpdate,
// FixedUpdate or Clear itself throw, so that the error reaches the module manager.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Modules/ModuleBase.h"

namespace ModuleFixture {

std::vector<std::string>& Journal();
std::set<std::string>& Throws();
// Run by the module's constructor, keyed by the short name.
std::map<std::string, std::function<void()>>& OnConstruct();
void ResetFixture();

class TestModule : public ModuleRuntime::Modules::ModuleBase {
public:
    explicit TestModule(std::string shortName);
    ~TestModule() override;

    const std::string& ShortName() const noexcept { return _shortName; }

    void Init() override;
    void Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) override;
    void LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) override;
    void FixedUpdate(const System::Object* updater) override;
    void Clear() override;

    float lastElapseSeconds = -1;
    float lastRealElapseSeconds = -1;
    std::string lastUpdater;

protected:
    void OnInit() override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnLateUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnFixedUpdate() override;

private:
    void Note(const char* kind);
    void MaybeThrow(const char* kind);

    std::string _shortName;
};

// Module interfaces, one per row of the table, and two that only the extra module or
// nothing implements.
#define MODULE_FIXTURE_INTERFACE(Name) \
    class Name : public virtual ModuleRuntime::Modules::IModule {};
MODULE_FIXTURE_INTERFACE(IConfigModule)
MODULE_FIXTURE_INTERFACE(ITimeManager)
MODULE_FIXTURE_INTERFACE(ISettingModule)
MODULE_FIXTURE_INTERFACE(IEventModule)
MODULE_FIXTURE_INTERFACE(IUIModule)
MODULE_FIXTURE_INTERFACE(IRootModule)
MODULE_FIXTURE_INTERFACE(IServerModule)
MODULE_FIXTURE_INTERFACE(IAtlasModule)
MODULE_FIXTURE_INTERFACE(IRenderSortingModule)
MODULE_FIXTURE_INTERFACE(IAssetsLoaderModule)
MODULE_FIXTURE_INTERFACE(IBridgeModule)
MODULE_FIXTURE_INTERFACE(ISceneModule)
MODULE_FIXTURE_INTERFACE(IGameSettingsModule)
MODULE_FIXTURE_INTERFACE(IEffectManager)
MODULE_FIXTURE_INTERFACE(IStageEffectMgr)
MODULE_FIXTURE_INTERFACE(IPlayerModule)
MODULE_FIXTURE_INTERFACE(IActionModule)
MODULE_FIXTURE_INTERFACE(IGuideModule)
MODULE_FIXTURE_INTERFACE(IProcedureModule)
MODULE_FIXTURE_INTERFACE(IExtraModule)
MODULE_FIXTURE_INTERFACE(IUnusedModule)
#undef MODULE_FIXTURE_INTERFACE

#define MODULE_FIXTURE_MODULE(Name, Interface)                  \
    class Name final : public TestModule, public virtual Interface { \
    public:                                                     \
        Name();                                                 \
        ~Name() override;                                       \
    };
// "Config"
MODULE_FIXTURE_MODULE(ConfigModule, IConfigModule)
// "ProjectRuntime"
MODULE_FIXTURE_MODULE(SettingModule, ISettingModule)
MODULE_FIXTURE_MODULE(GameSettingsModule, IGameSettingsModule)
MODULE_FIXTURE_MODULE(EffectManager, IEffectManager)
MODULE_FIXTURE_MODULE(StageEffectMgr, IStageEffectMgr)
MODULE_FIXTURE_MODULE(PlayerModule, IPlayerModule)
MODULE_FIXTURE_MODULE(ActionModule, IActionModule)
MODULE_FIXTURE_MODULE(GuideModule, IGuideModule)
MODULE_FIXTURE_MODULE(ProcedureFsm, IProcedureModule)
// "ModuleRuntime."
MODULE_FIXTURE_MODULE(TimeManager, ITimeManager)
MODULE_FIXTURE_MODULE(EventModule, IEventModule)
MODULE_FIXTURE_MODULE(UIModule, IUIModule)
MODULE_FIXTURE_MODULE(RootModule, IRootModule)
MODULE_FIXTURE_MODULE(ServerModule, IServerModule)
MODULE_FIXTURE_MODULE(AtlasModule, IAtlasModule)
MODULE_FIXTURE_MODULE(RenderSortingModule, IRenderSortingModule)
MODULE_FIXTURE_MODULE(AssetsLoaderModule, IAssetsLoaderModule)
MODULE_FIXTURE_MODULE(BridgeModule, IBridgeModule)
MODULE_FIXTURE_MODULE(SceneModule, ISceneModule)
// "ModuleRuntime.UIFrame.UIModuleV2": a second implementation of the UI row.
MODULE_FIXTURE_MODULE(UIModuleV2, IUIModule)
// "ModuleRuntime.Fixture.ExtraModule": a module outside the table.
MODULE_FIXTURE_MODULE(ExtraModule, IExtraModule)
#undef MODULE_FIXTURE_MODULE

// "ModuleRuntime.Fixture.NotAModule": creatable, but not a module.
class NotAModule final : public System::Object {
public:
    NotAModule();
};

// "ModuleRuntime.Fixture.AbstractModule": registered, but makes no instance.
class AbstractModule : public TestModule {
public:
    AbstractModule();
    virtual void Pure() = 0;
};

} // namespace ModuleFixture

// Defines a fixture module's constructor and destructor and registers it under its C# name.
#define MODULE_FIXTURE_DEFINE(Name, CSharpName)                                           \
    namespace ModuleFixture {                                                             \
    Name::Name() : TestModule(#Name) {}                                                   \
    Name::~Name() = default;                                                              \
    }                                                                                     \
    MR_REGISTER_TYPE_AS(ModuleFixture::Name, CSharpName, ModuleFixture::TestModule)
