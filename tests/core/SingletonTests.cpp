// The singleton bases: one instance per class under contention, the engine component found
// in the scenes or made on a kept object, and the entity singleton hung under the root.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/EntitySingleton/EntitySingleton.h"
#include "core/Modules/ModuleBase.h"
#include "core/Modules/ModuleManager.h"
#include "core/Root/IRootModule.h"
#include "core/SingleTon/BaseSingleTon.h"
#include "core/SingleTon/ClassSingleton.h"
#include "core/SingleTon/MonoSingleton.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "runtime/Exception.h"

namespace SingletonTests {

using namespace std::chrono_literals;

// Runs `body` on `threads` threads released together; returns what each returned.
template <class F>
auto RaceOn(int threads, F body) {
    // One slot per thread, so the threads write without a lock. The result type must be
    // default-constructible, and not bool, because vector<bool> packs neighbouring slots into
    // shared words.
    std::vector<decltype(body())> results(threads);
    // The count must equal the number of threads that arrive; with fewer arrivals the waiting
    // threads would block forever.
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = body();
        });
    // Joined before returning, because the threads refer to the locals of this function. An
    // exception leaving body on such a thread would end the process.
    for (auto& t : pool) t.join();
    return results;
}

// --- plain singletons ----------------------------------------------------------------------

struct SlowPlain : ModuleRuntime::ClassSingleton<SlowPlain> {
    static inline std::atomic<int> constructions{0};
    // A slow constructor widens the window in which a second thread could slip past the test.
    SlowPlain() {
        // Counted before the sleep, so a second construction shows up even while the first is
        // still under way.
        ++constructions;
        std::this_thread::sleep_for(20ms);
    }
};

struct SlowHeld : ModuleRuntime::SingleTon::BaseSingleTon<SlowHeld> {
    static inline std::atomic<int> constructions{0};
    SlowHeld() {
        ++constructions;
        std::this_thread::sleep_for(20ms);
    }
};

TEST(PlainSingletonTest, ConcurrentFirstUsesMakeOneInstance) {
    // Forgets an instance made by another test in the same process, then zeroes the counter, so
    // that the race below really covers a first use.
    SlowPlain::ResetForTests();
    SlowPlain::constructions = 0;
    auto plain = RaceOn(12, [] { return &SlowPlain::Instance(); });
    EXPECT_EQ(SlowPlain::constructions.load(), 1);
    // The set collapses equal pointers, so a size of 1 means the twelve threads got the same
    // object.
    EXPECT_EQ(std::set<SlowPlain*>(plain.begin(), plain.end()).size(), 1u);

    // This holder is not reset and neither is its counter, so the count still reads 1 if the test
    // is repeated in one process.
    auto held = RaceOn(12, [] { return &SlowHeld::Instance(); });
    EXPECT_EQ(SlowHeld::constructions.load(), 1);
    EXPECT_EQ(std::set<SlowHeld*>(held.begin(), held.end()).size(), 1u);
}

TEST(PlainSingletonTest, ClassSingletonResetMakesAFreshInstance) {
    SlowPlain::ResetForTests();
    SlowPlain::constructions = 0;
    SlowPlain::Instance();
    SlowPlain::ResetForTests();
    SlowPlain::Instance();
    // One construction for the first use and one for the use after the reset.
    EXPECT_EQ(SlowPlain::constructions.load(), 2);
}

// --- engine component singleton ---------------------------------------------------------------

class Keeper : public ModuleRuntime::MonoSingleton<Keeper> {
public:
    int awakes = 0;

protected:
    void Awake() override {
        MonoSingleton::Awake();
        ++awakes;
    }
};

// Asks for its own instance while it is being made.
class Reentrant : public ModuleRuntime::MonoSingleton<Reentrant> {
public:
    // What Instance() returned during Awake; the test compares it with the instance finally handed
    // out.
    Engine::Ref<Reentrant> seenInAwake;

protected:
    void Awake() override {
        MonoSingleton::Awake();
        // Runs while the outer Instance() call is still creating this component, so the lookup
        // must find the one in progress and not start another.
        seenInAwake = Instance();
    }
};

class MonoSingletonTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The instances are static and outlive a test, so this runs before and after each one. The
    // scene builder is registered last, after the scene manager has been reset.
    static void Reset() {
        Engine::Player::ResetForTests();
        Engine::SceneManager::ResetForTests();
        Keeper::ResetForTests();
        Reentrant::ResetForTests();
        Engine::SceneManager::RegisterSceneBuilder("Next", [](Engine::Scene&) {});
    }
    // Loads an empty scene and steps one frame, so that callers look at the state after the change
    // of scene.
    static void LoadNextScene() {
        Engine::SceneManager::LoadScene("Next");
        Engine::Player::Step();
    }
};

TEST_F(MonoSingletonTest, CreatesOneNamedObjectThatSurvivesSceneLoads) {
    auto first = Keeper::Instance();
    ASSERT_TRUE(first);
    // The object is named after the class with its namespace, joined by a dot, plus a fixed
    // suffix. Other tests here look for the same text.
    EXPECT_EQ(first->gameObject()->name(), "SingletonTests.Keeper (_Singleton)");
    EXPECT_EQ(first->awakes, 1);
    EXPECT_TRUE(Keeper::Instance() == first);

    LoadNextScene();
    ASSERT_TRUE(first);
    EXPECT_TRUE(Keeper::Instance() == first);
    // Still one Awake, so the component itself survived the load and was not replaced by a new
    // one.
    EXPECT_EQ(first->awakes, 1);
}

TEST_F(MonoSingletonTest, DestroyedInstanceIsMadeAnew) {
    auto first = Keeper::Instance();
    // Destruction is completed by the frame step that follows; after it the reference tests false
    // although it was not cleared by hand.
    Engine::Object::Destroy(first->gameObject());
    Engine::Player::Step();
    ASSERT_FALSE(first);

    auto second = Keeper::Instance();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second == first);
    EXPECT_TRUE(Keeper::Instance() == second);
}

TEST_F(MonoSingletonTest, ComponentPlacedInASceneIsFoundAndKeptAcrossLoads) {
    auto placed = Engine::GameObject::Create("Placed")->AddComponent<Keeper>();
    // Its creation hook moved it to the kept objects; the lookup must search those too.
    auto found = Keeper::Instance();
    EXPECT_TRUE(found == placed);
    // A component that is already placed must be taken over, without a second object being made
    // under the default name.
    EXPECT_FALSE(Engine::GameObject::Find("SingletonTests.Keeper (_Singleton)"));

    LoadNextScene();
    EXPECT_TRUE(placed);
    Keeper::ResetForTests();  // forgotten, so the next use must search again
    EXPECT_TRUE(Keeper::Instance() == placed);
}

TEST_F(MonoSingletonTest, ComponentOnAnInactiveObjectIsNotTaken) {
    auto hidden = Engine::GameObject::Create("Hidden");
    // Deactivated before the component is added, so the component has not been on an active object
    // at any time.
    hidden->SetActive(false);
    auto inactive = hidden->AddComponent<Keeper>();
    auto instance = Keeper::Instance();
    EXPECT_FALSE(instance == inactive);
    EXPECT_EQ(instance->gameObject()->name(), "SingletonTests.Keeper (_Singleton)");
}

TEST_F(MonoSingletonTest, VolatileCreationToleratesTheInstanceAskingForItself) {
    // Set before the first use, since it affects how the instance is created.
    Reentrant::SetIsVolatile(true);
    auto instance = Reentrant::Instance();
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->seenInAwake == instance);
    // An object left in the active scene would point to a second instance made by the nested
    // request.
    EXPECT_EQ(Engine::SceneManager::GetActiveScene().rootCount(), 0);  // on the kept object only
}

// --- entity singleton ------------------------------------------------------------------------

class StandInRoot : public ModuleRuntime::Modules::ModuleBase, public virtual ModuleRuntime::Root::IRootModule {
public:
    // Lets a test run code in the middle of the root's update; an empty function is skipped.
    std::function<void()> onUpdate;
    void SetTargetFramerate(int) override {}
    void SetUpdateSpeedMultiplier(float) override {}
    int TargetFramerate() const override { return 60; }
    float UpdateSpeedMultiplier() const override { return 1; }
    ModuleRuntime::Root::Platform m_Platform() const override { return ModuleRuntime::Root::Platform::Unknown; }
    void SetOverridePlatform(ModuleRuntime::Root::Platform) override {}

protected:
    void OnUpdate(float, float) override {
        if (onUpdate) onUpdate();
    }
};

class Cache : public ModuleRuntime::EntitySingleton<Cache> {
public:
    static inline std::atomic<int> constructions{0};
    int inits = 0;
    int updates = 0;
    Cache() {
        ++constructions;
        std::this_thread::sleep_for(10ms);
    }

protected:
    void OnInit() override { ++inits; }
    void OnUpdate(float, float) override { ++updates; }
};

