// The module table for the UI module's tests: the test loader and atlas module in their
// rows, plain stand-ins for the rows the tests do not use.

#include "UIModuleTestSupport.h"

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace UiModuleTest {

// N is not used in the body. It makes each row a C++ type of its own, so that one empty class can
// be registered under many module names.
template <int N>
class StandIn final : public ModuleRuntime::Modules::ModuleBase {};

// Makes nothing yet: it logs the key and queues the load for Pump, which reports the outcome
// through the queued handle. Asking twice for one key gives two requests and two loads. The last
// argument has no effect here.
InstanceHandle TestAssetsLoader::InstantiateAsync(const std::string& key, const Engine::Ref<Engine::Transform>& parent,
                                                  bool instantiateInWorldSpace, bool) {
    auto handle = InstanceHandle::Create(key);
    requests.push_back(key);
    // The frame number is what lets Pump put the load off to a later frame.
    pending.push_back({handle, key, parent, instantiateInWorldSpace, Engine::Time::frameCount()});
    return handle;
}

// Every call is counted, even one with a handle that is no longer valid, so a test can detect a
// double release. Validity is read before Release, since afterwards it would no longer tell
// whether the handle was live.
bool TestAssetsLoader::ReleaseInstance(const InstanceHandle& handle) {
    ++releases;
    const bool valid = handle.IsValid();
    handle.Release();
    return valid;
}

void TestAssetsLoader::Pump() {
    // The queue is taken out before the loop, because the loop itself pushes to pending, and so
    // may code run by a clone as it wakes. The clear gives the moved-from vector a known empty
    // state.
    auto list = std::move(pending);
    pending.clear();
    for (auto& p : list) {
        // A load asked for in frame 10 waits through frame 10 and can finish from frame 11 on. The
        // hold comes before the validity check, so a held load that was given back stays queued
        // until its key is let go.
        if (hold.contains(p.key) || p.frame >= Engine::Time::frameCount()) {
            pending.push_back(std::move(p));
            continue;
        }
        if (!p.handle.IsValid()) continue;  // given back while loading: nothing is made
        if (fail.contains(p.key)) {
            // The failure travels through the handle, so it surfaces where the load is awaited and
            // not in this loop.
            p.handle.state()->Fail(std::make_exception_ptr(System::InvalidOperationException("cannot load " + p.key)));
            continue;
        }
        auto tpl = Engine::Resources::Load<Engine::GameObject>(p.key);
        if (!tpl) {
            p.handle.state()->Fail(std::make_exception_ptr(System::InvalidOperationException("no template " + p.key)));
            continue;
        }
        // The handle is completed after the clone exists, so whoever waits on it gets a finished
        // object.
        auto clone = Engine::Object::Instantiate(tpl, p.parent, p.worldSpace);
        p.handle.state()->Complete(clone);
    }
}

// Passes on the scaled and the unscaled frame time. Through this call the loader's OnUpdate runs,
// and with it Pump.
void ModuleDriver::Update() {
    ModuleRuntime::Modules::ModuleManager::Update(Engine::Time::deltaTime(), Engine::Time::unscaledDeltaTime());
}
void ModuleDriver::LateUpdate() {
    ModuleRuntime::Modules::ModuleManager::LateUpdate(Engine::Time::deltaTime(), Engine::Time::unscaledDeltaTime());
}

void UIModuleFixture::SetUp() {
    EngineFixture::SetUp();
    using ModuleRuntime::Modules::ModuleManager;
    // Static state outlives a test, so it is reset here as well as in TearDown.
    ModuleRuntime::UIFrame::ePanelPathHelper::ResetForTests();
    Engine::Resources::Reset();
    TestAtlasModule::loading = false;
    ModuleManager::ResetForTests();
    // Must be set before the first GetModule call. Apart from "ModuleRuntime", each name here has
    // its registrations at the end of this file.
    ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{
        "Config", "ProjectRuntime", "ModuleRuntime.Net", "ModuleRuntime.Atlas", "ModuleRuntime.RenderSorting",
        "ModuleRuntime.Assets", "ModuleRuntime.Bridge", "ModuleRuntime.Scene", "ModuleRuntime"});
    module = std::dynamic_pointer_cast<ModuleRuntime::UIFrame::UIModule>(
        ModuleManager::GetModule<ModuleRuntime::UIFrame::IUIModule>());
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // its pointers.
    ASSERT_TRUE(module);
    loader = std::dynamic_pointer_cast<TestAssetsLoader>(ModuleManager::GetModule<ModuleRuntime::Assets::IAssetsLoaderModule>());
    ASSERT_TRUE(loader);
    events = ModuleManager::GetModule<ModuleRuntime::Event::IEventModule>();
    ModuleManager::StartInitModules();

    uiRootObject = Engine::GameObject::Create("UIRoot");
    uiRootObject->AddComponent<Engine::RectTransform>();
    uiComponent = uiRootObject->AddComponent<ModuleRuntime::UIFrame::UIComponent>();
    uiComponent->uiRoot = uiRootObject->transform();
    uiComponent->SetUIModuleForTests(module);
    // The driver lives on the root object, so the module updates end when TearDown destroys the
    // root.
    uiRootObject->AddComponent<ModuleDriver>();
    module->Initialize(events, {}, uiRootObject->transform(), {});
}

