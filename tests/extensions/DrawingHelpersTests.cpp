// Drawing, colour and UI helpers: the wire shapes as recorded debug lines, colour arithmetic
// in single precision, texture formats with alpha and the guarded UI setters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/DebugLines.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Player.h"
#include "engine/QualitySettings.h"
#include "extensions/ColorEx.h"
#include "extensions/EngineGUIExtension.h"
#include "extensions/GizmosEx.h"
#include "extensions/Texture2DEx.h"
#include "extensions/UIExtension.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime::Extensions;
using Engine::Color;
using Engine::Vector2;
using Engine::Vector3;

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Compares per axis, so the allowed distance between the two points can be slightly larger than
// the tolerance itself.
void ExpectNear(Vector3 a, Vector3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares channels exactly, without a tolerance. A NaN channel would fail even against NaN, while
// 0 and -0 count as equal.
void ExpectSameColor(Color a, Color b) {
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
}

} // namespace

TEST(GizmosExTest, DrawCircleDrawsAClosedCircleOf91Segments) {
    Engine::DebugLineRecorder recorder;
    const Vector3 centre(1, 2, 3);
    const Vector3 normal = Vector3(0, 1, 1).normalized();
    // The normal is passed with length of about 2.83, not 1. The radius checks below would fail if
    // that length leaked into the circle.
    GizmosEx::DrawCircle(centre, Vector3(0, 2, 2), 2.0f);
    const auto& lines = recorder.Lines();
    // Steps of 4 degrees from 0 to 360 give 91 points, and one segment ends at each of them.
    ASSERT_EQ(lines.size(), 91u);
    EXPECT_EQ((lines[0].end - lines[0].start).magnitude(), 0.0f);  // the first segment has no length
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Vector3 offset = lines[i].end - centre;
        EXPECT_NEAR(offset.magnitude(), 2.0f, 1e-4f) << i;
        // A zero dot product means the offset is perpendicular to the normal, so the point lies in
        // the plane of the circle.
        EXPECT_NEAR(Vector3::Dot(offset, normal), 0.0f, 1e-4f) << i;
        if (i > 0) {
            EXPECT_EQ(lines[i].start.x, lines[i - 1].end.x);
            // A chord is 2 * radius * sin(half the angle). For 4 degrees and radius 2 that is 4 *
            // sin(2 degrees), about 0.1396; the factor 0.017453292 turns degrees into radians.
            EXPECT_NEAR((lines[i].end - lines[i].start).magnitude(), 2.0f * 2.0f * std::sin(2.0f * 0.017453292f), 1e-4f);
        }
    }
    ExpectNear(lines.back().end, lines.front().start);  // closed at 360 degrees
}

TEST(GizmosExTest, DrawCircleWithAZeroNormalUsesWorldUp) {
    Engine::DebugLineRecorder zero;
    GizmosEx::DrawCircle(Vector3(0, 0, 0), Vector3(0, 0, 0), 1.5f);
    // Copied, because the recorder is cleared before it takes the second circle.
    std::vector<Engine::DebugLine> withZero = zero.Lines();
    zero.Clear();
    GizmosEx::DrawCircle(Vector3(0, 0, 0), Vector3(0, 1, 0), 1.5f);
    ASSERT_EQ(zero.Lines().size(), withZero.size());
    for (std::size_t i = 0; i < withZero.size(); ++i) {
        // Exact equality is meant here: a zero normal must lead to the same arithmetic as (0, 1,
        // 0), not just to a circle close to it.
        EXPECT_EQ(zero.Lines()[i].start, withZero[i].start);
        EXPECT_EQ(zero.Lines()[i].end, withZero[i].end);
    }
}

