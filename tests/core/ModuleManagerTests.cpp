// The module table: its build (order, re-entry, remembered failure), lookup by interface,
// the per-frame driver with its error handling, replacing and adding modules, the
// assembly-prefix rule and shutdown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModuleTestSupport.h"
#include "core/Modules/ModuleBase.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "runtime/Exception.h"

using namespace ModuleFixture;
using ModuleRuntime::Modules::IModule;
using ModuleRuntime::Modules::ModuleBase;
using ModuleRuntime::Modules::ModuleManager;
using ModuleRuntime::Modules::ShutdownType;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using ModuleTable = ModuleTest;

std::string Message(const std::function<void()>& call) {
    try {
        call();
    } catch (const System::InvalidOperationException& e) {
        return e.Message();
    }
    return "(nothing thrown)";
}

// A null pointer passes through the cast as null, so an empty slot and a module that is no
// TestModule both give "(none)".
std::string NameOf(const std::shared_ptr<IModule>& module) {
    auto* test = dynamic_cast<TestModule*>(module.get());
    return test ? test->ShortName() : "(none)";
}

// Compared letter for letter with the logged text, spelling included, so this string and the
// manager's message have to change together.
const std::string kMissingTail =
    " doesn't exit or has bean cleared, if this is raised during the shutdown, you should check the module "
    "dependencies based on their priorities";

// ---- building the table

TEST_F(ModuleTable, BuildsTheNineteenRowsInSlotOrderWithoutInitialisingThem) {
    // A row's position is its slot number. Later tests use these numbers directly, for example 1
    // for TimeManager, 2 for SettingModule, 3 for EventModule, 4 for UIModule and 5 for
    // RootModule.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Config.IConfigModule", "Config.ConfigModule"},
        {"ModuleRuntime.TimeMgr.ITimeManager", "ModuleRuntime.TimeMgr.TimeManager"},
        {"ProjectRuntime.Setting.ISettingModule", "ProjectRuntime.Setting.SettingModule"},
        {"ModuleRuntime.Event.IEventModule", "ModuleRuntime.Event.EventModule"},
        {"ModuleRuntime.UIFrame.IUIModule", "ModuleRuntime.UIFrame.UIModule"},
        {"ModuleRuntime.Root.IRootModule", "ModuleRuntime.Root.RootModule"},
        {"ModuleRuntime.Net.IServerModule", "ModuleRuntime.Net.ServerModule"},
        {"ModuleRuntime.Atlas.IAtlasModule", "ModuleRuntime.Atlas.AtlasModule"},
        {"ModuleRuntime.RenderSorting.IRenderSortingModule", "ModuleRuntime.RenderSorting.RenderSortingModule"},
        {"ModuleRuntime.Assets.IAssetsLoaderModule", "ModuleRuntime.Assets.AssetsLoaderModule"},
        {"ModuleRuntime.Bridge.IBridgeModule", "ModuleRuntime.Bridge.BridgeModule"},
        {"ModuleRuntime.Scene.ISceneModule", "ModuleRuntime.Scene.SceneModule"},
        {"ProjectRuntime.GameSettings.IGameSettingsModule", "ProjectRuntime.GameSettings.GameSettingsModule"},
        {"ProjectRuntime.Effect.IEffectManager", "ProjectRuntime.Effect.EffectManager"},
        {"ProjectRuntime.StageEffect.IStageEffectMgr", "ProjectRuntime.StageEffect.StageEffectMgr"},
        {"ProjectRuntime.Player.IPlayerModule", "ProjectRuntime.Player.PlayerModule"},
        {"ProjectRuntime.PerforceAction.IActionModule", "ProjectRuntime.PerforceAction.ActionModule"},
        {"ProjectRuntime.Guide.IGuideModule", "ProjectRuntime.Guide.GuideModule"},
        {"ProjectRuntime.Procedure.IProcedureModule", "ProjectRuntime.Procedure.ProcedureFsm"},
    };
    const auto& config = ModuleManager::ModuleImplementationConfig();
    ASSERT_EQ(config.Count(), 19);
    auto keys = config.OrderedKeys();
    for (int i = 0; i < 19; ++i) {
        const auto& [interfaceName, implementation] = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(keys[i], interfaceName) << "row " << i;
        EXPECT_EQ(config.OrderedValues()[i], implementation) << "row " << i;
        auto module = ModuleManager::RuntimeModule(i);
        ASSERT_NE(module, nullptr) << "slot " << i;
        // The entity name is the class's full name, found through the registry.
        EXPECT_EQ(dynamic_cast<System::Object&>(*module).ToString(), implementation);
        // Being in the table does not mean being initialised; that waits for StartInitModules or
        // the first update.
        EXPECT_FALSE(module->StartInitialized()) << implementation;
    }
    // The table has 20 slots and the rows fill 0 to 18, which leaves the last one empty.
    EXPECT_EQ(ModuleManager::RuntimeModule(19), nullptr);
    EXPECT_EQ(ModuleManager::Count(), 19);
    EXPECT_FALSE(ModuleManager::HasShutdown());
    // Constructors ran in slot order, once each, and no other call was noted.
    EXPECT_THAT(Take(), ElementsAreArray(Entries("Ctor", Slots(0, 18))));
    EXPECT_THAT(Errors(), ::testing::IsEmpty());
}

