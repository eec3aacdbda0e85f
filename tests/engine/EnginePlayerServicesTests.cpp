// The player makes host-side changes visible at frame start and drives the tweens.
#include <gtest/gtest.h>

#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Player.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/Tween.h"

using namespace Engine;

// Sets up a player with fixed frames of 0.1 s and checks what a frame makes visible: a new screen
// size, a mouse press, the progress of a tween. Player, Screen and Input are reached through
// static calls and keep their state between tests, so they are reset both before and after each
// one.
class PlayerServices : public ::testing::Test {
protected:
    void SetUp() override {
        Player::ResetForTests();
        Screen::Reset();
        Input::Reset();
        Player::SetDeterministic(0.1);
    }
    void TearDown() override {
        Player::ResetForTests();
        Screen::Reset();
        Input::Reset();
    }
};

TEST_F(PlayerServices, ScreenChangesAreSeenFromTheNextFrame) {
    Screen::SetSize(800, 600);
    EXPECT_NE(Screen::width(), 800);
    Player::Step();
    EXPECT_EQ(Screen::width(), 800);
    EXPECT_EQ(Screen::height(), 600);
}

namespace {
class MouseProbe : public MonoBehaviour {
public:
    std::vector<bool> downs;

protected:
    void Update() override { downs.push_back(Input::GetMouseButtonDown(0)); }
};
} // namespace

TEST_F(PlayerServices, APressBetweenFramesShowsInTheNextFrameOnly) {
    auto probe = GameObject::Create("probe")->AddComponent<MouseProbe>();
    Player::Step();
    Input::SetMouseButton(0, true);
    Player::RunFrames(2);
    // The first entry is the frame before the press. The last is false although the button is
    // still held, because only the frame that first sees the press reports it as down.
    EXPECT_EQ(probe->downs, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(Input::GetMouseButton(0));
}

TEST_F(PlayerServices, TweensAdvanceWithTheFrames) {
    float value = 0;
    auto tween = Tweening::Tweens::To([&] { return value; }, [&](float v) { value = v; }, 1.0f, 1.0f);
    tween->SetEase(Tweening::Ease::Linear);
    Player::RunFrames(5);  // 0.5 s of the 1 s tween
    EXPECT_NEAR(value, 0.5f, 1e-4f);
    // Brings the total to 1.1 s, past the tween's end; the value must stop at 1 and not overshoot.
    Player::RunFrames(6);
    EXPECT_FLOAT_EQ(value, 1.0f);
}
