// The player's boot hooks: the content's early set-up runs before the first scene loads, the
// location patcher's start-up after it has loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Scene.h"

namespace {

class EngineContentBootHooks : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }
};

TEST_F(EngineContentBootHooks, RunOnceAroundTheFirstSceneLoad) {
    std::vector<std::string> order;
    Engine::SceneManager::RegisterSceneBuilder("Boot", [&](Engine::Scene&) { order.push_back("scene built"); });
    Engine::Player::AddBeforeFirstSceneLoad([&] { order.push_back("before"); });
    Engine::Player::AddAfterFirstSceneLoad([&] {
        order.push_back("after");
        // A hook added by a hook waits for the next point.
        Engine::Player::AddAfterFirstSceneLoad([&] { order.push_back("late"); });
    });
    Engine::SceneManager::LoadScene("Boot");
    Engine::Player::RunFrames(3);
    EXPECT_EQ(order, (std::vector<std::string>{"before", "scene built", "after", "late"}));

    // Nothing runs again; a hook added after its moment runs at the next frame's point.
    order.clear();
    Engine::Player::AddBeforeFirstSceneLoad([&] { order.push_back("before, late"); });
    Engine::Player::RunFrames(2);
    EXPECT_EQ(order, std::vector<std::string>{"before, late"});
}

TEST_F(EngineContentBootHooks, TheAfterHookSeesTheBootSceneLoaded) {
    bool loaded = false;
    Engine::SceneManager::RegisterSceneBuilder("Boot", [](Engine::Scene&) { Engine::GameObject::Create("Launcher"); });
    Engine::SceneManager::LoadScene("Boot");
    Engine::Player::AddAfterFirstSceneLoad([&] { loaded = static_cast<bool>(Engine::GameObject::Find("Launcher")); });
    Engine::Player::Step();
    EXPECT_TRUE(loaded);
}

TEST_F(EngineContentBootHooks, AThrowingHookIsLoggedAndTheOthersRun) {
    int ran = 0;
    Engine::Player::AddBeforeFirstSceneLoad([] { throw std::runtime_error("boom"); });
    Engine::Player::AddBeforeFirstSceneLoad([&] { ++ran; });
    Engine::Player::Step();
    EXPECT_EQ(ran, 1);
}

} // namespace