TEST_F(ModuleTable, AModuleConstructorMayLookUpTheModulesBuiltBeforeIt) {
    std::shared_ptr<ITimeManager> timeSeenFromEvent;
    std::shared_ptr<IUIModule> uiSeenFromEvent;
    int countSeenFromEvent = -1;
    // This hook runs inside EventModule's constructor, while the table is still being built, so
    // its lookups re-enter the manager and must see the half-filled table without starting a
    // second build.
    OnConstruct()["EventModule"] = [&] {
        timeSeenFromEvent = ModuleManager::GetModule<ITimeManager>();
        uiSeenFromEvent = ModuleManager::GetModule<IUIModule>();
        countSeenFromEvent = ModuleManager::Count();
    };
    EXPECT_EQ(ModuleManager::Count(), 19);
    // The two pointers have different interface types, so the lookup result is cast to IModule
    // before the comparison.
    EXPECT_EQ(std::dynamic_pointer_cast<IModule>(timeSeenFromEvent), ModuleManager::RuntimeModule(1));
    EXPECT_EQ(uiSeenFromEvent, nullptr);  // slot 4 is not built yet
    EXPECT_EQ(countSeenFromEvent, 4);     // slot 3's number is handed out before its creation
    // Exactly one error: the lookup of slot 1 succeeded, and the one for slot 4 was reported and
    // answered with null.
    EXPECT_THAT(Errors(), ElementsAreArray({"Module ModuleFixture.IUIModule" + kMissingTail}));
    EXPECT_EQ(NameOf(ModuleManager::RuntimeModule(3)), "EventModule");
}

TEST_F(ModuleTable, AFailedBuildRaisesTheSameErrorAtEveryLaterUse) {
    // Only the game's first assembly: slot 0 is built, slot 1 has no assembly.
    ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{"Config"});
    const System::Exception* first = nullptr;
    try {
        ModuleManager::StartInitModules();
        FAIL() << "the build should fail";
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Cannot find assembly for ModuleRuntime.TimeMgr.TimeManager.");
        // Only the address is kept and it is never followed; it serves to tell whether later
        // failures raise this same exception object.
        first = &e;
    }
    // Covers lookup, update, the shutdown query, shutdown and adding a module: each one meets the
    // remembered failure before it does its own work.
    const std::vector<std::function<void()>> laterUses = {
        [] { ModuleManager::GetModule<IConfigModule>(); },
        [] { ModuleManager::Update(0.1f, 0.1f); },
        [] { ModuleManager::HasShutdown(); },
        [] { ModuleManager::Shutdown(ShutdownType::Clear); },
        [] { ModuleManager::CreateOrReloadModule<IExtraModule>("ModuleRuntime.Fixture.ExtraModule"); },
    };
    // Even with the stand-ins back, the table is not built again.
    ModuleManager::SetAssemblyOrderForTests(StandInOrder());
    for (std::size_t i = 0; i < laterUses.size(); ++i) {
        try {
            laterUses[i]();
            ADD_FAILURE() << "use " << i << " should fail";
        } catch (const System::InvalidOperationException& e) {
            // Comparing addresses is stricter than comparing messages, since a second failed build
            // would raise a new object with the same text.
            EXPECT_EQ(&e, first) << "use " << i;
        }
    }
    // One constructor in total: slot 0 was built once, and nothing was built by the later uses.
    EXPECT_THAT(Take(), ElementsAreArray({"Ctor:ConfigModule"}));
}

