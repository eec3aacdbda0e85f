// Engine-side helpers: safe area, content fitting, the canvas, the fixed-step turn, deep
// copies of settings, Bezier curves, and the alpha flash beside the colour flashes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Player.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "utility/EngineSide/EngineSide.h"
#include "utility/UIEffect.h"

namespace UtilityEngineSideTests {

using Engine::Quaternion;
using Engine::Rect;
using Engine::Vector2;
using Engine::Vector3;
using ModuleRuntime::BezierCurve;
using ModuleRuntime::Utility;
using Engine::Tweening::Tweens;

// Player, time, screen and tweens are static state shared by all tests, so they are reset before
// and after each one, with the tear-down in the reverse order of the set-up.
class EngineSide : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        Engine::Time::ResetForTests();
        Engine::Screen::Reset();
        Tweens::Reset();
    }
    void TearDown() override {
        Tweens::Reset();
        Engine::Screen::Reset();
        Engine::Time::ResetForTests();
        Engine::Player::ResetForTests();
    }
    // Builds a canvas without a parent. Its size is given in canvas units, and one unit covers
    // scale screen pixels.
    static Engine::Ref<Engine::Canvas> RootCanvas(Vector2 size, float scale) {
        auto go = Engine::GameObject::Create("canvas");
        auto rt = go->AddComponent<Engine::RectTransform>();
        rt->SetSizeDelta(size);
        auto canvas = go->AddComponent<Engine::Canvas>();
        canvas->SetScaleFactor(scale);
        return canvas;
    }
    // Setting and committing go together, so that the code under test sees the new area at once,
    // without a Player::Step.
    static void SafeArea(Rect area) {
        Engine::Screen::SetSafeArea(area);
        Engine::Screen::CommitPendingForFrame();
    }
};

TEST_F(EngineSide, SafeAreaIsFoundFromAUnitOfDifference) {
    auto canvas = RootCanvas({1080, 1920}, 1);
    ASSERT_TRUE(canvas->rectTransform());
    SafeArea({0, 60, 1080, 1800});
    EXPECT_TRUE(Utility::EngineGUI::HasSafeArea(canvas));
    // The area is half a unit shorter than the canvas, which is below the one unit that counts as
    // a difference, so rounding alone does not report a safe area.
    SafeArea({0, 0, 1080, 1919.5f});
    EXPECT_FALSE(Utility::EngineGUI::HasSafeArea(canvas));
    // Scale factor 2: a 2160 x 3840 pixel safe area is the whole 1080 x 1920 canvas.
    canvas->SetScaleFactor(2);
    SafeArea({0, 0, 2160, 3840});
    EXPECT_FALSE(Utility::EngineGUI::HasSafeArea(canvas));

    SafeArea({0, 100, 1080, 1800});
    // Pixels are divided by the scale factor given: 100, 1080 and 1800 over 2 become 50, 540 and
    // 900.
    const Rect r = Utility::EngineGUI::GetSafeAreaRect(2);
    EXPECT_EQ(r, Rect(0, 50, 540, 900));
    EXPECT_THROW(canvas->SetScaleFactor(0), System::ArgumentOutOfRangeException);
    // The refused 0, which would make that division meaningless, must not replace the earlier
    // factor.
    EXPECT_EQ(canvas->scaleFactor(), 2.0f);
}

