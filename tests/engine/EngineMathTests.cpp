// The engine's maths: its rounding, tolerances, rotations and text forms.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Math.h"
#include "runtime/Format.h"
#include "runtime/Exception.h"

using namespace Engine;

namespace {

// Pins the results of the engine's maths types where plain C++ might give something else: ties in
// rounding, conversions outside the range of int, equality with a tolerance, the order of Euler
// turns and .NET style text. The tests share no state, and several walk a table that pairs inputs
// with expected results. EXPECT_EQ on vectors goes through their own operator==, so it allows for
// the engine's tolerance, while on plain floats it is exact.
TEST(EngineMathTest, MathfFollowsTheEngineRules) {
    struct RoundCase {
        float in;
        float rounded;
        int toInt;
    };
    // Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. The first entry
    // spells out RoundCase so that the type of the list can be deduced.
    for (auto c : {RoundCase{0.5f, 0, 0}, {1.5f, 2, 2}, {2.5f, 2, 2}, {-0.5f, -0.0f, 0}, {-1.5f, -2, -2}, {2.6f, 3, 3}}) {
        EXPECT_EQ(Mathf::Round(c.in), c.rounded) << c.in;
        EXPECT_EQ(Mathf::RoundToInt(c.in), c.toInt) << c.in;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A plain cast of NaN or 1e20 to int is undefined in C++, so fixed results are required here:
    // 0 for NaN and the nearest int limit for values out of range.
    EXPECT_EQ(Mathf::FloorToInt(nan), 0);
    EXPECT_EQ(Mathf::CeilToInt(1e20f), std::numeric_limits<int>::max());
    EXPECT_EQ(Mathf::FloorToInt(-1e20f), std::numeric_limits<int>::min());
    // Floor goes down, where a cast would cut toward zero and give 0.
    EXPECT_EQ(Mathf::FloorToInt(-0.5f), -1);

    // min > max is defined: below min gives min, else above max gives max.
    EXPECT_EQ(Mathf::Clamp(0.0f, 5.0f, 1.0f), 5.0f);
    EXPECT_EQ(Mathf::Clamp(3.0f, 5.0f, 1.0f), 5.0f);
    EXPECT_EQ(Mathf::Clamp(9.0f, 5.0f, 1.0f), 1.0f);
    EXPECT_EQ(Mathf::Clamp(7, 1, 5), 5);
    // Zero counts as positive, so callers never get 0 from this.
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-2.0f), -1.0f);

    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.0001f));
    EXPECT_TRUE(Mathf::Approximately(0.0f, Mathf::Epsilon));
    // Lerp limits the factor to 1 and stops at the end value; the unclamped form goes on to 0 + 10
    // * 2 = 20.
    EXPECT_EQ(Mathf::Lerp(0, 10, 2), 10.0f);
    EXPECT_EQ(Mathf::LerpUnclamped(0, 10, 2), 20.0f);
    // Equal ends would mean a division by zero; the result is defined as 0.
    EXPECT_EQ(Mathf::InverseLerp(2, 2, 5), 0.0f);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(0, 10, 2.5f), 0.25f);
    EXPECT_EQ(Mathf::MoveTowards(0, 10, 3), 3.0f);
    // A full step of 3 would overshoot to 12, so the target itself is returned.
    EXPECT_EQ(Mathf::MoveTowards(9, 10, 3), 10.0f);
    // Repeat wraps -1 up into the range to 2, where fmod would return -1. PingPong at 4 has passed
    // the top at 3 by 1 and come back down to 2.
    EXPECT_FLOAT_EQ(Mathf::Repeat(-1.0f, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(Mathf::PingPong(4.0f, 3.0f), 2.0f);
    // Takes the short way round: 350 to 10 is +20 and not -340.
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(350.0f, 10.0f), 20.0f);
    float velocity = 0;
    // velocity is passed by reference and carries the motion from one call to the next. After one
    // step of 0.02 with a smoothing time of 0.3 the value is under way but not there, so only
    // bounds are checked.
    float moved = Mathf::SmoothDamp(0.0f, 10.0f, velocity, 0.3f, Mathf::Infinity, 0.02f);
    EXPECT_GT(moved, 0.0f);
    EXPECT_LT(moved, 10.0f);
    EXPECT_GT(velocity, 0.0f);
}