// ---- lookup

TEST_F(ModuleTable, GetModuleFindsEachRowByItsInterfaceBeforeAnyInitialisation) {
    // The lookups return different interface types, so each result is converted to IModule to fit
    // one list. The position in the list is the slot expected to answer.
    const std::vector<std::function<std::shared_ptr<IModule>()>> lookups = {
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IConfigModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<ITimeManager>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<ISettingModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IEventModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IUIModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IRootModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IServerModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IAtlasModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IRenderSortingModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IAssetsLoaderModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IBridgeModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<ISceneModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IGameSettingsModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IEffectManager>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IStageEffectMgr>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IPlayerModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IActionModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IGuideModule>()); },
        [] { return std::shared_ptr<IModule>(ModuleManager::GetModule<IProcedureModule>()); },
    };
    for (int slot = 0; slot < 19; ++slot) {
        auto found = lookups[static_cast<std::size_t>(slot)]();
        EXPECT_EQ(found, ModuleManager::RuntimeModule(slot)) << "slot " << slot;
        EXPECT_FALSE(found->StartInitialized());
    }
    // IModule itself is a registered interface: the first slot answers, without complaint.
    EXPECT_EQ(ModuleManager::GetModule<IModule>(), ModuleManager::RuntimeModule(0));
    EXPECT_THAT(Errors(), ::testing::IsEmpty());
}

TEST_F(ModuleTable, GetModuleWithAClassComplainsButStillAnswers) {
    struct Case {
        std::function<std::shared_ptr<IModule>()> lookup;
        int slot;
        std::string typeName;
    };
    const std::vector<Case> cases = {
        // A registered class: printed by its C# name.
        {[] { return std::shared_ptr<IModule>(ModuleManager::GetModule<TimeManager>()); }, 1,
         "ModuleRuntime.TimeMgr.TimeManager"},
        // An abstract class that is registered as a class, not an interface.
        {[] { return std::shared_ptr<IModule>(ModuleManager::GetModule<ModuleBase>()); }, 0,
         "ModuleRuntime.Modules.ModuleBase"},
    };
    for (const auto& c : cases) {
        // Drops the earlier case's complaint, so that exactly one line is expected for each class.
        ClearLines();
        // The search goes by slot and takes the first module of the asked type, so ModuleBase is
        // answered by slot 0 and TimeManager by slot 1.
        EXPECT_EQ(c.lookup(), ModuleManager::RuntimeModule(c.slot)) << c.typeName;
        EXPECT_THAT(Errors(), ElementsAreArray({"The Module " + c.typeName +
                                                " you try to get isn't Interface, Make sure use the 'IModule' interface"}));
    }
}

TEST_F(ModuleTable, GetModuleOfAnAbsentInterfaceLogsAndReturnsNull) {
    EXPECT_EQ(ModuleManager::GetModule<IUnusedModule>(), nullptr);
    EXPECT_THAT(Errors(), ElementsAreArray({"Module ModuleFixture.IUnusedModule" + kMissingTail}));
}

// ---- initialisation and the per-frame calls

TEST_F(ModuleTable, StartInitModulesInitialisesEachModuleOnceAndSurvivesAFailingOne) {
    Throws().insert("Init:SettingModule");
    ModuleManager::StartInitModules();
    // The second call passes over modules that are already initialised and tries the failed one
    // again, which is where the second error comes from.
    ModuleManager::StartInitModules();
    std::vector<int> others = Slots(0, 18);
    // Index 2 is SettingModule, whose Init throws before it is noted in the journal.
    others.erase(others.begin() + 2);
    auto journal = Take();
    // The first call also built the table, so 19 constructor entries come before the Init entries.
    journal.erase(journal.begin(), journal.begin() + 19);  // the constructors
    EXPECT_THAT(journal, ElementsAreArray(Entries("Init", others)));
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 2u);  // the failing module fails at both calls
    for (const auto& line : errors) {
        EXPECT_THAT(line, StartsWith("error init module ProjectRuntime.Setting.SettingModule "
                                     "System.InvalidOperationException: planted failure Init:SettingModule"));
    }
    // The failed module counts as not started, which is why it is tried again, while its neighbour
    // in slot 3 was initialised as usual.
    EXPECT_FALSE(ModuleManager::RuntimeModule(2)->StartInitialized());
    EXPECT_TRUE(ModuleManager::RuntimeModule(3)->IsSelfInitialized());
}

