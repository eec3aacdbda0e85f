// Vector slerp, the sRGB curves, the active colour space and hide flags.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/GameObject.h"
#include "engine/HideFlags.h"
#include "engine/Math.h"
#include "engine/Player.h"
#include "engine/QualitySettings.h"

using Engine::Color;
using Engine::Mathf::GammaToLinearSpace;
using Engine::Mathf::LinearToGammaSpace;
using Engine::Vector3;

TEST(EngineSlerpTest, TurnsAlongTheShorterArcAndInterpolatesLength) {
    // Halfway between lengths 1 and 3 the length is 2, and halfway through the right angle x
    // equals y, about 1.414. A plain lerp would give (0.5, 1.5, 0).
    Vector3 half = Vector3::Slerp(Vector3(1, 0, 0), Vector3(0, 3, 0), 0.5f);
    EXPECT_NEAR(half.magnitude(), 2.0f, 1e-5f);
    EXPECT_NEAR(half.x, half.y, 1e-5f);
    EXPECT_NEAR(half.z, 0.0f, 1e-6f);
    EXPECT_EQ(Vector3::Slerp(Vector3(1, 0, 0), Vector3(0, 1, 0), 0.0f), Vector3(1, 0, 0));
    EXPECT_EQ(Vector3::Slerp(Vector3(1, 0, 0), Vector3(0, 1, 0), 1.0f), Vector3(0, 1, 0));
    EXPECT_EQ(Vector3::Slerp(Vector3(1, 0, 0), Vector3(0, 1, 0), 7.0f), Vector3(0, 1, 0));   // clamped
    // Parallel vectors have no angle to turn through, so only the length changes, from 2 and 4 to
    // 3.
    EXPECT_EQ(Vector3::Slerp(Vector3(2, 0, 0), Vector3(4, 0, 0), 0.5f), Vector3(3, 0, 0));   // same direction
    // A zero vector has no direction to turn from; a quarter of the way to 4 is 1.
    EXPECT_EQ(Vector3::Slerp(Vector3(0, 0, 0), Vector3(0, 4, 0), 0.25f), Vector3(0, 1, 0));  // zero: straight
}

TEST(EngineSlerpTest, BetweenOppositesItGivesAPerpendicularOfTheSameLength) {
    // The vectors lie along different axes and off them, since a perpendicular built from one
    // fixed axis would fail for a vector parallel to it.
    for (Vector3 v : {Vector3(0, 2, 0), Vector3(1, 0, 0), Vector3(0, 0, -3), Vector3(1, 2, 3)}) {
        // Opposite vectors do not define a plane to turn in, so many midpoints are possible; the
        // checks ask for a right angle and an unchanged length.
        Vector3 half = Vector3::Slerp(v, -v, 0.5f);
        EXPECT_NEAR(half.magnitude(), v.magnitude(), 1e-5f) << v.ToString();
        EXPECT_NEAR(Vector3::Dot(half, v), 0.0f, 1e-5f) << v.ToString();
        Vector3 again = Vector3::Slerp(v, -v, 0.5f);
        EXPECT_EQ(half.x, again.x);  // a fixed choice
    }
}

TEST(EngineColorSpaceTest, TheSrgbCurvesRoundTrip) {
    EXPECT_EQ(LinearToGammaSpace(0.0f), 0.0f);
    EXPECT_NEAR(LinearToGammaSpace(1.0f), 1.0f, 1e-6f);
    // The power part of the curve: 1.055 * 0.5^(1/2.4) - 0.055.
    EXPECT_NEAR(LinearToGammaSpace(0.5f), 0.7353569f, 1e-6f);
    // Below about 0.0031 the curve is linear: 0.002 * 12.92 = 0.02584.
    EXPECT_NEAR(LinearToGammaSpace(0.002f), 0.02584f, 1e-6f);  // the straight part
    // 0.001 takes the linear part in both directions, the other values the power part.
    for (float v : {0.001f, 0.1f, 0.5f, 0.9f}) EXPECT_NEAR(GammaToLinearSpace(LinearToGammaSpace(v)), v, 1e-6f);
    Color c = Color(0.5f, 0.5f, 0.5f, 0.3f).gamma();
    EXPECT_NEAR(c.r, 0.7353569f, 1e-6f);
    // Alpha is not a colour intensity and passes through unchanged.
    EXPECT_EQ(c.a, 0.3f);
    EXPECT_NEAR(c.linear().r, 0.5f, 1e-6f);
}

TEST(EngineColorSpaceTest, TheActiveColorSpaceIsRecordedData) {
    EXPECT_EQ(Engine::QualitySettings::activeColorSpace(), Engine::ColorSpace::Gamma);
    Engine::QualitySettings::SetActiveColorSpace(Engine::ColorSpace::Linear);
    EXPECT_EQ(Engine::QualitySettings::activeColorSpace(), Engine::ColorSpace::Linear);
    // The setting is static, so it is put back for the tests that run later in the same process.
    Engine::QualitySettings::ResetForTests();
    EXPECT_EQ(Engine::QualitySettings::activeColorSpace(), Engine::ColorSpace::Gamma);
}

TEST(EngineHideFlagsTest, ObjectsStartWithNoneAndKeepWhatIsSet) {
    // There is no fixture here to clean the engine, so the test resets the player itself at both
    // ends.
    Engine::Player::ResetForTests();
    auto go = Engine::GameObject::Create("go");
    EXPECT_EQ(go->hideFlags(), Engine::HideFlags::None);
    go->SetHideFlags(Engine::HideFlags::DontSaveInEditor | Engine::HideFlags::DontSaveInBuild |
                     Engine::HideFlags::DontUnloadUnusedAsset);
    // DontSave is exactly the union of the three flags set above.
    EXPECT_EQ(go->hideFlags(), Engine::HideFlags::DontSave);
    Engine::Player::ResetForTests();
}