TEST(EngineMathTest, VectorEqualityIsWithinTheEngineTolerance) {
    EXPECT_TRUE(Vector3(1, 2, 3) == Vector3(1, 2, 3.000009f));
    EXPECT_FALSE(Vector3(1, 2, 3) == Vector3(1, 2, 3.00002f));
    // The difference has a length of about 9.9e-6, just inside the tolerance that the two Vector3
    // lines above place between 9e-6 and 2e-5.
    EXPECT_TRUE(Vector2(0, 0) == Vector2(7e-6f, 7e-6f));
    EXPECT_EQ(Vector3(0, 0, 0.000001f).normalized(), Vector3::zero());  // too short to point anywhere
    // The length is 5, so the parts become 3/5 and 4/5.
    EXPECT_EQ(Vector3(3, 0, 4).normalized(), Vector3(0.6f, 0, 0.8f));
    EXPECT_FLOAT_EQ(Vector3::Angle(Vector3::right(), Vector3::forward()), 90.0f);
    EXPECT_EQ(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward());
    // The target is only 5 away, less than the step of 10, so the result stops on it.
    EXPECT_EQ(Vector2::MoveTowards({0, 0}, {3, 4}, 10), Vector2(3, 4));
}

TEST(EngineMathTest, RotationsComposeAsTheEngineDoes) {
    struct EulerCase {
        Vector3 euler;
        Vector3 point;
        Vector3 rotated;
    };
    // The last row shows that order matters: the z turn takes (1, 0, 0) to (0, 1, 0), which lies
    // on the y axis, so the y turn leaves it there. With y first the result would be (0, 0, -1).
    const EulerCase cases[] = {
        {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}},
        {{90, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
        {{90, 90, 0}, {0, 0, 1}, {0, -1, 0}},  // z, then x, then y
        {{0, 90, 90}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        Quaternion q = Quaternion::Euler(c.euler);
        EXPECT_EQ(q * c.point, c.rotated) << c.euler.ToString();
        // Different angles can describe the same rotation, so the angles read back are compared as
        // a quaternion and not number by number.
        EXPECT_TRUE(Quaternion::Euler(q.eulerAngles()) == q) << c.euler.ToString();
    }
    EXPECT_EQ(Quaternion::Euler(10, 20, 30).eulerAngles(), Vector3(10, 20, 30));
    // Angles are reported from 0 up to 360, so -10 comes back as 350.
    EXPECT_EQ(Quaternion::Euler(-10, 0, 0).eulerAngles(), Vector3(350, 0, 0));

    Quaternion q = Quaternion::AngleAxis(45, Vector3::up());
    EXPECT_TRUE(q * Quaternion::Inverse(q) == Quaternion::identity());
    EXPECT_TRUE(Quaternion::Slerp(Quaternion::identity(), Quaternion::AngleAxis(90, Vector3::up()), 0.5f) == q);
    EXPECT_FLOAT_EQ(Quaternion::Angle(Quaternion::identity(), q), 45.0f);
    Quaternion look = Quaternion::LookRotation({1, 0, 0});
    EXPECT_EQ(look * Vector3::forward(), Vector3(1, 0, 0));
    EXPECT_EQ(look * Vector3::up(), Vector3(0, 1, 0));
    // A zero vector points nowhere, so there is no rotation to build and identity is returned.
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::zero()) == Quaternion::identity());
    // Looking along the up axis leaves the roll undetermined, so only the forward direction is
    // checked.
    EXPECT_EQ(Quaternion::LookRotation(Vector3::up()) * Vector3::forward(), Vector3::up());
}