TEST_F(ModuleTable, AModuleThatThrowsIsLoggedAndTheLaterModulesStillRunThatFrame) {
    struct Case {
        std::string kind;
        std::function<void()> call;
        std::string prefix;
    };
    // Each driver has its own wording for the error, and the one for FixedUpdate names the module
    // twice; the prefixes must match as they stand.
    const std::vector<Case> cases = {
        {"Update", [] { ModuleManager::Update(0.25f, 0.5f); },
         "Exception in updating module ModuleRuntime.Event.EventModule: "},
        {"LateUpdate", [] { ModuleManager::LateUpdate(0.25f, 0.5f); },
         "Exception in late-updating system ModuleRuntime.Event.EventModule: "},
        {"FixedUpdate", [] { ModuleManager::FixedUpdate(); },
         "Exception in fix-updating module ModuleRuntime.Event.EventModule ModuleRuntime.Event.EventModule: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Begins each case with a new table and no failure planted by the case before.
        TearDown();
        SetUp();
        ModuleManager::StartInitModules();
        Take();
        Throws().insert(c.kind + ":EventModule");
        c.call();
        std::vector<int> others = Slots(0, 18);
        // Removes slot 3, the planted failure. The 18 others must appear in slot order, those
        // after it included.
        others.erase(others.begin() + 3);
        EXPECT_THAT(Take(), ElementsAreArray(Entries(c.kind, others)));
        auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], StartsWith(c.prefix + "System.InvalidOperationException: planted failure " + c.kind +
                                          ":EventModule"));
    }
}

TEST_F(ModuleTable, UpdateInitialisesLazilyAndPassesTimesAndTheUpdater) {
    // Without a call to StartInitModules first, the update has to build the table and initialise
    // the modules on its own.
    ModuleManager::Update(0.25f, 0.5f);
    auto journal = Take();
    journal.erase(journal.begin(), journal.begin() + 19);
    std::vector<std::string> expected;
    for (int slot = 0; slot < 19; ++slot) {
        // Init and Update alternate slot by slot: a module is initialised right before its own
        // first update, not in a separate pass over the whole table.
        expected.push_back("Init:" + SlotNames()[static_cast<std::size_t>(slot)]);
        expected.push_back("Update:" + SlotNames()[static_cast<std::size_t>(slot)]);
    }
    EXPECT_THAT(journal, ElementsAreArray(expected));
    auto procedure = ModuleManager::GetModule<ProcedureFsm>();
    // The two times differ, so swapped arguments would be noticed.
    EXPECT_EQ(procedure->lastElapseSeconds, 0.25f);
    EXPECT_EQ(procedure->lastRealElapseSeconds, 0.5f);
    EXPECT_EQ(procedure->lastUpdater, "ModuleManager instance");
}

TEST_F(ModuleTable, ASecondUpdateInOneFrameIsRefusedByEachModuleAndLogged) {
    ModuleManager::Update(0.1f, 0.1f);
    Take();
    ModuleManager::Update(0.1f, 0.1f);  // same engine frame
    // No module ran twice, although the driver visited all of them again.
    EXPECT_THAT(Take(), ::testing::IsEmpty());
    auto errors = Errors();
    // One refusal for each of the 19 modules: the exception from the first did not keep the others
    // from being tried.
    ASSERT_EQ(errors.size(), 19u);
    EXPECT_THAT(errors[0], StartsWith("Exception in updating module Config.ConfigModule: "));
    EXPECT_THAT(errors[0], HasSubstr(" Bean Config.ConfigModule's Update has been called multiple times this frame, "
                                     "last updater ModuleManager instance, this updater ModuleManager instance"));
    // The next frame is accepted again.
    Engine::Player::Step();
    ModuleManager::Update(0.1f, 0.1f);
    EXPECT_THAT(Take(), ElementsAreArray(Entries("Update", Slots(0, 18))));
}

