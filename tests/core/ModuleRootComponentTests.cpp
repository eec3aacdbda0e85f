// The root driver component: idle until StartModuleUpdate, then the engine's frame, late
// frame and physics step reach the module manager with the engine's frame times.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModuleTestSupport.h"
#include "core/Modules/ModuleManager.h"
#include "core/Root/RootComponent.h"
#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Player.h"
#include "engine/Time.h"

using namespace ModuleFixture;
using ModuleRuntime::Modules::ModuleManager;
using ModuleRuntime::Root::RootComponent;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using ModuleRootComponent = ModuleTest;

// Shares the root's game object, so its count is the reference for how many physics steps the
// frames made. The test can then compare against it without assuming a fixed number of steps per
// frame.
class PhysicsStepCounter : public Engine::MonoBehaviour {
public:
    int steps = 0;

protected:
    void FixedUpdate() override { ++steps; }
};

// Adds one for each entry equal to the whole string, so "Update:ConfigModule" does not also count
// "LateUpdate:ConfigModule". An entry that never occurs gives 0.
int CountOf(const std::vector<std::string>& journal, const std::string& entry) {
    int n = 0;
    for (const auto& e : journal) n += e == entry;
    return n;
}

TEST_F(ModuleRootComponent, DrivesNothingBeforeStartModuleUpdate) {
    auto root = Engine::GameObject::Create("Root")->AddComponent<RootComponent>();
    ModuleManager::Count();  // the table stands
    Take();
    Engine::Player::RunFrames(3);
    EXPECT_THAT(Take(), IsEmpty());

    root->StartModuleUpdate();
    Engine::Player::Step();
    auto journal = Take();
    // The first frame initialises lazily; the late frame follows the frame.
    EXPECT_EQ(CountOf(journal, "Init:ConfigModule"), 1);
    EXPECT_EQ(CountOf(journal, "Update:ProcedureFsm"), 1);
    EXPECT_EQ(CountOf(journal, "LateUpdate:ProcedureFsm"), 1);
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ModuleRootComponent, EachFrameUpdatesThenLateUpdatesWithTheEngineTimesAndEachStepFixedUpdates) {
    // At half speed the scaled and unscaled frame times differ, so a root that passed them in the
    // wrong order, or passed one of them twice, would be caught below.
    Engine::Time::SetTimeScale(0.5f);
    auto gameObject = Engine::GameObject::Create("Root");
    auto root = gameObject->AddComponent<RootComponent>();
    auto counter = gameObject->AddComponent<PhysicsStepCounter>();
    // Initialising up front keeps "Init:" entries out of the frames' journals, which are compared
    // entry by entry. Left to the first frame, they would break the match.
    ModuleManager::StartInitModules();
    root->StartModuleUpdate();
    Take();
    int sceneModuleSteps = 0;
    const int frames = 5;
    for (int frame = 0; frame < frames; ++frame) {
        Engine::Player::Step();
        auto journal = Take();
        // Physics entries are filtered out by prefix because their number can vary from frame to
        // frame. What remains must be the full run of updates followed by the full run of late
        // updates.
        std::vector<std::string> updates;
        for (const auto& e : journal)
            if (e.rfind("FixedUpdate:", 0) != 0) updates.push_back(e);
        auto expected = Entries("Update", Slots(0, 18));
        auto late = Entries("LateUpdate", Slots(0, 18));
        expected.insert(expected.end(), late.begin(), late.end());
        EXPECT_THAT(updates, ElementsAreArray(expected)) << "frame " << frame;
        sceneModuleSteps += CountOf(journal, "FixedUpdate:SceneModule");
        auto config = ModuleManager::GetModule<IConfigModule>();
        auto* module = dynamic_cast<TestModule*>(config.get());
        // Exact comparison is intended: the times must reach the module unchanged, not recomputed.
        EXPECT_EQ(module->lastElapseSeconds, Engine::Time::deltaTime());
        EXPECT_EQ(module->lastRealElapseSeconds, Engine::Time::unscaledDeltaTime());
        EXPECT_NE(module->lastElapseSeconds, module->lastRealElapseSeconds);
    }
    // Without at least one physics step the equality below would hold as 0 == 0 and prove nothing.
    EXPECT_GT(counter->steps, 0);
    EXPECT_EQ(sceneModuleSteps, counter->steps);
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ModuleRootComponent, ACloneOfAStartedRootComponentStaysIdle) {
    auto original = Engine::GameObject::Create("Root");
    original->AddComponent<RootComponent>()->StartModuleUpdate();
    // Cloned after the start, so a started state carried over to the copy would make two drivers.
    auto clone = Engine::Object::Instantiate(original);
    ModuleManager::StartInitModules();
    Take();
    Engine::Player::Step();
    // One driver: no module is asked twice in the frame.
    EXPECT_EQ(CountOf(Take(), "Update:ConfigModule"), 1);
    EXPECT_THAT(Errors(), IsEmpty());
    // The clone drives once it is started itself, and then the modules refuse the second call.
    clone->GetComponent<RootComponent>()->StartModuleUpdate();
    Engine::Player::Step();
    EXPECT_EQ(CountOf(Take(), "Update:ConfigModule"), 1);
    EXPECT_FALSE(Errors().empty());
}

} // namespace