TEST(GizmosExTest, DrawWireCapsuleDraws386SegmentsWithOutwardCaps) {
    Engine::DebugLineRecorder recorder;
    GizmosEx::DrawWireCapsule(Vector3(0, 0, 0), Vector3(0, 10, 0), 1.0f);
    const auto& lines = recorder.Lines();
    // The order of drawing matters to the index ranges below: two circles of 91 lines fill 0 to
    // 181, four side lines fill 182 to 185, and the remaining 200 lines are the arcs of the caps.
    ASSERT_EQ(lines.size(), 386u);
    // The two circles lie at the cap centres, one radius inside the ends.
    for (std::size_t i = 0; i < 91; ++i) EXPECT_NEAR(lines[i].end.y, 1.0f, 1e-4f);
    for (std::size_t i = 91; i < 182; ++i) EXPECT_NEAR(lines[i].end.y, 9.0f, 1e-4f);
    // The side lines join the circles.
    for (std::size_t i = 182; i < 186; ++i) {
        EXPECT_NEAR(lines[i].start.y, 1.0f, 1e-4f);
        EXPECT_NEAR(lines[i].end.y, 9.0f, 1e-4f);
    }
    // Arcs reach the ends of the capsule: the start cap bulges down, the end cap up.
    float lowest = 0, highest = 0;
    // Looks at both ends of each arc line. With radius 1 round the centres at y = 1 and y = 9, the
    // extremes must be 0 and 10; arcs that bulged inward would stop at the centres.
    for (std::size_t i = 186; i < lines.size(); ++i) {
        for (Vector3 p : {lines[i].start, lines[i].end}) {
            lowest = std::min(lowest, p.y);
            highest = std::max(highest, p.y);
        }
    }
    EXPECT_NEAR(lowest, 0.0f, 1e-4f);
    EXPECT_NEAR(highest, 10.0f, 1e-4f);
}

TEST(GizmosExTest, AShortCapsuleDrawsBothCapsRoundTheMiddle) {
    Engine::DebugLineRecorder recorder;
    // The capsule is 1 long but its two radii need 2, so the cap centres cannot lie one radius
    // inside the ends. Both fall on the middle, y = 0.5.
    GizmosEx::DrawWireCapsule(Vector3(0, 0, 0), Vector3(0, 1, 0), 1.0f);
    const auto& lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 386u);
    for (std::size_t i = 0; i < 182; ++i) EXPECT_NEAR(lines[i].end.y, 0.5f, 1e-4f) << i;
    // Equal ends and a zero radius are accepted.
    recorder.Clear();
    // There is no direction between equal points, yet the number of lines stays the same, so
    // callers can rely on 386 for such input too.
    GizmosEx::DrawWireCapsule(Vector3(2, 2, 2), Vector3(2, 2, 2), 0.0f);
    EXPECT_EQ(recorder.Lines().size(), 386u);
}

TEST(DebugLineRecorderTest, OnlyTheInnermostRecorderHearsLines) {
    Engine::Debug::DrawLine(Vector3(), Vector3(1, 0, 0));  // nobody records: dropped
    Engine::DebugLineRecorder outer;
    Engine::Debug::DrawLine(Vector3(), Vector3(1, 0, 0));
    {
        // While this recorder lives it takes the lines in place of the outer one. Its scope ends
        // before the next line is drawn, and recording goes back to the outer recorder.
        Engine::DebugLineRecorder inner;
        Engine::Debug::DrawLine(Vector3(), Vector3(2, 0, 0), Color::red(), 3.0f, false);
        ASSERT_EQ(inner.Lines().size(), 1u);
        ExpectSameColor(inner.Lines()[0].color, Color::red());
        EXPECT_EQ(inner.Lines()[0].duration, 3.0f);
        EXPECT_FALSE(inner.Lines()[0].depthTest);
    }
    Engine::Debug::DrawLine(Vector3(), Vector3(3, 0, 0));
    // The outer recorder holds the lines that end at x = 1 and x = 3. The one dropped before it
    // existed and the one ending at x = 2 are not among them.
    ASSERT_EQ(outer.Lines().size(), 2u);
    // The short form of DrawLine was given no colour, so this pins its default to white.
    ExpectSameColor(outer.Lines()[0].color, Color::white());
    EXPECT_EQ(outer.Lines()[1].end.x, 3.0f);
}

// NaN has to become 0, which a clamp built from comparisons gives only when they are arranged for
// it, since every ordered comparison with NaN is false. Infinities go to the nearer bound, and
// alpha is clamped like the colours.
TEST(ColorExTest, ClampChannelsIncludingNaNAndInfinities) {
    struct Case {
        Color in, out;
    } cases[] = {
        {{NaN, -Inf, Inf, 1.5f}, {0, 0, 1, 1}},
        {{-0.2f, 0.3f, 1, 0}, {0, 0.3f, 1, 0}},
        {{0, 1, 0.5f, -0.0f}, {0, 1, 0.5f, -0.0f}},
    };
    for (const auto& c : cases) ExpectSameColor(ColorEx::Clamp(c.in), c.out);
}