// ---- replacing and adding modules

TEST_F(ModuleTable, ReloadReplacesTheModuleInItsSlotAfterCreatingTheNewOne) {
    ModuleManager::StartInitModules();
    // Holding a reference keeps the replaced module alive, so its state can be checked after it
    // has left the table.
    auto old = ModuleManager::RuntimeModule(4);
    Take();
    ModuleManager::CreateOrReloadModule<IUIModule>("ModuleRuntime.UIFrame.UIModuleV2");
    // The order matters: the new module is constructed before the old one is cleared, so a failed
    // construction leaves the old one working. Init comes last, once the slot is free.
    EXPECT_THAT(Take(), ElementsAreArray({"Ctor:UIModuleV2", "Clear:UIModule", "Init:UIModuleV2"}));
    EXPECT_EQ(NameOf(ModuleManager::RuntimeModule(4)), "UIModuleV2");
    EXPECT_EQ(NameOf(ModuleManager::GetModule<IUIModule>()), "UIModuleV2");
    EXPECT_FALSE(old->StartInitialized());
    // The new module takes over slot 4, so the count does not grow.
    EXPECT_EQ(ModuleManager::Count(), 19);
}

TEST_F(ModuleTable, ABadImplementationLeavesTheOldModuleInPlace) {
    struct Case {
        std::string impl;
        std::string message;
    };
    // One case for each step of creation: finding the assembly, finding the type, making an
    // instance, and checking that the instance is a module.
    const std::vector<Case> cases = {
        {"Nowhere.UIModule", "Cannot find assembly for Nowhere.UIModule."},
        {"ModuleRuntime.UIFrame.Missing", "Cannot find module type 'ModuleRuntime.UIFrame.Missing' in its assembly."},
        {"ModuleRuntime.Fixture.AbstractModule", "ModuleRuntime.Fixture.AbstractModule's moduleInstance Created is null"},
        {"ModuleRuntime.Fixture.NotAModule", "ModuleRuntime.Fixture.NotAModule's is not a module"},
    };
    ModuleManager::StartInitModules();
    auto old = ModuleManager::RuntimeModule(4);
    Take();
    for (const auto& c : cases) {
        EXPECT_EQ(Message([&] { ModuleManager::CreateOrReloadModule<IUIModule>(c.impl); }), c.message);
        EXPECT_EQ(ModuleManager::RuntimeModule(4), old) << c.impl;
        // The same errors when no slot is replaced, and no slot is used up.
        EXPECT_EQ(Message([&] { ModuleManager::CreateOrReloadModule<IExtraModule>(c.impl); }), c.message);
        EXPECT_EQ(ModuleManager::Count(), 19) << c.impl;
    }
    EXPECT_THAT(Take(), ::testing::IsEmpty());
    EXPECT_TRUE(old->IsSelfInitialized());
    EXPECT_EQ(ModuleManager::RuntimeModule(19), nullptr);
}

TEST_F(ModuleTable, ANewModuleTakesTheNextFreeSlotAndIsDriven) {
    struct Case {
        bool afterShutdown;
        int slot;
    };
    // The next free slot follows the count: with 19 modules it is 19, the last of the table, and
    // after a shutdown the count is 0, so numbering begins again at slot 0.
    for (const Case c : {Case{false, 19}, Case{true, 0}}) {
        SCOPED_TRACE(c.afterShutdown ? "after shutdown" : "full table");
        TearDown();
        SetUp();
        if (c.afterShutdown) ModuleManager::Shutdown(ShutdownType::Clear);
        else ModuleManager::Count();  // built
        Take();
        ModuleManager::CreateOrReloadModule<IExtraModule>("ModuleRuntime.Fixture.ExtraModule");
        // A module added by hand is initialised at once and does not wait for the next frame.
        EXPECT_THAT(Take(), ElementsAreArray({"Ctor:ExtraModule", "Init:ExtraModule"}));
        EXPECT_EQ(NameOf(ModuleManager::RuntimeModule(c.slot)), "ExtraModule");
        EXPECT_EQ(ModuleManager::Count(), c.slot + 1);
        EXPECT_EQ(NameOf(ModuleManager::GetModule<IExtraModule>()), "ExtraModule");
        Engine::Player::Step();
        ModuleManager::Update(0.1f, 0.1f);
        auto journal = Take();
        // The added module has the highest slot in both cases, so its update comes last.
        EXPECT_EQ(journal.back(), "Update:ExtraModule");
        // Reloading it again replaces it in the same slot.
        ModuleManager::CreateOrReloadModule<IExtraModule>("ModuleRuntime.Fixture.ExtraModule");
        EXPECT_EQ(ModuleManager::Count(), c.slot + 1);
    }
}

