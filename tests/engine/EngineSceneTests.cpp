// Scenes: build list, builders, single and additive loads, unloads and their events.

#include <coroutine>
#include <exception>

#include "EngineTestSupport.h"
#include "engine/Time.h"

using namespace Engine;
using namespace EngineTests;

namespace {

// Runs eagerly to its first await; enough to check that an operation can be awaited.
struct Detached {
    // With no suspension at either end, the coroutine starts at the call and frees its own frame
    // when it finishes, so the returned object needs no handle. Nobody is there to receive an
    // exception, hence the terminate.
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

// The operation is kept alive by the coroutine's own copy of the shared pointer. The frame number
// is written through a plain pointer, so the target must outlive the resumption.
Detached AwaitOperation(std::shared_ptr<AsyncOperation> operation, int* resumedAtFrame) {
    co_await operation;
    *resumedAtFrame = Time::frameCount();
}

class SceneTest : public EngineTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so that the build list, builders and event handlers are
        // added to a clean engine and an empty journal.
        EngineTest::SetUp();
        // The position in this list is the build index: Boot is 0, Level 1 and Hud 2.
        SceneManager::SetBuildList({"Assets/Scenes/Boot.unity", "Assets/Scenes/Level.unity", "Assets/Scenes/Hud.unity"});
        for (const char* name : {"Boot", "Level", "Hud"}) {
            // `name` is captured by value. It points to a string literal, so it stays valid when
            // the builder runs long after this loop.
            SceneManager::RegisterSceneBuilder(name, [name](Scene& scene) {
                Journal().push_back(std::string("build ") + name);
                auto go = GameObject::Create(std::string(name) + "Object");
                go->AddComponent<Recorder>()->journalUpdates = false;
                // A new object must land in the scene being built, even when another scene is the
                // active one, as in an additive load.
                EXPECT_TRUE(go->scene() == scene);
                EXPECT_EQ(Journal().back(), std::string("build ") + name);  // no Awake while building
            });
        }
        SceneManager::sceneLoaded() += [](Scene s, LoadSceneMode mode) {
            Journal().push_back("loaded " + s.name() + (mode == LoadSceneMode::Single ? " single" : " additive"));
        };
        SceneManager::sceneUnloaded() += [](Scene s) { Journal().push_back("unloaded " + s.name()); };
        SceneManager::activeSceneChanged() += [](Scene from, Scene to) {
            Journal().push_back("active " + from.name() + " -> " + to.name());
        };
    }

    // Leaves the test after its first frame with Boot loaded and the journal empty. BootObject has
    // not had its Start yet, so "BootObject:Start" opens the journal of the next frame.
    void LoadBoot() {
        SceneManager::LoadScene("Boot");
        Player::Step();
        Take();
    }
};

TEST_F(SceneTest, SingleLoadCompletesAtTheEndOfTheFrameAndReplacesOtherScenes) {
    auto untitled = GameObject::Create("Untitled");
    auto kept = GameObject::Create("Kept");
    kept->AddComponent<Recorder>()->journalUpdates = false;
    Object::DontDestroyOnLoad(kept);
    Take();

    SceneManager::LoadScene(0);
    // The call only queues the load; the scene appears with the next step.
    EXPECT_FALSE(SceneManager::GetSceneByName("Boot").isLoaded());
    Player::Step();
    // The starting scene has no name, hence the blanks after "unloaded" and "active". It is gone
    // before the builder of the new scene runs.
    EXPECT_EQ(Take(), (Lines{"Kept:Start", "unloaded ", "build Boot", "BootObject:Awake", "BootObject:OnEnable",
                             "active  -> Boot", "loaded Boot single"}));
    Scene boot = SceneManager::GetActiveScene();
    EXPECT_EQ(boot.name(), "Boot");
    EXPECT_EQ(boot.path(), "Assets/Scenes/Boot.unity");
    EXPECT_EQ(boot.buildIndex(), 0);
    EXPECT_FALSE(untitled);
    EXPECT_TRUE(kept);
    EXPECT_EQ(kept->scene().name(), "DontDestroyOnLoad");
    EXPECT_TRUE(GameObject::Find("Kept"));

    SceneManager::LoadScene("Level");
    Player::Step();
    // The replaced scene is gone by the time the active scene changes: it reads as invalid.
    EXPECT_EQ(Take(), (Lines{"BootObject:Start", "BootObject:OnDisable", "BootObject:OnDestroy", "unloaded Boot",
                             "build Level", "LevelObject:Awake", "LevelObject:OnEnable", "active  -> Level",
                             "loaded Level single"}));
    EXPECT_TRUE(kept);
}

