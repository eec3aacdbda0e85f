// The frame driver and the clock: phase order, physics steps, time scale, delayed destroys,
// the real-time pace.

#include <chrono>

#include "EngineTestSupport.h"
#include "engine/Application.h"
#include "engine/Time.h"
#include "runtime/PlayerLoop.h"

using namespace Engine;
using namespace EngineTests;
using System::Threading::Tasks::PlayerLoop;
using System::Threading::Tasks::PlayerLoopTiming;

namespace {

class PlayerTest : public EngineTest {};

class Clocked : public MonoBehaviour {
public:
    int fixedSteps = 0;
    int updates = 0;
    float fixedDelta = -1;
    float fixedTimeSeen = -1;

protected:
    void FixedUpdate() override {
        ++fixedSteps;
        fixedDelta = Time::deltaTime();
        fixedTimeSeen = Time::time();
    }
    void Update() override { ++updates; }
};

TEST_F(PlayerTest, PhasesRunInTheEngineOrderAroundThePlayerLoop) {
    auto go = GameObject::Create("A");
    auto rec = go->AddComponent<Recorder>();
    rec->journalFixed = true;
    Player::SetDeterministic(0.02);  // exactly one physics step per frame
    Take();
    auto& loop = PlayerLoop::Current();
    for (auto [timing, label] : {std::pair{PlayerLoopTiming::FixedUpdate, "loop:FixedUpdate"},
                                 std::pair{PlayerLoopTiming::Update, "loop:Update"},
                                 std::pair{PlayerLoopTiming::LateUpdate, "loop:LateUpdate"},
                                 std::pair{PlayerLoopTiming::PostLateUpdate, "loop:PostLateUpdate"}}) {
        loop.AddAction(timing, [label = std::string(label)] {
            Journal().push_back(label);
            return false;
        });
    }
    Player::Step();
    // Start comes after the physics step, so a new component's first FixedUpdate waits a frame.
    EXPECT_EQ(Take(), (Lines{"loop:FixedUpdate", "A:Start", "A:Update", "loop:Update", "A:LateUpdate",
                             "loop:LateUpdate", "loop:PostLateUpdate"}));
    EXPECT_EQ(loop.Clock().frameCount, 1);
    EXPECT_DOUBLE_EQ(loop.Clock().deltaTime, 0.02);
}

TEST_F(PlayerTest, PhysicsStepsFollowScaledTime) {
    struct Case {
        const char* name;
        double frame;
        float scale;
        int frames;
        int expectedSteps;
        float expectedDelta;  // Time::deltaTime() in the last frame
    };
    const Case cases[] = {
        {"60 fps for a second", 1.0 / 60.0, 1.0f, 60, 50, 1.0f / 60.0f},
        {"half speed", 0.02, 0.5f, 10, 5, 0.01f},
        // 33 steps in all; the 16 of the first frame come before the component has started
        {"long frames are capped", 1.0, 1.0f, 2, 17, 1.0f / 3.0f},
        {"time scale 0", 0.02, 0.0f, 10, 0, 0.0f},
    };
    for (const auto& c : cases) {
        Player::ResetForTests();
        Player::SetDeterministic(c.frame);
        Time::SetTimeScale(c.scale);
        auto clocked = GameObject::Create(c.name)->AddComponent<Clocked>();
        Player::RunFrames(c.frames);
        EXPECT_EQ(clocked->fixedSteps, c.expectedSteps) << c.name;
        EXPECT_EQ(clocked->updates, c.frames) << c.name;
        EXPECT_NEAR(Time::deltaTime(), c.expectedDelta, 1e-6) << c.name;
        EXPECT_NEAR(Time::unscaledDeltaTime(), c.frame, 1e-6) << c.name;
        EXPECT_NEAR(Time::unscaledTime(), c.frame * c.frames, 1e-4) << c.name;
        EXPECT_EQ(Time::frameCount(), c.frames) << c.name;
        if (c.expectedSteps > 0) {
            EXPECT_FLOAT_EQ(clocked->fixedDelta, 0.02f) << c.name;  // the step, inside a step
            EXPECT_LE(clocked->fixedTimeSeen, Time::time()) << c.name;
        }
    }
}

TEST_F(PlayerTest, TimeSettingsRefuseBadValues) {
    Time::SetTimeScale(2.0f);
    Time::SetTimeScale(-1.0f);
    Time::SetTimeScale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Time::timeScale(), 2.0f);
    Time::SetFixedDeltaTime(0.0f);
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 0.02f);
    EXPECT_THROW(Player::SetDeterministic(0.0), System::ArgumentOutOfRangeException);
}