TEST_F(ModuleTable, ATwentyFirstModuleIsRefused) {
    // Nothing in the table is an IUnusedModule, so each call asks for a new slot.
    ModuleManager::CreateOrReloadModule<IUnusedModule>("ModuleRuntime.Fixture.ExtraModule");
    // 19 built modules plus this one fill the table.
    EXPECT_EQ(ModuleManager::Count(), 20);
    Take();
    // The slot check comes before creation, so the refused module is never constructed.
    EXPECT_EQ(Message([] { ModuleManager::CreateOrReloadModule<IUnusedModule>("ModuleRuntime.Fixture.ExtraModule"); }),
              "Cannot add module ModuleRuntime.Fixture.ExtraModule: all 20 module slots are taken.");
    EXPECT_EQ(ModuleManager::Count(), 20);
    EXPECT_THAT(Take(), ::testing::IsEmpty());  // not even constructed
    // The driver still visits exactly the 20 slots.
    ModuleManager::Update(0.1f, 0.1f);
    EXPECT_EQ(Take().back(), "Update:ExtraModule");
    EXPECT_THAT(Errors(), ::testing::IsEmpty());
}

// ---- the assembly-prefix rule

TEST_F(ModuleTable, TheFirstListedAssemblyThatPrefixesTheNameIsTheOnlyOneSearched) {
    // Both "ModuleRuntime" (the framework) and "ModuleRuntime." prefix the name; only the
    // second holds the class.
    struct Case {
        // A null order stands for the process's own load order, while a list replaces it.
        std::optional<std::vector<std::string>> order;
        std::string message;  // empty: created
    };
    const std::string impl = "ModuleRuntime.Fixture.ExtraModule";
    const std::string notFound = "Cannot find module type '" + impl + "' in its assembly.";
    // "ModuleRuntime" also prefixes "ModuleRuntime.Fixture.ExtraModule", so when it is listed
    // first the search stops there and reports the type as not found. In the last case neither
    // name is a prefix, and the error speaks of the assembly instead.
    const std::vector<Case> cases = {
        {std::vector<std::string>{"ModuleRuntime.", "ModuleRuntime"}, ""},
        {std::vector<std::string>{"ModuleRuntime", "ModuleRuntime."}, notFound},
        // The process's own load order: the framework loads before the libraries built on it.
        {std::nullopt, notFound},
        {std::vector<std::string>{"Config", "ProjectRuntime"}, "Cannot find assembly for " + impl + "."},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        ModuleManager::Count();  // built from the stand-ins
        // Set only after the table has been built, because the build looks up its 19 classes
        // through the same order.
        ModuleManager::SetAssemblyOrderForTests(c.order);
        std::string message = Message([&] { ModuleManager::CreateOrReloadModule<IExtraModule>(impl); });
        if (c.message.empty()) {
            EXPECT_EQ(message, "(nothing thrown)");
            EXPECT_EQ(NameOf(ModuleManager::RuntimeModule(19)), "ExtraModule");
        } else {
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(ModuleManager::RuntimeModule(19), nullptr);
        }
    }
}

// ---- shutdown