TEST(ColorExTest, LuminanceInSinglePrecision) {
    // Alpha plays no part: white at a quarter alpha still has luminance 1.
    EXPECT_EQ(ColorEx::Luminance(Color(1, 1, 1, 0.25f)), 1.0f);
    EXPECT_EQ(ColorEx::Luminance(Color(0, 1, 0, 1)), 0.59f);
    EXPECT_EQ(ColorEx::Luminance(Color(0, 0, 0, 1)), 0.0f);
    // The expected value, about 0.4075, is added up in float and in this order because the
    // comparison is exact and another grouping could round differently.
    EXPECT_EQ(ColorEx::Luminance(Color(0.5f, 0.25f, 1.0f, 0)), (0.3f * 0.5f + 0.59f * 0.25f) + 0.11f);
}

TEST(ColorExTest, LerpRGBClampsTAndKeepsTheFirstAlpha) {
    // A t of 2 acts as 1 and gives the second colour, and the -1 below acts as 0 and gives the
    // first. In both cases alpha stays at 0.2 from the first colour.
    ExpectSameColor(ColorEx::LerpRGB(Color(0, 0, 0, 0.2f), Color(1, 1, 1, 1), 2), Color(1, 1, 1, 0.2f));
    ExpectSameColor(ColorEx::LerpRGB(Color(0, 0, 0, 0.2f), Color(1, 1, 1, 1), -1), Color(0, 0, 0, 0.2f));
    ExpectSameColor(ColorEx::LerpRGB(Color(0, 0.5f, 1, 0.7f), Color(1, 0.5f, 0, 0.1f), 0.5f), Color(0.5f, 0.5f, 0.5f, 0.7f));
}

TEST(ColorExTest, SetAlphaOnOneColourAndInPlaceOnAnArray) {
    ExpectSameColor(ColorEx::SetAlpha(Color(0.1f, 0.2f, 0.3f, 1), 0.4f), Color(0.1f, 0.2f, 0.3f, 0.4f));
    std::vector<Color> colors{Color::red(), Color::green()};
    auto& same = ColorEx::SetAlpha(colors, 0.5f);
    // The vector itself is answered, not a copy, so the changes below are read through the
    // caller's own variable.
    EXPECT_EQ(&same, &colors);
    EXPECT_EQ(colors[0].a, 0.5f);
    EXPECT_EQ(colors[1].a, 0.5f);
    std::vector<Color> empty;
    EXPECT_TRUE(ColorEx::SetAlpha(empty, 0.5f).empty());
}

TEST(ColorExTest, ConvertLinearToActiveColorSpace) {
    const Color linear(0.5f, 0.0f, 1.0f, 0.25f);
    Engine::QualitySettings::SetActiveColorSpace(Engine::ColorSpace::Linear);
    // In linear space the colour must come back exactly as it was, so no tolerance is used.
    ExpectSameColor(ColorEx::ConvertLinearToActiveColorSpace(linear), linear);
    // An uninitialized colour space is converted just like gamma. The alpha of 0.25 is not encoded
    // in either case.
    for (auto space : {Engine::ColorSpace::Gamma, Engine::ColorSpace::Uninitialized}) {
        Engine::QualitySettings::SetActiveColorSpace(space);
        Color c = ColorEx::ConvertLinearToActiveColorSpace(linear);
        EXPECT_NEAR(c.r, 0.7353569f, 1e-6f);  // the sRGB encoding of 0.5
        EXPECT_EQ(c.g, 0.0f);
        EXPECT_NEAR(c.b, 1.0f, 1e-6f);
        EXPECT_EQ(c.a, 0.25f);
    }
    // The active colour space is shared by the whole process, so leaving it changed could affect
    // tests that run later.
    Engine::QualitySettings::ResetForTests();
}