TEST(EngineMathTest, MatricesPlaceAndInvert) {
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(0, 90, 0), {2, 2, 2});
    // Scale, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), then (0, 0, -2), and
    // adding (1, 2, 3) gives (1, 2, 1). MultiplyVector below skips the translation and stays at
    // (0, 0, -2).
    EXPECT_EQ(m.MultiplyPoint({1, 0, 0}), Vector3(1, 2, 1));
    EXPECT_EQ(m.MultiplyVector({1, 0, 0}), Vector3(0, 0, -2));
    Matrix4x4 id = m * m.inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
    EXPECT_EQ(m.lossyScale(), Vector3(2, 2, 2));
    EXPECT_NEAR(m.determinant(), 8.0f, 1e-5f);  // a rotation times scale 2 on three axes
    EXPECT_NEAR(Matrix4x4::Scale({-1, 2, 3}).determinant(), -6.0f, 1e-6f);
    // With no inverse to give, the result is the zero matrix and not an exception, so callers have
    // to test for it.
    EXPECT_EQ(Matrix4x4::Scale({0, 1, 1}).inverse(), Matrix4x4::zero());  // singular
    EXPECT_THROW(m(4, 0), System::IndexOutOfRangeException);
}

TEST(EngineMathTest, ColoursConvertAndPrintAsTheEngine) {
    // Channels are first limited to 0..1, so -1 gives 0 and 2 gives 255; 0.5 * 255 = 127.5 rounds
    // up to 128.
    EXPECT_EQ(Color32(Color(1.0f, 0.5f, -1.0f, 2.0f)), Color32(255, 128, 0, 255));
    Color back = Color32(255, 0, 51, 255);
    EXPECT_FLOAT_EQ(back.b, 0.2f);
    EXPECT_EQ(Color::red().ToString(), "RGBA(1.000, 0.000, 0.000, 1.000)");
    EXPECT_EQ(Color32(1, 2, 3, 4).ToString(), "RGBA(1, 2, 3, 4)");
    EXPECT_EQ(Vector3(1, 2, 3).ToString(), "(1.00, 2.00, 3.00)");
    EXPECT_EQ(Vector2(0.125f, -1.5f).ToString("F1"), "(0.1, -1.5)");
    EXPECT_EQ(Vector2Int(3, -4).ToString(), "(3, -4)");
    EXPECT_EQ(Rect(0, 0, 1, 2).ToString(), "(x:0.00, y:0.00, width:1.00, height:2.00)");
    EXPECT_TRUE(Color::Lerp(Color::black(), Color::white(), 0.5f) == Color(0.5f, 0.5f, 0.5f, 1));
}