TEST_F(SceneTest, AdditiveLoadAndUnloadRunOverFramesWithCallbacksInOrder) {
    LoadBoot();
    auto load = SceneManager::LoadSceneAsync("Hud", LoadSceneMode::Additive);
    ASSERT_TRUE(load);
    int completedAtFrame = -1, resumedAtFrame = -1;
    load->AddCompleted([&](AsyncOperation& op) {
        completedAtFrame = Time::frameCount();
        EXPECT_TRUE(op.isDone());
    });
    // Runs up to the await and returns here; the rest follows when the operation completes during
    // the step below.
    AwaitOperation(load, &resumedAtFrame);
    EXPECT_FALSE(load->isDone());
    EXPECT_EQ(SceneManager::sceneCount(), 2);  // a loading scene counts

    Player::Step();
    EXPECT_TRUE(load->isDone());
    EXPECT_EQ(load->progress(), 1.0f);
    // LoadBoot used frame 1, so the load ends in frame 2. The callback and the awaiting coroutine
    // both run in that same frame.
    EXPECT_EQ(completedAtFrame, 2);
    EXPECT_EQ(resumedAtFrame, 2);
    EXPECT_EQ(Take(), (Lines{"BootObject:Start", "build Hud", "HudObject:Awake", "HudObject:OnEnable", "loaded Hud additive"}));
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Boot");
    Scene hud = SceneManager::GetSceneByName("Hud");
    EXPECT_TRUE(hud.isLoaded());
    EXPECT_EQ(hud.GetRootGameObjects().size(), 1u);
    auto hudObject = hud.GetRootGameObjects()[0];

    ASSERT_TRUE(SceneManager::SetActiveScene(hud));
    // Setting the active scene raises its event at once, without waiting for a frame.
    EXPECT_EQ(Take(), (Lines{"active Boot -> Hud"}));

    auto unload = SceneManager::UnloadSceneAsync(hud);
    ASSERT_TRUE(unload);
    EXPECT_FALSE(SceneManager::UnloadSceneAsync(hud));  // already unloading
    Take();
    Player::Step();
    EXPECT_TRUE(unload->isDone());
    // The unload takes effect late in the frame, so HudObject still gets its Start before it is
    // torn down. Boot then becomes active, and the old scene's name reads as blank because Hud is
    // no longer valid.
    EXPECT_EQ(Take(), (Lines{"HudObject:Start", "HudObject:OnDisable", "HudObject:OnDestroy", "unloaded Hud",
                             "active  -> Boot"}));
    EXPECT_FALSE(hudObject);
    EXPECT_FALSE(hud.IsValid());
    EXPECT_EQ(SceneManager::sceneCount(), 1);
}

TEST_F(SceneTest, AsyncLoadWaitsForActivation) {
    LoadBoot();
    auto load = SceneManager::LoadSceneAsync("Level", LoadSceneMode::Additive);
    load->SetAllowSceneActivation(false);
    // Three frames show that it is the flag that holds the load back: the additive load in the
    // test above needed one.
    Player::RunFrames(3);
    EXPECT_FALSE(load->isDone());
    // Progress stops at 0.9 while activation is withheld, so a caller that waits for 1.0 before
    // allowing activation would wait forever.
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
    EXPECT_FALSE(GameObject::Find("LevelObject"));
    load->SetAllowSceneActivation(true);
    Player::Step();
    EXPECT_TRUE(load->isDone());
    EXPECT_TRUE(GameObject::Find("LevelObject"));
}

TEST_F(SceneTest, BadRequestsAreRefused) {
    LoadBoot();
    // An unknown name and an index outside the three-entry list give a null operation, whereas
    // GetSceneAt throws for a bad index.
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    EXPECT_EQ(SceneManager::LoadSceneAsync(7), nullptr);
    EXPECT_EQ(SceneManager::UnloadSceneAsync("Boot"), nullptr);  // the last loaded scene
    EXPECT_EQ(SceneManager::UnloadSceneAsync("Level"), nullptr); // not loaded
    EXPECT_THROW(SceneManager::GetSceneAt(5), System::ArgumentOutOfRangeException);
    EXPECT_FALSE(SceneManager::SetActiveScene(Scene()));
    // An extra frame shows that the refused requests left no work queued.
    Player::Step();
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Boot");
}

} // namespace
