// Colour flashes of a UI graphic: the tween layout, what a flash stops, and graphics that
// are missing or gone.

#include <gtest/gtest.h>

#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Player.h"
#include "engine/Tween.h"
#include "utility/UIEffect.h"

using Engine::Color;
using Engine::Tweening::Tweens;
using UIEffect = ModuleRuntime::Utility::UIEffect;

namespace {

// Tweens and player state are global, so they are reset before and after each test to keep one
// test's tweens out of the next.
class UtilityUIEffect : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        Tweens::Reset();
        image = Engine::GameObject::Create("image")->AddComponent<Engine::Image>();
        image->SetColor(white);
    }
    void TearDown() override {
        Tweens::Reset();
        Engine::Player::ResetForTests();
    }
    // Advances the tweens by hand, so the tests depend on no real clock.
    static void Run(float seconds) { Tweens::Update(seconds, seconds); }
    static void ExpectColor(Color actual, Color expected, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_NEAR(actual.r, expected.r, 1e-4f);
        EXPECT_NEAR(actual.g, expected.g, 1e-4f);
        EXPECT_NEAR(actual.b, expected.b, 1e-4f);
        EXPECT_NEAR(actual.a, expected.a, 1e-4f);
    }

    const Color white = Color::white();
    const Color blue = Color(0, 0, 1, 1);
    Engine::Ref<Engine::Image> image;
};

// A 0.4 s flash is 0.2 s to blue and 0.2 s back, so three of them end at 1.2 s.
TEST_F(UtilityUIEffect, EachHalfOfAFlashTakesHalfTheDuration) {
    UIEffect::MultiColorFlash(image, white, blue, 0.4f, 3);
    EXPECT_EQ(Tweens::ActiveCount(), 1);  // one sequence
    // OutQuad at half time gives 1 - 0.5 * 0.5 = 0.75, so red and green fall from 1 to 0.25 while
    // blue stays at 1.
    Run(0.1f);
    // Half of a 0.2 s tween with the default ease (OutQuad): three quarters of the way.
    ExpectColor(image->color(), Color(0.25f, 0.25f, 1, 1), "0.1 s");
    Run(0.1f);
    ExpectColor(image->color(), blue, "0.2 s");
    // The clock now stands at 1.1 s, inside the last way back, so the sequence must still be
    // alive.
    Run(0.9f);
    EXPECT_EQ(Tweens::ActiveCount(), 1);
    Run(0.1f);
    ExpectColor(image->color(), white, "1.2 s: the original colour");
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(UtilityUIEffect, AFlashStopsTheGraphicsTweensWhereTheyStand) {
    Engine::Tweening::DOFade(image, 0.0f, 1.0f)->SetEase(Engine::Tweening::Ease::Linear);
    Run(0.5f);
    ASSERT_NEAR(image->color().a, 0.5f, 1e-4f);
    // A count of 0 only stops: the fade stays half done.
    UIEffect::MultiColorFlash(image, white, blue, 0.4f, 0);
    // A fade that was still running would reach alpha 0 in this second.
    Run(1.0f);
    EXPECT_NEAR(image->color().a, 0.5f, 1e-4f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);

    UIEffect::SingleColorFlash(image, white, blue, 0.4f);
    Run(0.4f);
    ExpectColor(image->color(), white, "a single flash ends on its original colour");
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// Neither a null graphic nor a reference whose object was destroyed may throw or leave a tween
// behind.
TEST_F(UtilityUIEffect, AMissingOrDestroyedGraphicIsIgnored) {
    EXPECT_NO_THROW(UIEffect::SingleColorFlash(nullptr, white, blue, 0.4f));
    auto gone = image;
    Engine::Object::DestroyImmediate(image->gameObject());
    EXPECT_NO_THROW(UIEffect::MultiColorFlash(gone, white, blue, 0.4f, 2));
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

} // namespace