TEST_F(PlayerTest, DelayedDestroyCountsScaledTime) {
    Player::SetDeterministic(0.1);
    auto go = GameObject::Create("A");
    Object::Destroy(go, 0.25f);
    Player::RunFrames(2);
    EXPECT_TRUE(go);
    Time::SetTimeScale(0.0f);
    Player::RunFrames(5);
    EXPECT_TRUE(go);  // the clock is stopped
    Time::SetTimeScale(1.0f);
    Player::Step();
    EXPECT_FALSE(go);
}

TEST_F(PlayerTest, StepInsideAFrameIsRefused) {
    auto rec = GameObject::Create("A")->AddComponent<Recorder>();
    bool refused = false;
    rec->hook = [&](Recorder&, const std::string& what) {
        if (what != "Update") return;
        try {
            Player::Step();
        } catch (const System::InvalidOperationException&) {
            refused = true;
        }
    };
    Player::Step();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(Player::InFrame());
}

TEST_F(PlayerTest, RunUntilQuitStopsAtTheFrameThatAsked) {
    auto rec = GameObject::Create("A")->AddComponent<Recorder>();
    rec->hook = [](Recorder&, const std::string& what) {
        if (what == "Update" && Time::frameCount() == 3) Player::RequestQuit();
    };
    EXPECT_EQ(Player::RunUntilQuit(), 3);
    EXPECT_TRUE(Player::QuitRequested());
    Player::ResetForTests();
    EXPECT_FALSE(Player::QuitRequested());
    EXPECT_EQ(Player::RunUntilQuit(4), 4);
}

// The target frame rate the application sets (as the root module's SetTargetFramerate does)
// paces real-time frames from the next frame; the deterministic player never sleeps. Only
// lower bounds are read from the clock: a sleep lasts at least as long as asked.
TEST_F(PlayerTest, ApplicationTargetFrameRatePacesTheRealTimePlayer) {
    using Clock = std::chrono::steady_clock;
    struct Restore {
        int rate = Application::targetFrameRate();
        ~Restore() { Application::SetTargetFrameRate(rate); }
    } restore;

    Application::SetTargetFrameRate(20);
    Player::SetRealTime();
    Player::Step();
    auto start = Clock::now();
    Player::RunFrames(2);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_GE(Time::unscaledDeltaTime(), 0.05f);

    // Set during a frame: the next frame holds the new pace.
    auto& loop = PlayerLoop::Current();
    loop.AddAction(PlayerLoopTiming::Update, [] {
        Application::SetTargetFrameRate(8);
        return false;
    });
    Player::Step();
    start = Clock::now();
    Player::Step();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(125));

    // The deterministic player counts its own frame time and does not sleep: three frames at
    // a pace of 2 would take 1.5 s.
    Application::SetTargetFrameRate(2);
    Player::SetDeterministic(0.01);
    start = Clock::now();
    Player::RunFrames(3);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.01f);
}

TEST_F(PlayerTest, ResetDestroysEverythingAndRestartsTheClock) {
    auto go = GameObject::Create("A");
    go->AddComponent<Recorder>()->journalUpdates = false;
    Player::RunFrames(3);
    Take();
    Player::ResetForTests();
    EXPECT_EQ(Take(), (Lines{"A:OnDisable", "A:OnDestroy"}));
    EXPECT_FALSE(go);
    EXPECT_EQ(Time::frameCount(), 0);
    EXPECT_EQ(Time::time(), 0.0f);
    EXPECT_EQ(PlayerLoop::Current().PendingCount(), 0u);
}

} // namespace