TEST_F(EngineSide, ReTransformCoversTheTargetShrunkByTheInsets) {
    auto canvas = RootCanvas({1080, 1920}, 1);
    auto panel = Engine::GameObject::Create("panel");
    panel->transform()->SetParent(canvas->transform());
    auto rt = panel->AddComponent<Engine::RectTransform>();
    // Anchor and pivot start away from the values ReTransform should set, so the checks below
    // cannot pass on leftovers.
    rt->SetAnchorMin({0.2f, 0.2f});
    rt->SetPivot({0, 1});

    Utility::EngineGUI::ReTransform(canvas, rt, Rect(0, 0, 1080, 1920));
    EXPECT_EQ(rt->anchorMin(), Vector2(0, 0));
    EXPECT_EQ(rt->anchorMax(), Vector2(1, 1));
    EXPECT_EQ(rt->pivot(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(rt->offsetMin(), Vector2(0, 0));
    EXPECT_EQ(rt->offsetMax(), Vector2(0, 0));

    // The insets are left, right, top and bottom. The area starts 60 above the canvas bottom, so
    // the lower offset is 60 + 40 = 100; it ends at 1860, 60 below the top, so the upper offset is
    // -(60 + 30) = -90.
    Utility::EngineGUI::ReTransform(canvas, rt, Rect(0, 60, 1080, 1800), 10, 20, 30, 40);
    EXPECT_EQ(rt->offsetMin(), Vector2(10, 100));
    EXPECT_EQ(rt->offsetMax(), Vector2(-20, -90));
    // The width is 1080 - 10 - 20 = 1050, and the height below is 1800 - 30 - 40 = 1730.
    EXPECT_EQ(rt->rect().width, 1050.0f);
    EXPECT_EQ(rt->rect().height, 1730.0f);
}

// Each call turns by the fixed step's share of the time left. Once the time left is no longer than
// one step, it goes straight to the target.
TEST_F(EngineSide, ApplyRotationCoversOneStepsShareAndLandsWhenTimeIsUp) {
    Engine::Time::SetFixedDeltaTime(0.02f);
    auto go = Engine::GameObject::Create("turner");
    const Quaternion target = Quaternion::Euler(0, 90, 0);
    struct Case {
        float timeRemaining;
        float turned;  // degrees from the start
    };
    // With 90 degrees to go and a step of 0.02, one second left gives 90 * 0.02 / 1 = 1.8 degrees
    // and 0.1 seconds gives 18. The rows with 0 and -1 guard the division: they must land on the
    // target, not overshoot or turn backwards.
    const Case cases[] = {{1.0f, 1.8f}, {0.1f, 18.0f}, {0.02f, 90.0f}, {0.01f, 90.0f}, {0.0f, 90.0f}, {-1.0f, 90.0f}};
    for (const auto& c : cases) {
        go->transform()->SetRotation(Quaternion::identity());
        Utility::Motion::ApplyRotation(go->transform(), target, c.timeRemaining);
        const Quaternion now = go->transform()->rotation();
        EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), now), c.turned, 0.01f) << c.timeRemaining;
        // Together with the line above this fixes the direction: the turned and the remaining
        // angle add up to 90 only on the direct way to the target.
        EXPECT_NEAR(Quaternion::Angle(now, target), 90.0f - c.turned, 0.01f) << c.timeRemaining;
        EXPECT_FALSE(std::isnan(now.w));
    }
    // Already there: stays.
    go->transform()->SetRotation(target);
    Utility::Motion::ApplyRotation(go->transform(), target, 0.5f);
    EXPECT_NEAR(Quaternion::Angle(go->transform()->rotation(), target), 0.0f, 1e-3f);
}

// Settings with three fields named in the macro and one left out, so the test can tell copied
// fields from uncopied ones.
struct Tuning : Engine::ScriptableObject {
    std::string title = "default";
    int level = 1;
    std::vector<int> steps;
    int notSerialised = 5;
    // Only fields listed here take part in the deep copy; a new field that is not added keeps its
    // default in copies.
    MR_SETTINGS_FIELDS(Tuning, title, level, steps)
};

TEST_F(EngineSide, DeepCopyIsANewAssetWithTheSerialisedFields) {
    auto original = Engine::ScriptableObject::CreateInstance<Tuning>();
    original->title = "boss";
    original->level = 9;
    original->steps = {1, 2, 3};
    original->notSerialised = 42;
    auto copy = Utility::ScriptableObject::CreateDeepCopy(original);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), original.Get());
    EXPECT_EQ(copy->title, "boss");
    EXPECT_EQ(copy->level, 9);
    EXPECT_EQ(copy->steps, (std::vector<int>{1, 2, 3}));
    // The original holds 42, but the field is not listed, so the copy has the 5 from its own
    // construction.
    EXPECT_EQ(copy->notSerialised, 5);
    // Growing the copy's vector must not reach the original, which rules out shared storage.
    copy->steps.push_back(4);
    EXPECT_EQ(original->steps.size(), 3u);
    EXPECT_THROW(Utility::ScriptableObject::CreateDeepCopy(Engine::Ref<Tuning>()), System::ArgumentNullException);
}

TEST(BezierCurves, PointsOfAnyDegreeAndTheirEnds) {
    const Vector3 a(0, 0, 0), b(1, 2, 0), c(3, 2, 1), d(4, 0, 2);
    EXPECT_EQ(Utility::BezierCurve(a, b, c, 0.0f), a);
    EXPECT_EQ(Utility::BezierCurve(a, b, c, 1.0f), c);
    // At the middle the weights are 1/4, 1/2 and 1/4, so x = 0.5 + 0.75 = 1.25, y = 1 + 0.5 = 1.5
    // and z = 0.25.
    EXPECT_EQ(Utility::BezierCurve(a, b, c, 0.5f), Vector3(1.25f, 1.5f, 0.25f));
    EXPECT_EQ(Utility::BezierCurve(a, b, c, d, 0.0f), a);
    EXPECT_EQ(Utility::BezierCurve(a, b, c, d, 1.0f), d);
    // The general form agrees with the fixed ones.
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        const Vector3 q = BezierCurve::CalculateBezierPoint(t, {a, b, c});
        const Vector3 q2 = Utility::BezierCurve(a, b, c, t);
        // The two forms may round differently on the way, hence a tolerance here, while the end
        // points elsewhere are compared exactly.
        EXPECT_NEAR(q.x, q2.x, 1e-5f);
        EXPECT_NEAR(q.y, q2.y, 1e-5f);
        const Vector3 k = BezierCurve::CalculateBezierPoint(t, {a, b, c, d});
        const Vector3 k2 = Utility::BezierCurve(a, b, c, d, t);
        EXPECT_NEAR(k.x, k2.x, 1e-5f);
        EXPECT_NEAR(k.z, k2.z, 1e-5f);
    }
    // No control points give the origin, not an error.
    EXPECT_EQ(BezierCurve::CalculateBezierPoint(0.3f, {}), Vector3(0, 0, 0));
    EXPECT_EQ(BezierCurve::CalculateBezierPoint(0.0f, {d, a}), d);
    EXPECT_EQ(BezierCurve::CalculateBezierPoint(1.0f, {d, a}), a);

    struct Binomial {
        int n, k;
        float value;
    };
    // A negative k answers 1, the same as k = 0, and the row with -1 holds that behaviour in
    // place.
    for (const auto& c : {Binomial{4, 2, 6}, Binomial{5, 0, 1}, Binomial{5, 3, 10}, Binomial{5, -1, 1},
                          Binomial{10, 5, 252}, Binomial{6, 6, 1}})
        EXPECT_EQ(BezierCurve::BinomialCoefficient(c.n, c.k), c.value) << c.n << " " << c.k;
}