TEST(Texture2DExTest, HasAlphaByFormat) {
    using F = Engine::TextureFormat;
    // The names do not tell the answer: BC6H counts as having alpha, while RGBA64, ETC_RGBA8_3DS
    // and ASTC_RGBA_4x4 do not. A number outside the listed formats, such as 999, answers false
    // instead of throwing.
    struct Case {
        F format;
        bool alpha;
    } cases[] = {
        {F::RGBA32, true}, {F::BC6H, true}, {F::BC7, true}, {F::Alpha8, true}, {F::ARGB4444, true},
        {F::RGBAHalf, true}, {F::RGBAFloat, true}, {F::DXT5Crunched, true}, {F::PVRTC_RGBA4, true},
        {F::ETC2_RGBA1, true}, {F::ETC2_RGBA8Crunched, true}, {F::ASTC_4x4, true}, {F::ASTC_12x12, true},
        {F::RGB24, false}, {F::DXT1, false}, {F::DXT1Crunched, false}, {F::RGB565, false}, {F::R8, false},
        {F::RGHalf, false}, {F::BC4, false}, {F::BC5, false}, {F::PVRTC_RGB4, false}, {F::ETC_RGB4, false},
        {F::ETC_RGBA8_3DS, false}, {F::ETC2_RGB, false}, {F::EAC_RG, false}, {F::ASTC_HDR_4x4, false},
        {F::ASTC_RGBA_4x4, false}, {F::RGB48, false}, {F::RGBA64, false}, {F::YUY2, false},
        {static_cast<F>(999), false},
    };
    for (const auto& c : cases) {
        auto texture = Engine::Object::Create<Engine::Texture2D>(1, 1, c.format);
        EXPECT_EQ(Texture2DEx::HasAlpha(texture), c.alpha) << static_cast<int>(c.format);
    }
    EXPECT_THROW(Texture2DEx::HasAlpha(nullptr), System::NullReferenceException);
}

TEST(EngineGUIExtensionTest, CompareVectorWithinATenth) {
    struct Case {
        Vector2 v;
        float x, y;
        bool near;
    } cases[] = {
        {{1, 1}, 1.05f, 0.95f, true}, {{1, 1}, 1.1f, 1, false}, {{1, 1}, 1, 0.9f, false},
        {{0, 0}, -0.0999f, 0.0999f, true}, {{0, 0}, NaN, 0, false}, {{0, 0}, 0.1f, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineGUIExtension::CompareVector(c.v, c.x, c.y), c.near) << c.x << "," << c.y;
}

// Resets the player on both sides of each test, so scene objects made by one do not carry over
// into the next.
class UiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }
};

TEST_F(UiHelpersTest, SetTextNoRepeatTellsNullFromEmpty) {
    auto label = Engine::GameObject::Create("label")->AddComponent<Engine::Text>();
    EngineGUIExtension::SetTextNoRepeat(label, std::string("hello"));
    EXPECT_EQ(label->text(), std::optional<std::string>("hello"));
    EngineGUIExtension::SetTextNoRepeat(label, std::string(""));
    EXPECT_EQ(label->text(), std::optional<std::string>(""));
    // Null text is stored as null and not turned into an empty string, so it must also count as a
    // change from "".
    EngineGUIExtension::SetTextNoRepeat(label, std::nullopt);
    EXPECT_EQ(label->text(), std::nullopt);
    EXPECT_THROW(EngineGUIExtension::SetTextNoRepeat(nullptr, std::string("x")), System::NullReferenceException);
}

TEST_F(UiHelpersTest, TryAddSpriteSkipsAbsentTargets) {
    auto texture = Engine::Object::Create<Engine::Texture2D>(4, 4);
    auto sprite = Engine::Sprite::Create(texture, Engine::Rect(0, 0, 4, 4));
    auto go = Engine::GameObject::Create("go");
    auto image = go->AddComponent<Engine::Image>();
    auto renderer = Engine::GameObject::Create("r")->AddComponent<Engine::SpriteRenderer>();
    UIExtension::TryAddSprite(image, sprite);
    UIExtension::TryAddSprite(renderer, sprite);
    EXPECT_EQ(image->sprite(), sprite);
    EXPECT_EQ(renderer->sprite(), sprite);
    // A null sprite is a value like any other and clears the image. It is the target, not the
    // sprite, that decides whether the call is skipped.
    UIExtension::TryAddSprite(image, nullptr);
    EXPECT_EQ(image->sprite(), nullptr);
    UIExtension::TryAddSprite(Engine::Ref<Engine::Image>(), sprite);
    // Destroying the game object takes its image component along, although the variable still
    // refers to it.
    Engine::Object::DestroyImmediate(Engine::Ref<Engine::Object>(go));
    UIExtension::TryAddSprite(image, sprite);  // destroyed: passed over
}