TEST_F(ModuleTable, ShutdownClearsInReverseOrderLogsAndThenStopsRestartsOrQuits) {
    struct Case {
        ShutdownType type;
        std::string name;
        bool quits;
        bool restarts;
    };
    // Quit and restart exclude each other, and Clear does neither.
    const std::vector<Case> cases = {
        {ShutdownType::Clear, "Clear", false, false},
        {ShutdownType::Restart, "Restart", false, true},
        {ShutdownType::Quit, "Quit", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Boot is first in the build list and Game is the active scene, so a restart shows as a
        // change back to Boot.
        Engine::SceneManager::SetBuildList({"Assets/Scenes/Boot.unity", "Assets/Scenes/Game.unity"});
        Engine::SceneManager::LoadScene("Game");
        // The requested scene becomes active when the player steps, so the step has to come before
        // the check.
        Engine::Player::Step();
        ASSERT_EQ(Engine::SceneManager::GetActiveScene().name(), "Game");
        ModuleManager::StartInitModules();
        Take();
        ClearLines();

        ModuleManager::Shutdown(c.type);
        EXPECT_TRUE(ModuleManager::HasShutdown());
        // Slots(18, 0) counts down: the modules built last are cleared first, while those they may
        // depend on still exist.
        EXPECT_THAT(Take(), ElementsAreArray(Entries("Clear", Slots(18, 0))));
        for (int i = 0; i < 20; ++i) EXPECT_EQ(ModuleManager::RuntimeModule(i), nullptr) << i;
        EXPECT_EQ(ModuleManager::Count(), 0);
        auto lines = Lines();
        // The closing message is the only line, which also shows that no module failed to clear.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "Shutdown Finished, " + c.name);
        EXPECT_EQ(lines[0].type, Engine::LogType::Log);
        EXPECT_EQ(Engine::Application::isQuitting(), c.quits);
        // A restart asks for its scene during the shutdown, and this step carries it out; in the
        // other two cases the step must leave Game active.
        Engine::Player::Step();
        EXPECT_EQ(Engine::SceneManager::GetActiveScene().name(), c.restarts ? "Boot" : "Game");

        // Once down, every lookup fails softly, and a second shutdown clears nothing.
        EXPECT_EQ(ModuleManager::GetModule<ITimeManager>(), nullptr);
        EXPECT_THAT(Errors(), ElementsAreArray({"Module ModuleFixture.ITimeManager" + kMissingTail}));
        if (c.type == ShutdownType::Clear) {
            ClearLines();
            ModuleManager::Shutdown(ShutdownType::Clear);
            // The table is already empty, so the second call clears nothing, yet it still logs its
            // closing line.
            EXPECT_THAT(Take(), ::testing::IsEmpty());
            ASSERT_EQ(Lines().size(), 1u);
            EXPECT_EQ(Lines()[0].text, "Shutdown Finished, Clear");
        }
    }
}

TEST_F(ModuleTable, AModuleThatFailsToClearIsLoggedAndItsSlotStillEmptied) {
    Throws().insert("Clear:RootModule");
    ModuleManager::Count();  // built
    Take();
    ModuleManager::Shutdown(ShutdownType::Clear);
    // All 19 are expected, RootModule included: unlike a planted failure in Init or Update, this
    // one is noted in the journal before it throws.
    EXPECT_THAT(Take(), ElementsAreArray(Entries("Clear", Slots(18, 0))));
    EXPECT_EQ(ModuleManager::RuntimeModule(5), nullptr);
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // The error has no prefix naming the module, so the line begins with the exception itself.
    EXPECT_THAT(errors[0], StartsWith("System.InvalidOperationException: planted failure Clear:RootModule"));
    EXPECT_EQ(Lines().back().text, "Shutdown Finished, Clear");
}

TEST_F(ModuleTable, ForceQuitQuitsAtOnceAndLeavesEveryModule) {
    ModuleManager::StartInitModules();
    Take();
    ClearLines();
    ModuleManager::Shutdown(ShutdownType::ForceQuit);
    // The manager reports itself as shut down even though its table stays full, so this flag does
    // not mean that the slots are empty.
    EXPECT_TRUE(ModuleManager::HasShutdown());
    EXPECT_TRUE(Engine::Application::isQuitting());
    EXPECT_THAT(Take(), ::testing::IsEmpty());
    // Unlike the other kinds, this one returns without the closing message.
    EXPECT_THAT(Lines(), ::testing::IsEmpty());
    EXPECT_EQ(ModuleManager::Count(), 19);
    // None was cleared, so each module still counts as initialised.
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(ModuleManager::RuntimeModule(i)->IsSelfInitialized()) << i;
}

} // namespace
