// The scene module on content served over loopback: the order of load, activation,
// pre-unload and unload events; refusals before any change; failed loads and unloads; the
// active scene; clearing with work in flight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneModuleTestSupport.h"
#include "runtime/Exception.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MessageOf.h"

namespace SceneModuleTests {

using Lines = std::vector<std::string>;
using TestSupport::MessageOf;

// A plain log line carries the frame number first: "[frame12]text".
bool Logged(const TestSupport::LogCapture& log, const std::string& text) {
    // The frame number itself isn't checked, but the closing bracket pins the start of the
    // message. For "[frame12]text" the call matches "text" and not "ext", so a longer message that
    // merely ends in the wanted words does not pass.
    for (const auto& line : log.Lines())
        if (line.starts_with("[frame") && line.ends_with("]" + text)) return true;
    return false;
}

// One scene goes through a whole life here: requested, loaded, active, unloaded and requested
// again. The journal records the module's events and the caller's callbacks in one list, which is
// what makes their relative order checkable.
TEST_F(SceneModuleTest, LoadActivatesAnnouncesThenCallsTheCallerAndUnloadMirrorsIt) {
    TestSupport::LogCapture log;
    Slow("lobby");
    EXPECT_TRUE(module->EnableLoadSceneUpdateEvent());
    module->SetEnableLoadSceneUpdateEvent(false);  // stored only: the update events still come
    EXPECT_FALSE(module->EnableLoadSceneUpdateEvent());
    auto callbacks = CallerLoadCallbacks();
    module->LoadScene("Lobby", callbacks);
    // The callbacks still fire many frames later, as the journal shows below. The module must
    // therefore have taken them out of the record before LoadScene returned, and a caller may not
    // read or reuse that record afterwards.
    EXPECT_EQ(callbacks->LoadSceneSuccessCallback().Count(), 0) << "the caller's record went back to the pool";
    EXPECT_TRUE(module->SceneIsLoading("Lobby")) << "listed before the routine has started";
    auto loading = module->GetLoadingScenes();
    EXPECT_EQ(loading, Lines{"Lobby"});
    loading.clear();
    EXPECT_TRUE(module->SceneIsLoading("Lobby")) << "the list handed out is a copy";
    // The address enters the loading list inside LoadScene, so a second request is refused even
    // before a single frame has run.
    EXPECT_EQ(MessageOf([&] { module->LoadScene("Lobby"); }), "Scene asset 'Lobby' is loading.");

    ASSERT_TRUE(RunUntil([&] { return !module->SceneIsLoading("Lobby"); }));
    // Steps() leaves the update lines out, since at least two of them are counted just below. The
    // active scene changes before the loaded event, and the caller comes last, when the scene is
    // both listed and active.
    EXPECT_EQ(journal.Steps(), (Lines{"active BootsTrap->Lobby", "loaded Lobby 0", "caller loaded Lobby listed active"}));
    const int updates = journal.Count("update Lobby");
    EXPECT_GE(updates, 2) << "a load over several frames reports each frame";
    EXPECT_EQ(journal.Count("caller update Lobby"), updates);
    EXPECT_GE(journal.lastProgress, 0.0f);
    // Progress stays strictly below 1 in the last update: completion is told by the loaded event
    // and never by an update of 1.
    EXPECT_LT(journal.lastProgress, 1.0f);
    EXPECT_TRUE(module->SceneExist("Lobby"));
    EXPECT_EQ(module->GetLoadedScenes(), Lines{"Lobby"});
    EXPECT_EQ(module->CurrentActiveScene(), "Lobby");
    // This handle is kept so that the engine's own view of the same scene can be checked after the
    // module has dropped it.
    Engine::Scene lobby = Engine::SceneManager::GetActiveScene();
    EXPECT_EQ(lobby.name(), "Lobby");
    EXPECT_TRUE(Logged(log, "(Scene Module)Active scene changed : Previous [BootsTrap], New [Lobby]")) << log.All();
    EXPECT_TRUE(Logged(log, "(Scene Module)Load Scene [Lobby] Succeed")) << log.All();

    journal.lines.clear();
    module->UnloadScene("Lobby", CallerUnloadCallbacks());
    // No frame has run since UnloadScene, so the pre-unload event is raised synchronously inside
    // the call. Listeners can still use the scene's objects at that moment.
    EXPECT_EQ(journal.lines, Lines{"pre-unload Lobby"}) << "fired at once, while the scene is still loaded";
    EXPECT_TRUE(module->SceneIsUnloading("Lobby"));
    EXPECT_EQ(module->GetUnloadingScenes(), Lines{"Lobby"});
    EXPECT_EQ(MessageOf([&] { module->UnloadScene("Lobby"); }), "Scene asset 'Lobby' is already unloading.");
    ASSERT_TRUE(RunUntil([&] { return !module->SceneIsUnloading("Lobby"); }));
    // The raw lines are compared here, not Steps(), so a stray update or activation line during
    // the unload would also fail the test.
    EXPECT_EQ(journal.lines, (Lines{"pre-unload Lobby", "unloaded Lobby", "caller unloaded Lobby"}))
        << "unloading the active scene changes no active scene through the module";
    EXPECT_FALSE(module->SceneIsLoaded("Lobby"));
    // The module forgets the name when its active scene goes, while the engine falls back to the
    // bootstrap scene. That fallback is not announced, which is why the journal holds no "active"
    // line for it.
    EXPECT_EQ(module->CurrentActiveScene(), std::nullopt);
    EXPECT_FALSE(lobby.isLoaded());
    EXPECT_EQ(Engine::SceneManager::GetActiveScene(), bootstrap);
    EXPECT_TRUE(Logged(log, "(Scene Module)UnLoad Scene [Lobby] Succeed")) << log.All();

    // The address can be loaded again.
    journal.lines.clear();
    Load("Lobby");
    EXPECT_EQ(journal.Steps(), (Lines{"active BootsTrap->Lobby", "loaded Lobby 0"}));
}

// One address is walked through absent, loading, loaded and unloading. In each state the calls
// that state forbids must throw their own message and leave lists and journal as they were.
TEST_F(SceneModuleTest, EveryRefusalNamesTheStateAndChangesNothing) {
    Slow("arena");
    struct Case {
        const char* state;
        std::function<void()> call;
        const char* message;
    };
    // The returned closure keeps only the address pointer, which is fine for string literals. The
    // callbacks record is made when the refused call runs, so each refusal gets a fresh one.
    auto load = [this](const char* a) { return [this, a] { module->LoadScene(a, CallerLoadCallbacks()); }; };
    auto unload = [this](const char* a) { return [this, a] { module->UnloadScene(a, CallerUnloadCallbacks()); }; };
    // Picks the rows for one state from the full table. "absent" and "loaded" give one row each,
    // "loading" and "unloading" two, because both loading and unloading are refused there.
    auto refusals = [&](const char* state) {
        const std::vector<Case> all = {
            {"absent", unload("Arena"), "Scene asset 'Arena' is not loaded yet."},
            {"loading", load("Arena"), "Scene asset 'Arena' is loading."},
            {"loading", unload("Arena"), "Scene asset 'Arena' is currently loading."},
            {"loaded", load("Arena"), "Scene asset 'Arena' is already loaded."},
            {"unloading", load("Arena"), "Scene asset 'Arena' is unloading."},
            {"unloading", unload("Arena"), "Scene asset 'Arena' is already unloading."},
        };
        std::vector<Case> out;
        for (const auto& c : all)
            if (std::string(c.state) == state) out.push_back(c);
        return out;
    };
    // The lists are copied first and compared after each refusal, so a call that edits a list and
    // then throws is caught at the row that did it.
    auto expectRefused = [&](const char* state) {
        const auto loaded = module->GetLoadedScenes(), loadingNow = module->GetLoadingScenes(),
                   unloading = module->GetUnloadingScenes();
        Journal before;
        before.lines = journal.lines;
        for (const auto& c : refusals(state)) {
            EXPECT_EQ(MessageOf(c.call), c.message) << state;
            EXPECT_EQ(module->GetLoadedScenes(), loaded) << c.message;
            EXPECT_EQ(module->GetLoadingScenes(), loadingNow) << c.message;
            EXPECT_EQ(module->GetUnloadingScenes(), unloading) << c.message;
        }
        // Two frames give a wrongly queued event time to appear. In the loading state the real
        // load moves on meanwhile, so Steps() is compared to leave its updates out, and the slowed
        // bundle keeps it from finishing in those frames.
        Engine::Player::RunFrames(2);
        EXPECT_EQ(journal.Steps(), before.Steps()) << "a refused call fires nothing, " << state;
    };

    expectRefused("absent");
    // The accepted calls pass no callbacks. A "caller" line in the journal could then come only
    // from a refused call.
    module->LoadScene("Arena");
    expectRefused("loading");
    ASSERT_TRUE(RunUntil([&] { return module->SceneIsLoaded("Arena"); }));
    expectRefused("loaded");
    module->UnloadScene("Arena");
    expectRefused("unloading");
    ASSERT_TRUE(RunUntil([&] { return !module->SceneIsUnloading("Arena"); }));

    // An empty address, everywhere it is checked.
    const std::vector<std::function<void()>> empty = {
        [&] { module->LoadScene(""); },        [&] { module->UnloadScene(""); },
        [&] { module->SceneExist(""); },       [&] { module->SceneIsLoaded(""); },
        [&] { module->SceneIsLoading(""); },   [&] { module->SceneIsUnloading(""); },
    };
    // The index is printed on failure because the message is the same for all six calls. The plain
    // queries throw as well; they do not answer false for an empty address.
    for (std::size_t i = 0; i < empty.size(); ++i) EXPECT_EQ(MessageOf(empty[i]), "Scene address is null.") << i;
    EXPECT_TRUE(module->GetLoadingScenes().empty());
}

// Checks that the event module is tested before anything else happens, using a module that was
// initialised but never given one.
TEST_F(SceneModuleTest, WithoutAnEventModuleNothingStarts) {
    auto bare = std::make_shared<SceneModule>();
    bare->Init();
    EXPECT_EQ(MessageOf<System::Exception>([&] { bare->SetEventModule(nullptr); }), "eventModule is invalid");
    auto callbacks = CallerLoadCallbacks();
    EXPECT_EQ(MessageOf([&] { bare->LoadScene("Lobby", callbacks); }), "Event module is not set.");
    EXPECT_EQ(MessageOf([&] { bare->UnloadScene("Lobby"); }), "Event module is not set.");
    // Even the bootstrap scene's name gets this message. With an event module set, the same call
    // only writes a log line, so the event module check comes first.
    EXPECT_EQ(MessageOf([&] { bare->UnloadScene("BootsTrap"); }), "Event module is not set.");
    // An accepted load empties the record at once and the count drops to 0. Here it stays 1, so
    // the caller still owns a usable record after the exception.
    EXPECT_EQ(callbacks->LoadSceneSuccessCallback().Count(), 1) << "a refused call keeps the caller's record";
    EXPECT_FALSE(bare->SceneIsLoading("Lobby"));
    // A load started by mistake would need frames to show up in the engine, so a few are run
    // before looking.
    Engine::Player::RunFrames(5);
    EXPECT_FALSE(Engine::SceneManager::GetSceneByName("Lobby").IsValid()) << "no load was started";
    EXPECT_TRUE(journal.lines.empty());
}

// Two different failures must end alike: a key the content system does not know, and a known scene
// whose bundle the server answers with 404.
TEST_F(SceneModuleTest, AFailedLoadLeavesTheLoadingListAndReportsTheError) {
    server->SetFault(BundlePath("hall"), {.status = 404});
    struct Case {
        const char* address;
        const char* message;  // what the report starts with
    };
    const Case cases[] = {
        {"Nowhere", "No scene found for the key Nowhere."},
        {"Hall", "HTTP/1.1 404"},
    };
    for (const auto& c : cases) {
        journal.lines.clear();
        Load(c.address, CallerLoadCallbacks());
        const auto steps = journal.Steps();
        // The size is asserted, not merely expected, because the next lines index both entries.
        ASSERT_EQ(steps.size(), 2u) << c.address;
        const std::string event = "load failed " + std::string(c.address) + ": ";
        EXPECT_TRUE(steps[0].starts_with(event)) << steps[0];
        EXPECT_NE(steps[0].find(c.message), std::string::npos) << steps[0];
        EXPECT_EQ(steps[1], "caller " + steps[0]) << "the caller hears the same message after the event";
        EXPECT_FALSE(module->SceneIsLoaded(c.address));
        EXPECT_EQ(module->CurrentActiveScene(), std::nullopt);
    }
    EXPECT_EQ(Engine::SceneManager::GetActiveScene(), bootstrap);
    server->ClearFaults();
    journal.lines.clear();
    // The same address that failed is loaded again once the server behaves. Neither the module nor
    // the content system may hold on to the earlier failure.
    Load("Hall");
    EXPECT_EQ(journal.Steps(), (Lines{"active BootsTrap->Hall", "loaded Hall 0"})) << "a failure leaves no trace";
}

// A failed unload must leave the unloading list but stay in the loaded list, with both the event
// and the caller told.
TEST_F(SceneModuleTest, AFailedUnloadCallsTheFailureCallbacksAndKeepsTheSceneListed) {
    Load("Lobby");
    Engine::Scene lobby = Engine::SceneManager::GetSceneByName("Lobby");
    journal.lines.clear();
    module->UnloadScene("Lobby", CallerUnloadCallbacks());
    // Someone else unloads the scene first: the content system's unload cannot start.
    ASSERT_TRUE(Engine::SceneManager::UnloadSceneAsync(lobby));
    ASSERT_TRUE(RunUntil([&] { return !module->SceneIsUnloading("Lobby"); }));
    ASSERT_EQ(journal.lines.size(), 3u);
    EXPECT_EQ(journal.lines[0], "pre-unload Lobby");
    EXPECT_EQ(journal.lines[1], "unload failed Lobby");
    EXPECT_TRUE(journal.lines[2].starts_with("caller unload failed Lobby: ")) << journal.lines[2];
    EXPECT_EQ(journal.Count("unloaded Lobby"), 0);
    EXPECT_TRUE(module->SceneIsLoaded("Lobby")) << "the module still holds the load";
    EXPECT_EQ(module->CurrentActiveScene(), "Lobby");

    ASSERT_TRUE(RunUntil([&] { return !lobby.IsValid(); }));
    // The address is still listed as loaded, so it passes the "not loaded yet" check and is
    // stopped by the later check on the engine scene itself. No failure event is raised; the call
    // throws.
    EXPECT_EQ(MessageOf([&] { module->UnloadScene("Lobby"); }), "The unloading scene Lobby isn't valid");
    // The throw must come without leaving the address in the unloading list, or later calls would
    // be told it is already unloading.
    EXPECT_FALSE(module->SceneIsUnloading("Lobby"));
}

// The name the module reports is its own record of the last activation it made, and it can differ
// from the engine's active scene.
TEST_F(SceneModuleTest, TheActiveSceneFollowsTheModulesOwnChangesOnly) {
    Load("Lobby");
    Load("Arena");
    EXPECT_EQ(journal.Steps(),
              (Lines{"active BootsTrap->Lobby", "loaded Lobby 0", "active Lobby->Arena", "loaded Arena 0"}));
    EXPECT_EQ(module->GetLoadedScenes(), (Lines{"Lobby", "Arena"}));
    EXPECT_EQ(module->CurrentActiveScene(), "Arena");

    journal.lines.clear();
    Unload("Lobby");
    EXPECT_EQ(journal.lines, (Lines{"pre-unload Lobby", "unloaded Lobby"}));
    EXPECT_EQ(module->CurrentActiveScene(), "Arena") << "unloading another scene leaves the active one";

    // A scene the engine already made active on its own: no change to announce, no name kept.
    auto activate = [](Engine::Scene scene, Engine::LoadSceneMode) {
        if (scene.name() == "Hall") Engine::SceneManager::SetActiveScene(scene);
    };
    Engine::SceneManager::sceneLoaded() += System::Delegate<void(Engine::Scene, Engine::LoadSceneMode)>(activate);
    journal.lines.clear();
    Load("Hall");
    Engine::SceneManager::sceneLoaded() -= System::Delegate<void(Engine::Scene, Engine::LoadSceneMode)>(activate);
    // No "active" line appears, and the recorded name stays Arena although the engine's active
    // scene is now Hall.
    EXPECT_EQ(journal.Steps(), Lines{"loaded Hall 0"});
    EXPECT_EQ(module->CurrentActiveScene(), "Arena") << "the module did not make Hall active";

    // The same event module is passed again, and the name is still dropped: setting it resets the
    // record without comparing old and new.
    module->SetEventModule(events);
    EXPECT_EQ(module->CurrentActiveScene(), std::nullopt) << "a new event module forgets the name";
}

TEST_F(SceneModuleTest, ASceneLoadedWithoutActivationIsListedButNotMadeActive) {
    Load("Lobby", CallerLoadCallbacks(), false);
    // "listed" without "active" shows the state at the moment the caller is called: the scene is
    // in the loaded list, but the bootstrap scene is still active.
    EXPECT_EQ(journal.Steps(), (Lines{"loaded Lobby 0", "caller loaded Lobby listed"}));
    EXPECT_EQ(module->CurrentActiveScene(), std::nullopt);
    EXPECT_EQ(Engine::SceneManager::GetActiveScene(), bootstrap);
}

TEST_F(SceneModuleTest, ThePermanentScenesNameIsOnlyLogged) {
    TestSupport::LogCapture log;
    Load("Lobby");
    journal.lines.clear();
    // Unlike other refusals this one does not throw. The call returns after logging, with no event
    // and no callback.
    module->UnloadScene("BootsTrap", CallerUnloadCallbacks());
    EXPECT_TRUE(log.Has("Cannot unload BootstrapScene")) << log.All();
    Engine::Player::RunFrames(3);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(bootstrap.isLoaded());
    EXPECT_EQ(SceneModule::BootstrapScene(), bootstrap);
}

// Before the clear, Lobby is loaded, Arena is unloading and Hall is loading, so one call to Clear
// meets all three kinds of entry.
TEST_F(SceneModuleTest, ClearUnloadsWhatIsLoadedAndIgnoresEverythingThatCompletesAfter) {
    Load("Lobby");
    Load("Arena");
    Engine::Scene lobby = Engine::SceneManager::GetSceneByName("Lobby");
    Engine::Scene arena = Engine::SceneManager::GetSceneByName("Arena");
    Slow("hall");
    module->UnloadScene("Arena", CallerUnloadCallbacks());
    module->LoadScene("Hall", CallerLoadCallbacks());
    Engine::Player::RunFrames(2);  // Hall's routine has started
    journal.lines.clear();

    module->Clear();
    // Only Lobby needs a new unload. Arena already had its pre-unload event, and Hall was never
    // loaded, so neither gets one.
    EXPECT_EQ(journal.lines, Lines{"pre-unload Lobby"}) << "Arena was already unloading";
    EXPECT_TRUE(module->GetLoadedScenes().empty());
    EXPECT_TRUE(module->GetLoadingScenes().empty());
    EXPECT_TRUE(module->GetUnloadingScenes().empty());

    // The module's lists are empty already and cannot tell when the work ends, so the engine's
    // scenes are watched instead. Hall still arrives in the engine although nobody waits for it.
    ASSERT_TRUE(RunUntil([&] { return Engine::SceneManager::GetSceneByName("Hall").IsValid() && !lobby.IsValid() &&
                                      !arena.IsValid(); }));
    Engine::Player::RunFrames(3);
    EXPECT_EQ(journal.lines, Lines{"pre-unload Lobby"}) << "completions after the clear reach nobody";
    EXPECT_TRUE(module->GetLoadedScenes().empty());
    EXPECT_TRUE(module->GetUnloadingScenes().empty());

    // Initialised again, the module works as new.
    module->Init();
    journal.lines.clear();
    Load("Lobby");
    EXPECT_EQ(journal.Steps(), (Lines{"active BootsTrap->Lobby", "loaded Lobby 0"}));
    EXPECT_EQ(module->GetLoadedScenes(), Lines{"Lobby"}) << "Hall, loaded for nobody, is not listed";
}

// The load's routine runs on after the module is destroyed, so its completion must not touch the
// module or call anyone.
TEST_F(SceneModuleTest, ALoadOutlivingItsModuleReachesNobody) {
    Slow("lobby");
    module->LoadScene("Lobby", CallerLoadCallbacks());
    Engine::Player::RunFrames(2);
    module.reset();
    ASSERT_TRUE(RunUntil([&] { return Engine::SceneManager::GetSceneByName("Lobby").isLoaded(); }));
    Engine::Player::RunFrames(2);
    // Updates may have been recorded in the two frames before the reset. Steps() leaves them out,
    // so just the activation, loaded and caller lines are required to be absent.
    EXPECT_EQ(journal.Steps(), Lines{});
}

} // namespace SceneModuleTests