// Asks for its own instance from its Init, as a cache that wires itself up may.
class SelfAsking : public ModuleRuntime::EntitySingleton<SelfAsking> {
public:
    static inline std::atomic<int> constructions{0};
    // A strong reference to the object itself, which would keep it alive for good; the test drops
    // it when it is done.
    std::shared_ptr<SelfAsking> seenInInit;
    SelfAsking() { ++constructions; }

protected:
    // Calls Instance() before the outer Instance() has returned. The call must neither deadlock
    // nor construct a second object.
    void OnInit() override { seenInInit = Instance(); }
};

class EntitySingletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        Cache::ResetForTests();
        Cache::constructions = 0;
        SelfAsking::ResetForTests();
        SelfAsking::constructions = 0;
        // A fresh root for each test, installed after the singletons have been forgotten, so
        // entities of an earlier test cannot show up under it.
        root = std::make_shared<StandInRoot>();
        ModuleRuntime::SingletonDetail::SetRootModuleForTests(root);
    }
    void TearDown() override {
        ModuleRuntime::SingletonDetail::SetRootModuleForTests(nullptr);
        ModuleRuntime::Modules::ModuleManager::ResetForTests();
        Cache::ResetForTests();
        SelfAsking::ResetForTests();
        Engine::Player::ResetForTests();
    }
    // Steps the player first and updates the root second. The tests look at the root's entities
    // after this pair, not straight after Instance().
    void UpdateRootInNextFrame() {
        Engine::Player::Step();
        root->Update(0.016f, 0.016f, nullptr);
    }
    std::shared_ptr<StandInRoot> root;
};

TEST_F(EntitySingletonTest, ConcurrentFirstUsesMakeAndRegisterOneInstance) {
    auto seen = RaceOn(8, [] { return Cache::Instance(); });
    EXPECT_EQ(Cache::constructions.load(), 1);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0]->inits, 1);

    UpdateRootInNextFrame();
    // Asserted because the next line indexes the first entity.
    ASSERT_EQ(root->Entities().size(), 1u);
    // The cast compares addresses of the same base type; the base part of an object need not start
    // at the object's own address.
    EXPECT_EQ(root->Entities()[0].get(), static_cast<ModuleRuntime::IEntity*>(seen[0].get()));
}

TEST_F(EntitySingletonTest, MadeDuringTheRootsUpdateIsUpdatedFromTheNextOneOn) {
    std::shared_ptr<Cache> made;
    root->onUpdate = [&] {
        // Creates the singleton in the first update alone. Later updates leave it in place, so the
        // counts 0, 1 and 2 belong to one object.
        if (!made) made = Cache::Instance();
    };
    UpdateRootInNextFrame();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->updates, 0);
    UpdateRootInNextFrame();
    EXPECT_EQ(made->updates, 1);
    UpdateRootInNextFrame();
    EXPECT_EQ(made->updates, 2);
}

TEST_F(EntitySingletonTest, WithoutARootModuleNothingIsMadeAndALaterUseSucceeds) {
    ModuleRuntime::SingletonDetail::SetRootModuleForTests(nullptr);
    // Without the game's assemblies the module table cannot stand: there is no root module.
    EXPECT_THROW(Cache::Instance(), System::InvalidOperationException);
    // The failure comes before the constructor runs, so no half-registered object is left behind.
    EXPECT_EQ(Cache::constructions.load(), 0);

    // A failed first use must not be remembered: once a root exists, the same call makes and
    // registers the instance.
    ModuleRuntime::SingletonDetail::SetRootModuleForTests(root);
    auto made = Cache::Instance();
    EXPECT_EQ(Cache::constructions.load(), 1);
    UpdateRootInNextFrame();
    EXPECT_EQ(root->Entities().size(), 1u);
}

TEST_F(EntitySingletonTest, InitAskingForItsOwnInstanceGetsTheOneBeingMade) {
    auto made = SelfAsking::Instance();
    // A nested request that started its own creation would construct a second object here.
    EXPECT_EQ(SelfAsking::constructions.load(), 1);
    EXPECT_EQ(made->seenInInit, made);
    made->seenInInit.reset();  // no cycle left behind
    UpdateRootInNextFrame();
    EXPECT_EQ(root->Entities().size(), 1u);
}

} // namespace SingletonTests