// Composite formatting and ToString give one text, with .NET's rounding (ties away from
// zero, where printf would round 0.125 to "0.12") and the format applied to each component.
TEST(EngineMathTest, ValuesPrintThroughCompositeFormatting) {
    struct Case {
        const char* name;
        std::string formatted;  // String::Format
        std::string direct;     // the type's own ToString, or "" to skip
        const char* expected;
    };
    const Matrix4x4 trs = Matrix4x4::TRS({1, 2, 3}, Quaternion::identity(), {1, 1, 1});
    // 0.125, -0.375, 0.25 and 0.75 are exact in binary, so their rows test true ties. In the
    // alignment row the text is 12 characters long, so a width of 14 adds two spaces in front of
    // the whole vector and none inside it.
    const Case cases[] = {
        {"Vector2 default", System::String::Format("{0}", Vector2(1, 2)), Vector2(1, 2).ToString(), "(1.00, 2.00)"},
        {"Vector3 default", System::String::Format("{0}", Vector3(1, 2, 3)), Vector3(1, 2, 3).ToString(),
         "(1.00, 2.00, 3.00)"},
        {"Vector3 F1", System::String::Format("{0:F1}", Vector3(1, 2, 3)), Vector3(1, 2, 3).ToString("F1"),
         "(1.0, 2.0, 3.0)"},
        {"tie rounds away from zero", System::String::Format("{0}", Vector2(0.125f, -0.375f)),
         Vector2(0.125f, -0.375f).ToString(), "(0.13, -0.38)"},
        {"Vector4 G", System::String::Format("{0:G}", Vector4(0.5f, 1e-5f, 3, 4)), Vector4(0.5f, 1e-5f, 3, 4).ToString("G"),
         "(0.5, 1E-05, 3, 4)"},
        {"Vector2Int", System::String::Format("{0}", Vector2Int(1, -2)), Vector2Int(1, -2).ToString(), "(1, -2)"},
        {"Vector2Int D3", System::String::Format("{0:D3}", Vector2Int(1, -2)), "", "(001, -002)"},
        {"Quaternion default", System::String::Format("{0}", Quaternion::identity()), Quaternion::identity().ToString(),
         "(0.00000, 0.00000, 0.00000, 1.00000)"},
        {"Color default", System::String::Format("{0}", Color::red()), Color::red().ToString(),
         "RGBA(1.000, 0.000, 0.000, 1.000)"},
        {"Color F1", System::String::Format("{0:F1}", Color(0.25f, 0.5f, 0.75f, 1)),
         Color(0.25f, 0.5f, 0.75f, 1).ToString("F1"), "RGBA(0.3, 0.5, 0.8, 1.0)"},
        {"Color32", System::String::Format("{0}", Color32(255, 0, 0, 255)), Color32(255, 0, 0, 255).ToString(),
         "RGBA(255, 0, 0, 255)"},
        {"Color32 X2", System::String::Format("{0:X2}", Color32(255, 0, 10, 255)), "", "RGBA(FF, 00, 0A, FF)"},
        {"Rect default", System::String::Format("{0}", Rect(0, 0, 1, 1)), Rect(0, 0, 1, 1).ToString(),
         "(x:0.00, y:0.00, width:1.00, height:1.00)"},
        {"Rect F0", System::String::Format("{0:F0}", Rect(0.5f, 1.5f, 2.5f, -0.5f)),
         Rect(0.5f, 1.5f, 2.5f, -0.5f).ToString("F0"), "(x:1, y:2, width:3, height:-1)"},
        {"Matrix4x4", System::String::Format("{0:F1}", trs), trs.ToString("F1"),
         "1.0\t0.0\t0.0\t1.0\n0.0\t1.0\t0.0\t2.0\n0.0\t0.0\t1.0\t3.0\n0.0\t0.0\t0.0\t1.0\n"},
        {"alignment pads the whole text", System::String::Format("[{0,14}]", Vector2(1, 2)), "", "[  (1.00, 2.00)]"},
        {"among other arguments", System::String::Format("{0} at {1:F0} x{2}", "hero", Vector3(1, 2, 3), 2), "",
         "hero at (1, 2, 3) x2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.formatted, c.expected);
        if (!c.direct.empty()) {
            EXPECT_EQ(c.direct, c.expected);
        }
    }
}

TEST(EngineMathTest, BadComponentFormatFailsWithoutPartialText) {
    std::string out = "kept";
    // FormatTo appends to the caller's string. The precision is refused with an exception, and by
    // then not even the vector's opening bracket may have reached out.
    EXPECT_THROW(System::String::FormatTo(out, "{0:F999999999999}", Vector3(1, 2, 3)), System::FormatException);
    EXPECT_EQ(out, "kept");
}

TEST(EngineMathTest, RectsAreHalfOpen) {
    Rect r(0, 0, 10, 5);
    EXPECT_TRUE(r.Contains({0, 0}));
    // The lower edge belongs to the rectangle and the upper one does not, so x = 10 is outside.
    // For the same reason the rectangle that begins at x = 10 below only touches this one.
    EXPECT_FALSE(r.Contains({10, 2}));
    EXPECT_TRUE(r.Overlaps(Rect(9, 4, 5, 5)));
    EXPECT_FALSE(r.Overlaps(Rect(10, 0, 5, 5)));
    // Starts at (10, 5) and runs backwards to (0, 0); min() gives the lower corner whichever way
    // the size points.
    Rect negative(10, 5, -10, -5);
    EXPECT_EQ(negative.min(), Vector2(0, 0));
    // Moves the left edge and holds the right one at 10, so the width shrinks from 10 to 8.
    r.SetXMin(2);
    EXPECT_EQ(r, Rect(2, 0, 8, 5));
}

} // namespace