TEST(BezierCurves, StepsGiveEvenlySpacedPointsAndZeroStepsTheStart) {
    // The stale point shows that the output list is replaced and not appended to.
    std::vector<Vector3> out = {Vector3(9, 9, 9)};
    // Four steps give five points, both ends included. Point i lies at t = i / 4 on the straight
    // line to (4, 8, 0), which is (i, 2i, 0).
    BezierCurve::CalculateBezierPoints({Vector3(0, 0, 0), Vector3(4, 8, 0)}, out, 4);
    ASSERT_EQ(out.size(), 5u);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], Vector3(1.0f * i, 2.0f * i, 0)) << i;

    // With no steps, t as i / steps would be 0 / 0; the result must be the start point alone, free
    // of NaN.
    BezierCurve::CalculateBezierPoints({Vector3(1, 2, 3), Vector3(4, 8, 0)}, out, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Vector3(1, 2, 3));
    EXPECT_FALSE(std::isnan(out[0].x));

    // A negative step count leaves the list empty and also clears the point from the call before.
    BezierCurve::CalculateBezierPoints({Vector3(1, 2, 3)}, out, -1);
    EXPECT_TRUE(out.empty());
}

TEST_F(EngineSide, AlphaFlashRunsOnUnscaledTimeWhileAColourFlashIsFrozen) {
    auto colour = Engine::GameObject::Create("colour")->AddComponent<Engine::Image>();
    auto alpha = Engine::GameObject::Create("alpha")->AddComponent<Engine::Image>();
    alpha->SetColor(Engine::Color(1, 1, 1, 0));
    // A time scale of 0 stops scaled time, so only an effect that runs on unscaled time can make
    // progress.
    Engine::Time::SetTimeScale(0);
    Utility::UIEffect::SingleColorFlash(colour, Engine::Color::white(), Engine::Color(1, 0, 0, 1), 0.5f);
    Utility::UIEffect::SingleAlphaFlash(alpha, 0.5f, 0.8f);
    // The flash is back at 0 when the loop ends, so its height has to be recorded while it runs.
    float peak = 0;
    for (int frame = 0; frame < 60; ++frame) {  // one second of frames
        Engine::Player::Step();
        peak = std::max(peak, alpha->color().a);
    }
    EXPECT_EQ(colour->color(), Engine::Color::white());  // frozen at its start
    // Alpha is sampled once per frame and can miss the exact top between two frames, hence the
    // wide tolerance.
    EXPECT_NEAR(peak, 0.8f, 0.02f);
    EXPECT_NEAR(alpha->color().a, 0.0f, 1e-4f);
    EXPECT_EQ(Tweens::ActiveCount(), 1);  // the colour flash waits for time to run
}

TEST_F(EngineSide, AGraphicDestroyedMidFlashEndsItsFlash) {
    auto image = Engine::GameObject::Create("alpha")->AddComponent<Engine::Image>();
    Utility::UIEffect::SingleAlphaFlash(image, 1.0f);
    // Two frames put the flash under way, so the graphic disappears while its tween is still
    // active.
    Engine::Player::Step();
    Engine::Player::Step();
    Engine::Object::Destroy(image->gameObject());
    // These frames give the destruction time to take effect and the tween a chance to find its
    // target gone and end.
    for (int frame = 0; frame < 5; ++frame) Engine::Player::Step();
    // A reference to a destroyed object tests as empty although the variable was never reset.
    EXPECT_FALSE(image);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
    // A destroyed or missing graphic is ignored.
    Utility::UIEffect::SingleAlphaFlash(image, 1.0f);
    Utility::UIEffect::SingleAlphaFlash(Engine::Ref<Engine::Graphic>(), 1.0f);
    // Neither ignored call may leave a tween behind.
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

} // namespace UtilityEngineSideTests
