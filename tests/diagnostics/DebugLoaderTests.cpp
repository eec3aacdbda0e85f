// The debug object loader and the switched-off performance tracker.

#include <gtest/gtest.h>

#include <cmath>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/DebugTool/DebugInitializer.h"
#include "diagnostics/DebugTool/PerformanceTracker.h"
#include "engine/GameObject.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/Transform.h"

using ModuleRuntime::DebugTool::DebugInitializer;
using ModuleRuntime::DebugTool::PerformanceTracker;
using DiagnosticsTests::EngineFixture;
using DiagnosticsTests::LogCapture;

namespace {
// Notes every live instance of the template as it wakes.
class Marker : public Engine::MonoBehaviour {
public:
    // Shared by all instances and kept between tests, so the fixture clears it. It holds engine
    // references, which test false once their object is destroyed, so survival can be checked
    // later.
    static std::vector<Engine::Ref<Engine::GameObject>>& Woken() {
        static std::vector<Engine::Ref<Engine::GameObject>> list;
        return list;
    }

protected:
    void Awake() override { Woken().push_back(gameObject()); }
};
} // namespace

// Resources and the list of woken objects are global state. They are emptied both before and after
// each test, so neither an earlier test nor a later one sees these entries.
class DebugLoader : public EngineFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the cleanup in between runs
        // while it is in place.
        EngineFixture::SetUp();
        Engine::Resources::Reset();
        Marker::Woken().clear();
    }
    void TearDown() override {
        Marker::Woken().clear();
        Engine::Resources::Reset();
        EngineFixture::TearDown();
    }
};

TEST_F(DebugLoader, EachCallKeepsANewInstanceAcrossSceneLoads) {
    Engine::Resources::RegisterTemplate("Debug/Debug", [] {
        auto go = Engine::GameObject::CreateAsset("Debug");
        go->AddComponent<Marker>();
        // A child is added so that the test can tell whether the whole hierarchy is copied, not
        // just the top object.
        Engine::GameObject::CreateAsset("Console")->transform()->SetParent(go->transform(), false);
        return go;
    });
    // The next scene is built empty, so whatever is found after the load was carried over.
    Engine::SceneManager::RegisterSceneBuilder("Next", [](Engine::Scene&) {});
    Engine::SceneManager::SetBuildList({"Next"});
    DebugInitializer::InitializeDebugPrefab();
    DebugInitializer::InitializeDebugPrefab();
    Engine::SceneManager::LoadScene("Next");
    // The load is not relied on to finish inside the call; the steps give the player frames to
    // complete it.
    Engine::Player::Step();
    Engine::Player::Step();

    const auto& kept = Marker::Woken();
    // Two calls give two entries, so the template itself was not recorded. The fatal check also
    // protects the indexing below.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0], kept[1]);
    for (const auto& go : kept) {
        ASSERT_TRUE(go);  // survived the load
        EXPECT_EQ(go->scene().name(), "DontDestroyOnLoad");
        EXPECT_EQ(go->name(), "Debug");  // no copy suffix
        EXPECT_EQ(go->transform()->childCount(), 1);
    }
}

TEST_F(DebugLoader, MissingTemplateOnlyLogsTheError) {
    LogCapture log;
    DebugInitializer::InitializeDebugPrefab();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Debug prefab not found in Resources folder!"});
    EXPECT_EQ(log.Types(), std::vector<Engine::LogType>{Engine::LogType::Error});
    // With no template registered, the error is the only effect and the active scene stays empty.
    EXPECT_TRUE(Engine::SceneManager::GetActiveScene().GetRootGameObjects().empty());
}

class Tracker : public EngineFixture {};

TEST_F(Tracker, LaysOutOnceAndRollsTheIntervalOver) {
    Engine::Screen::SetSize(1000, 500);
    auto go = Engine::GameObject::Create("tracker");
    auto t = go->AddComponent<PerformanceTracker>();
    EXPECT_FALSE(PerformanceTracker::IsEnable);
    Engine::Player::Step();  // Start
    EXPECT_EQ(t->style.alignment, Engine::TextAnchor::UpperRight);
    EXPECT_EQ(t->style.normal.textColor, Engine::Color(1, 1, 1, 1));
    // The font size follows the height: 500 / 50 gives 10.
    EXPECT_EQ(t->style.fontSize, 10);
    // The left edge is the screen width minus 150, so 1000 gives 850 and, further down, 800 gives
    // 650.
    EXPECT_EQ(t->rect, Engine::Rect(850, 10, 140, 30));
    // The second line starts one font size below the first: 10 + 10 here, and 10 + 20 at a height
    // of 1000.
    EXPECT_EQ(t->cpuRect, Engine::Rect(850, 20, 140, 30));
    EXPECT_TRUE(t->_cpuStopwatch.IsRunning());

    // The same size again changes nothing; a new one lays out anew.
    t->rect = Engine::Rect();
    // The rectangle was emptied beforehand as a marker. Finding it still empty proves that the
    // layout was skipped.
    t->OnScreenSizeChange(nullptr, nullptr);
    EXPECT_EQ(t->rect, Engine::Rect());
    Engine::Screen::SetSize(800, 1000);
    Engine::Player::Step();
    t->OnScreenSizeChange(nullptr, nullptr);
    EXPECT_EQ(t->rect, Engine::Rect(650, 10, 140, 30));
    EXPECT_EQ(t->cpuRect, Engine::Rect(650, 30, 140, 30));

    const float due = t->nextUpdateTime;
    for (int frames = 0; Engine::Time::time() < due; ++frames) {
        // Ends the loop with a message if the clock stands still, where it would otherwise run for
        // ever.
        ASSERT_LT(frames, 100000) << "time does not advance";
        Engine::Player::Step();
    }
    // Passing the due time starts a new interval, so the counter and the sum are back at zero. The
    // rate was computed before that: a positive frame count over 0.0f gives infinity, while no
    // frames at all would have given NaN.
    EXPECT_EQ(t->frameCount, 0);
    EXPECT_EQ(t->deltaTime, 0.0f);
    EXPECT_TRUE(std::isinf(t->fps));  // nothing adds to the frame-time sum
    EXPECT_GT(t->nextUpdateTime, due);
    Engine::Object::Destroy(go);
    Engine::Player::Step();
}