void UIModuleFixture::TearDown() {
    using ModuleRuntime::Modules::ModuleManager;
    // Panels are closed while the root and the loader still exist. Persistent panels survive
    // ClearAll; their views go with the root object below.
    if (module) module->ClearAll();
    if (uiComponent) uiComponent->SetUIModuleForTests(nullptr);
    // Destroyed at once, as no further frame is stepped that could carry out a deferred destroy.
    if (uiRootObject) Engine::Object::DestroyImmediate(uiRootObject);
    // The fixture lets go of its modules before the manager is reset, so that it does not keep
    // them alive into the next test.
    module.reset();
    loader.reset();
    events.reset();
    ModuleManager::ResetForTests();
    ModuleManager::SetAssemblyOrderForTests(std::nullopt);
    ModuleRuntime::UIFrame::UIComponent::ResetForTests();
    ModuleRuntime::UIFrame::ePanelPathHelper::ResetForTests();
    Engine::Resources::Reset();
    TestAtlasModule::loading = false;
    EngineFixture::TearDown();
}

} // namespace UiModuleTest

#undef MR_ASSEMBLY_NAME
// The registrations that follow use the name in force at that point, so it is redefined before
// each group.
#define MR_ASSEMBLY_NAME "Config"
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<1>, "Config.ConfigModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ProjectRuntime"
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<2>, "ProjectRuntime.Setting.SettingModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<3>, "ProjectRuntime.GameSettings.GameSettingsModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<4>, "ProjectRuntime.Effect.EffectManager", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<5>, "ProjectRuntime.StageEffect.StageEffectMgr", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<6>, "ProjectRuntime.Player.PlayerModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<7>, "ProjectRuntime.PerforceAction.ActionModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<8>, "ProjectRuntime.Guide.GuideModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<9>, "ProjectRuntime.Procedure.ProcedureFsm", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Net"
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<11>, "ModuleRuntime.Net.ServerModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Atlas"
MR_REGISTER_TYPE_AS(UiModuleTest::TestAtlasModule, "ModuleRuntime.Atlas.AtlasModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.RenderSorting"
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<13>, "ModuleRuntime.RenderSorting.RenderSortingModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Assets"
MR_REGISTER_TYPE_AS(UiModuleTest::TestAssetsLoader, "ModuleRuntime.Assets.AssetsLoaderModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Bridge"
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<15>, "ModuleRuntime.Bridge.BridgeModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Scene"
MR_REGISTER_TYPE_AS(UiModuleTest::StandIn<16>, "ModuleRuntime.Scene.SceneModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
