/*
 * Supplies small value types and scalar helpers that are copied freely and own no resources;
 * smoothing functions keep their running velocity in a variable of the caller's, passed by
 * reference. The scalar functions come first because vector, colour and rect members build on
 * them. Implicit conversions tie the types together: Vector2 and Vector3 convert both ways,
 * Vector2Int widens to Vector2, and Color passes to and from Vector4 and Color32. Angles are
 * radians in the scalar trigonometry but degrees in Quaternion's Euler functions. The order of the
 * types matters, since inline bodies need the types they use by value to be complete.
 */
#pragma once
// The engine's maths in single precision: vectors, quaternions, matrices, colours, rects and
// Mathf. Equality is approximate as the engine's: vectors within 1e-5, quaternions by dot.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "runtime/Format.h"

namespace Engine {

// Vector2 names Vector3 in a constructor before Vector3 is defined, so the name has to be known
// here.
struct Vector3;
struct Vector4;

namespace Mathf {
inline constexpr float PI = 3.14159265358979f;
inline constexpr float Infinity = std::numeric_limits<float>::infinity();
inline constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();
// About 0.0174533, so 90 * Deg2Rad is about 1.5708. Multiply degrees by this before calling Sin,
// Cos or Tan, which take radians.
inline constexpr float Deg2Rad = PI * 2.0f / 360.0f;
inline constexpr float Rad2Deg = 1.0f / Deg2Rad;
// The smallest positive float (denormal), as C#'s float.Epsilon.
inline constexpr float Epsilon = std::numeric_limits<float>::denorm_min();

inline float Abs(float f) { return std::fabs(f); }
// The smallest int has no positive counterpart and negating it would overflow, so it comes back
// unchanged: the result is negative for that one input.
inline int Abs(int v) { return v < 0 ? (v == std::numeric_limits<int>::min() ? v : -v) : v; }
// A comparison with NaN is false, so b is returned whenever either argument is NaN: Min(NaN, 1) is
// 1 but Min(1, NaN) is NaN. Max behaves the same way.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
// With both int and float overloads present, a mixed call such as Min(1, 2.0f) is ambiguous and
// does not compile; cast one argument.
inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }
inline float Sqrt(float f) { return std::sqrt(f); }
inline float Sin(float f) { return std::sin(f); }
inline float Cos(float f) { return std::cos(f); }
inline float Tan(float f) { return std::tan(f); }
// Asin and Acos give NaN outside [-1, 1]. A dot product of unit vectors can round to just above 1,
// so clamp it before passing it in.
inline float Asin(float f) { return std::asin(f); }
inline float Acos(float f) { return std::acos(f); }
inline float Atan(float f) { return std::atan(f); }
// y comes first. The signs of both arguments pick the quadrant and x may be zero: Atan2(1, 0) is
// PI / 2, where dividing y by x first would lose that information.
inline float Atan2(float y, float x) { return std::atan2(y, x); }
inline float Pow(float f, float p) { return std::pow(f, p); }
inline float Exp(float p) { return std::exp(p); }
inline float Log(float f) { return std::log(f); }
inline float Log10(float f) { return std::log10(f); }
inline float Ceil(float f) { return std::ceil(f); }
inline float Floor(float f) { return std::floor(f); }
// Halves go to the even neighbour, as Math.Round.
inline float Round(float f) { return std::nearbyint(f); }
// Float to int saturates, and NaN gives 0: a plain cast would be undefined there.
int CeilToInt(float f);
int FloorToInt(float f);
int RoundToInt(float f);
// 1 for zero and positive values, -1 otherwise.
inline float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }

// min > max is allowed: a value below min gives min, else a value above max gives max.
inline float Clamp(float value, float min, float max) {
    // The test against min runs first, which decides the result when the bounds are reversed:
    // Clamp(5, 10, 0) is 10, while Clamp(12, 10, 0) passes this test and gives 0. NaN fails both
    // tests and is returned as it is.
    if (value < min) return min;
    if (value > max) return max;
    return value;
}
inline int Clamp(int value, int min, int max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}
inline float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }
// Clamping t keeps the result from running past the ends: Lerp(10, 20, 1.5) is 20, where
// LerpUnclamped gives 25.
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// The a != b test avoids dividing by zero; an empty range gives 0 for any value. A descending
// range works because both differences change sign: InverseLerp(10, 0, 2.5) is -7.5 / -10 = 0.75.
inline float InverseLerp(float a, float b, float value) { return a != b ? Clamp01((value - a) / (b - a)) : 0.0f; }
bool Approximately(float a, float b);
float MoveTowards(float current, float target, float maxDelta);
float Repeat(float t, float length);
float PingPong(float t, float length);
float DeltaAngle(float current, float target);
float LerpAngle(float a, float b, float t);
float MoveTowardsAngle(float current, float target, float maxDelta);
float SmoothStep(float from, float to, float t);
// The sRGB curves, one channel: linear light to its gamma-encoded value and back.
float LinearToGammaSpace(float value);
float GammaToLinearSpace(float value);
// The critically damped smoothing step. The overload without deltaTime uses Time::deltaTime().
float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                 float deltaTime);
// A fifth argument here is maxSpeed, not deltaTime; passing a time step means giving all six. The
// default of Infinity leaves the speed uncapped. The caller must keep currentVelocity between
// steps, one variable for each smoothed value.
float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                 float maxSpeed = Infinity);
} // namespace Mathf

// Vector2 and Vector3 convert into each other implicitly, so a mixed sum such as Vector2 + Vector3
// matches both types' operators equally well and does not compile. Convert one side explicitly to
// choose whether z is kept.
struct Vector2 {
    float x = 0, y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    Vector2(const Vector3& v);  // drops z, as the engine's implicit conversion

    // The constants are functions because a class cannot hold a constexpr static member of its own
    // type: the type is still incomplete at that point.
    static constexpr Vector2 zero() { return {0, 0}; }
    static constexpr Vector2 one() { return {1, 1}; }
    static constexpr Vector2 up() { return {0, 1}; }
    static constexpr Vector2 down() { return {0, -1}; }
    static constexpr Vector2 left() { return {-1, 0}; }
    static constexpr Vector2 right() { return {1, 0}; }

    float& operator[](int index);
    float operator[](int index) const;

    float magnitude() const { return std::sqrt(x * x + y * y); }
    // Cheaper than magnitude() for comparing lengths, provided the limit is squared too: a length
    // below 5 means a squared length below 25.
    float sqrMagnitude() const { return x * x + y * y; }
    Vector2 normalized() const;
    void Normalize() { *this = normalized(); }
    void Set(float x_, float y_) { x = x_; y = y_; }

    static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b);
    static float Angle(Vector2 from, Vector2 to);
    static Vector2 Lerp(Vector2 a, Vector2 b, float t);
    static Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t);
    static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistanceDelta);
    static Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    // Works on each component separately, so the result may equal neither input: Min((1, 5), (3,
    // 2)) is (1, 2), the lower corner of the box around both points.
    static Vector2 Min(Vector2 a, Vector2 b) { return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y)}; }
    static Vector2 Max(Vector2 a, Vector2 b) { return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y)}; }
    static Vector2 ClampMagnitude(Vector2 v, float maxLength);
    static Vector2 SmoothDamp(Vector2 current, Vector2 target, Vector2& currentVelocity, float smoothTime,
                              float maxSpeed, float deltaTime);

    // "(1.00, 2.00)": each component with `format` (F2 by default).
    std::string ToString(std::string_view format = {}) const;

    // These operators are friends defined inside the class, so they are found only when an operand
    // is of this type. That keeps the implicit conversions from pulling them into unrelated
    // expressions.
    friend constexpr Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    // Component by component, the same as Scale, and not a dot product. Vector3 and Vector4 have
    // no such operator and need Scale.
    friend constexpr Vector2 operator*(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    friend constexpr Vector2 operator/(Vector2 a, Vector2 b) { return {a.x / b.x, a.y / b.y}; }
    friend constexpr Vector2 operator-(Vector2 a) { return {-a.x, -a.y}; }
    friend constexpr Vector2 operator*(Vector2 a, float d) { return {a.x * d, a.y * d}; }
    friend constexpr Vector2 operator*(float d, Vector2 a) { return {a.x * d, a.y * d}; }
    friend constexpr Vector2 operator/(Vector2 a, float d) { return {a.x / d, a.y / d}; }
    // The compound operators go through the binary ones, so a change to the arithmetic there
    // carries over to these.
    Vector2& operator+=(Vector2 b) { return *this = *this + b; }
    Vector2& operator-=(Vector2 b) { return *this = *this - b; }
    Vector2& operator*=(float d) { return *this = *this * d; }
    Vector2& operator/=(float d) { return *this = *this / d; }
    // Approximate: the squared distance is below 1e-10.
    friend bool operator==(Vector2 a, Vector2 b);
};

struct Vector3 {
    float x = 0, y = 0, z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    // Implicit, with z set to 0. A Vector3 that passes through a Vector2 parameter and back
    // therefore loses its z without any cast showing it.
    constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }

    float& operator[](int index);
    float operator[](int index) const;

    // The squares are summed in float, so a component beyond about 1.8e19 makes the result
    // infinite even though the true length would fit.
    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    float sqrMagnitude() const { return x * x + y * y + z * z; }
    // A vector whose length is at most 1e-5 becomes zero.
    Vector3 normalized() const;
    // Takes over the small-length rule of normalized(): a vector too short to have a usable
    // direction becomes zero, so a caller needing a unit vector must check for that.
    void Normalize() { *this = normalized(); }
    void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }

    static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vector3 Cross(Vector3 a, Vector3 b);
    static float Distance(Vector3 a, Vector3 b);
    static float Angle(Vector3 from, Vector3 to);
    static Vector3 Lerp(Vector3 a, Vector3 b, float t);
    static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t);
    // Turns the direction along the shorter arc and interpolates the length linearly; t is
    // clamped to [0, 1]. Between a vector and its exact opposite the arc turns about a fixed
    // perpendicular axis. A zero vector at either end gives the straight interpolation.
    static Vector3 Slerp(Vector3 a, Vector3 b, float t);
    static Vector3 SlerpUnclamped(Vector3 a, Vector3 b, float t);
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
    static Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static Vector3 Min(Vector3 a, Vector3 b);
    static Vector3 Max(Vector3 a, Vector3 b);
    static Vector3 ClampMagnitude(Vector3 v, float maxLength);
    static Vector3 Project(Vector3 v, Vector3 onNormal);
    static Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal);

    std::string ToString(std::string_view format = {}) const;

    friend constexpr Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vector3 operator*(Vector3 a, float d) { return {a.x * d, a.y * d, a.z * d}; }
    friend constexpr Vector3 operator*(float d, Vector3 a) { return {a.x * d, a.y * d, a.z * d}; }
    friend constexpr Vector3 operator/(Vector3 a, float d) { return {a.x / d, a.y / d, a.z / d}; }
    Vector3& operator+=(Vector3 b) { return *this = *this + b; }
    Vector3& operator-=(Vector3 b) { return *this = *this - b; }
    Vector3& operator*=(float d) { return *this = *this * d; }
    Vector3& operator/=(float d) { return *this = *this / d; }
    // An approximate test is not transitive: x values of 0, 0.8e-5 and 1.6e-5 match their
    // neighbours, yet the first and last differ. Do not pair it with a hash or use it to group
    // values.
    friend bool operator==(Vector3 a, Vector3 b);
};

// Defined here rather than in the class because reading v.x needs the complete Vector3. It must
// stay inline, as the header can be included in several source files.
inline Vector2::Vector2(const Vector3& v) : x(v.x), y(v.y) {}

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_ = 0) : x(x_), y(y_), z(z_), w(w_) {}
    // w becomes 0, which in homogeneous coordinates marks a direction: a matrix's translation
    // column is multiplied by it and drops out. For a point, pass w = 1 explicitly.
    constexpr Vector4(Vector3 v) : x(v.x), y(v.y), z(v.z), w(0) {}
    constexpr Vector4(Vector2 v) : x(v.x), y(v.y), z(0), w(0) {}
    // Explicit, unlike Vector3 to Vector2, so dropping components of a Vector4 needs a visible
    // cast.
    explicit constexpr operator Vector3() const { return {x, y, z}; }
    explicit constexpr operator Vector2() const { return {x, y}; }

    static constexpr Vector4 zero() { return {0, 0, 0, 0}; }
    static constexpr Vector4 one() { return {1, 1, 1, 1}; }

    float& operator[](int index);
    float operator[](int index) const;

    // w counts towards the length like the other components: (1, 2, 2, 4) gives the square root of
    // 25, which is 5.
    float magnitude() const { return std::sqrt(Dot(*this, *this)); }
    float sqrMagnitude() const { return Dot(*this, *this); }
    Vector4 normalized() const;

    static float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static Vector4 Lerp(Vector4 a, Vector4 b, float t);
    static Vector4 Scale(Vector4 a, Vector4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

    std::string ToString(std::string_view format = {}) const;

    friend constexpr Vector4 operator+(Vector4 a, Vector4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
    friend constexpr Vector4 operator-(Vector4 a, Vector4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
    friend constexpr Vector4 operator-(Vector4 a) { return {-a.x, -a.y, -a.z, -a.w}; }
    friend constexpr Vector4 operator*(Vector4 a, float d) { return {a.x * d, a.y * d, a.z * d, a.w * d}; }
    friend constexpr Vector4 operator*(float d, Vector4 a) { return a * d; }
    friend constexpr Vector4 operator/(Vector4 a, float d) { return {a.x / d, a.y / d, a.z / d, a.w / d}; }
    friend bool operator==(Vector4 a, Vector4 b);
};

struct Vector2Int {
    int x = 0, y = 0;

    constexpr Vector2Int() = default;
    constexpr Vector2Int(int x_, int y_) : x(x_), y(y_) {}
    // Goes one way implicitly; coming back needs a choice between FloorToInt, CeilToInt and
    // RoundToInt. Float holds every integer only up to 16777216 in magnitude, so larger
    // coordinates may be rounded.
    constexpr operator Vector2() const { return {static_cast<float>(x), static_cast<float>(y)}; }

    static constexpr Vector2Int zero() { return {0, 0}; }
    static constexpr Vector2Int one() { return {1, 1}; }

    // The sum of squares is formed in int before the cast, so it has to fit: components within
    // -32767..32767 are in range, as 2 * 32767 * 32767 is 2147352578. sqrMagnitude() has the same
    // limit.
    float magnitude() const { return std::sqrt(static_cast<float>(x * x + y * y)); }
    int sqrMagnitude() const { return x * x + y * y; }

    // Floor sends negative coordinates to the lower cell: -0.5 gives -1, where a plain cast would
    // give 0 and merge the cells on both sides of zero.
    static Vector2Int FloorToInt(Vector2 v) { return {Mathf::FloorToInt(v.x), Mathf::FloorToInt(v.y)}; }
    static Vector2Int CeilToInt(Vector2 v) { return {Mathf::CeilToInt(v.x), Mathf::CeilToInt(v.y)}; }
    static Vector2Int RoundToInt(Vector2 v) { return {Mathf::RoundToInt(v.x), Mathf::RoundToInt(v.y)}; }

    // "(1, 2)"
    std::string ToString() const;

    friend constexpr Vector2Int operator+(Vector2Int a, Vector2Int b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vector2Int operator-(Vector2Int a, Vector2Int b) { return {a.x - b.x, a.y - b.y}; }
    // d is an int, so a float factor is converted and loses its fraction: multiplying by 2.5f
    // multiplies by 2. Convert to Vector2 first to scale by a fraction.
    friend constexpr Vector2Int operator*(Vector2Int a, int d) { return {a.x * d, a.y * d}; }
    friend constexpr Vector2Int operator-(Vector2Int a) { return {-a.x, -a.y}; }
    // Exact, unlike the float vectors, as integers carry no rounding error.
    friend constexpr bool operator==(Vector2Int a, Vector2Int b) = default;
};

struct Quaternion {
    // w starts at 1, so a default quaternion is the identity rotation. All zeros would be no
    // rotation at all.
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
    // Degrees, applied as the engine does: z first, then x, then y.
    static Quaternion Euler(float x, float y, float z);
    static Quaternion Euler(Vector3 euler) { return Euler(euler.x, euler.y, euler.z); }
    static Quaternion AngleAxis(float angle, Vector3 axis);
    static Quaternion LookRotation(Vector3 forward, Vector3 upwards = Vector3::up());
    static Quaternion FromToRotation(Vector3 from, Vector3 to);
    // This is the conjugate, which equals the inverse only for a unit quaternion. For (0, 0, 0, 2)
    // it returns the same value, and their product has w = 4 instead of 1; normalise first if the
    // length may have drifted.
    static Quaternion Inverse(Quaternion q) { return {-q.x, -q.y, -q.z, q.w}; }
    // For unit quaternions this is the cosine of half the angle between them, so the equality
    // threshold of 1 - 1e-6 allows about 0.16 degrees. q and -q turn points identically but have a
    // dot of -1, so that test tells them apart.
    static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static float Angle(Quaternion a, Quaternion b);
    static Quaternion Normalize(Quaternion q);
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);

    Quaternion normalized() const { return Normalize(*this); }
    // Degrees in [0, 360).
    Vector3 eulerAngles() const;
    // Replaces the whole rotation. Reading eulerAngles() back need not return the same numbers: a
    // y of -90 comes back as 270 because of its range.
    void SetEulerAngles(Vector3 euler) { *this = Euler(euler); }

    std::string ToString(std::string_view format = {}) const;

    friend Quaternion operator*(Quaternion a, Quaternion b);
    friend Vector3 operator*(Quaternion rotation, Vector3 point);
    // Same rotation within the engine's tolerance: dot > 1 - 1e-6.
    friend bool operator==(Quaternion a, Quaternion b);
};

// Column-major as the engine's: mRC is row R, column C.
struct Matrix4x4 {
    // Each line below holds one column, so the fields lie in memory column by column and mRC sits
    // at index R + 4 * C: m12 is at 9 and m03 at 12. Reordering the fields would change that
    // layout.
    float m00 = 0, m10 = 0, m20 = 0, m30 = 0;
    float m01 = 0, m11 = 0, m21 = 0, m31 = 0;
    float m02 = 0, m12 = 0, m22 = 0, m32 = 0;
    float m03 = 0, m13 = 0, m23 = 0, m33 = 0;

    constexpr Matrix4x4() = default;
    Matrix4x4(Vector4 column0, Vector4 column1, Vector4 column2, Vector4 column3);

    // Relies on the field defaults: a default-constructed matrix is all zeros, not the identity.
    // Start from identity() when building a transform.
    static Matrix4x4 zero() { return {}; }
    static Matrix4x4 identity();
    static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
    static Matrix4x4 Translate(Vector3 v);
    static Matrix4x4 Rotate(Quaternion q);
    static Matrix4x4 Scale(Vector3 v);

    float& operator()(int row, int column);
    float operator()(int row, int column) const;
    float& operator[](int index);  // column-major index 0..15
    float operator[](int index) const;

    Vector4 GetColumn(int index) const;
    Vector4 GetRow(int index) const;
    void SetColumn(int index, Vector4 column);
    void SetRow(int index, Vector4 row);

    // Failure is shown only by the value returned. A scale with a zero component, such as (1, 0,
    // 1), makes the matrix singular, so test determinant() first where that can occur.
    Matrix4x4 inverse() const;  // zero when singular
    Matrix4x4 transpose() const;
    float determinant() const;
    bool isIdentity() const;
    Vector3 lossyScale() const;
    Quaternion rotation() const;

    Vector3 MultiplyPoint(Vector3 point) const;     // with the projective divide
    Vector3 MultiplyPoint3x4(Vector3 point) const;  // affine
    Vector3 MultiplyVector(Vector3 vector) const;

    // Four tab-separated rows, each ending in a newline; F5 by default.
    std::string ToString(std::string_view format = {}) const;

    friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
    friend Vector4 operator*(const Matrix4x4& a, Vector4 v);
    friend bool operator==(const Matrix4x4& a, const Matrix4x4& b);
};

struct Color32;

struct Color {
    // A default colour is fully transparent, while the constructor with three components sets
    // alpha to 1: Color() matches clear(), but Color(0, 0, 0) matches black().
    float r = 0, g = 0, b = 0, a = 0;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    // Not pure yellow: green is 235 / 255 and blue is 4 / 255, so it differs from Color(1, 1, 0).
    static constexpr Color yellow() { return {1, 0.921568632f, 0.0156862754f, 1}; }
    static constexpr Color cyan() { return {0, 1, 1, 1}; }
    static constexpr Color magenta() { return {1, 0, 1, 1}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
    static constexpr Color grey() { return gray(); }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    float& operator[](int index);
    float operator[](int index) const;

    // The weights add up to 1, so white gives 1 and pure green 0.587. They are applied to the
    // stored values with no gamma conversion, and alpha is ignored.
    float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
    float maxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }
    // r, g and b through the sRGB curve (linear to gamma, or gamma to linear); alpha as it is.
    Color gamma() const;
    Color linear() const;

    static Color Lerp(Color a, Color b, float t);
    static Color LerpUnclamped(Color a, Color b, float t);

    // Both directions are implicit and keep all four components, so a Color can go wherever a
    // Vector4 is taken. An operator with one of each can be ambiguous; convert one side first.
    constexpr operator Vector4() const { return {r, g, b, a}; }
    constexpr Color(Vector4 v) : r(v.x), g(v.y), b(v.z), a(v.w) {}

    // "RGBA(1.000, 0.000, 0.000, 1.000)": each component with `format` (F3 by default).
    std::string ToString(std::string_view format = {}) const;

    // Alpha takes part and nothing is clamped: adding two opaque colours gives an alpha of 2.
    // Values above 1 last until something clamps them, as the conversion to Color32 does.
    friend constexpr Color operator+(Color x, Color y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
    friend constexpr Color operator-(Color x, Color y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
    friend constexpr Color operator*(Color x, Color y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
    // Scales alpha as well, so white() * 0.5f is half transparent grey. To darken only, restore a
    // afterwards.
    friend constexpr Color operator*(Color x, float d) { return {x.r * d, x.g * d, x.b * d, x.a * d}; }
    friend constexpr Color operator*(float d, Color x) { return x * d; }
    friend constexpr Color operator/(Color x, float d) { return {x.r / d, x.g / d, x.b / d, x.a / d}; }
    // As the engine's: compared as a Vector4, approximately.
    friend bool operator==(Color x, Color y);
};

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    constexpr Color32() = default;
    constexpr Color32(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    // Each component clamped to 0..1, times 255, rounded.
    Color32(Color c);
    // Dividing by 255 rather than 256 maps 255 to exactly 1. A byte survives the trip to Color and
    // back, since the other conversion multiplies by 255 and rounds: 128 becomes about 0.502 and
    // then 128 again.
    operator Color() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

    static Color32 Lerp(Color32 a, Color32 b, float t);

    // "RGBA(255, 0, 0, 255)"
    std::string ToString() const;

    friend constexpr bool operator==(Color32 x, Color32 y) = default;
};

struct Rect {
    // width and height may be negative, in which case x and y are the upper edges. Use xMin() to
    // yMax() for ordered edges instead of reading the fields.
    float x = 0, y = 0, width = 0, height = 0;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float width_, float height_) : x(x_), y(y_), width(width_), height(height_) {}
    // The second argument is a size, not the opposite corner; for two corners use MinMaxRect,
    // where (1, 2, 4, 6) gives a width of 3 and a height of 4.
    constexpr Rect(Vector2 position, Vector2 size) : x(position.x), y(position.y), width(size.x), height(size.y) {}

    static constexpr Rect zero() { return {}; }
    static Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) { return {xmin, ymin, xmax - xmin, ymax - ymin}; }

    Vector2 position() const { return {x, y}; }
    void SetPosition(Vector2 p) { x = p.x; y = p.y; }
    Vector2 size() const { return {width, height}; }
    void SetSize(Vector2 s) { width = s.x; height = s.y; }
    Vector2 center() const { return {x + width / 2.0f, y + height / 2.0f}; }
    // Uses the current size, so set the size first: SetSize keeps x and y and thereby moves the
    // centre.
    void SetCenter(Vector2 c) { x = c.x - width / 2.0f; y = c.y - height / 2.0f; }
    Vector2 min() const { return {xMin(), yMin()}; }
    Vector2 max() const { return {xMax(), yMax()}; }
    // Taking the smaller of both ends handles a negative width: with x = 10 and width = -4, xMin()
    // is 6 and xMax() is 10.
    float xMin() const { return Mathf::Min(x, x + width); }
    float xMax() const { return Mathf::Max(x, x + width); }
    float yMin() const { return Mathf::Min(y, y + height); }
    float yMax() const { return Mathf::Max(y, y + height); }
    // Setting one edge keeps the opposite edge where it is.
    void SetXMin(float v) { float oldMax = xMax(); x = v; width = oldMax - x; }
    // The old maximum must be read before y changes, because yMax() is computed from y. With y = 0
    // and height = 10, SetYMin(3) gives height 7; SetYMin(12) gives -2, and yMin() then reports
    // 10.
    void SetYMin(float v) { float oldMax = yMax(); y = v; height = oldMax - y; }
    // Measured from x, which is the left edge as long as width is not negative. A v below x makes
    // the width negative.
    void SetXMax(float v) { width = v - x; }
    void SetYMax(float v) { height = v - y; }

    // Half-open: the max edges are outside, as the engine's.
    bool Contains(Vector2 point) const;
    bool Overlaps(const Rect& other) const;

    // "(x:0.00, y:0.00, width:0.00, height:0.00)"
    std::string ToString(std::string_view format = {}) const;

    // Exact comparison, unlike the vectors: rects that reach the same edges through different
    // arithmetic may differ in the last bit, and a NaN field makes a rect unequal to itself.
    friend constexpr bool operator==(const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
};

} // namespace Engine

// String::Format("{0}", v) and "{0:F1}" print these as their ToString(format) does: the
// format (or the type's default) applied to each component, .NET's rounding.
namespace System {
// Declares a Formatter specialisation for one type. It must be expanded inside namespace System,
// with the bare type name because Engine:: is added here, and be visible before that Formatter is
// first used.
#define MR_ENGINE_FORMATTER(T)                                                          \
    template <>                                                                         \
    struct Formatter<Engine::T> {                                                       \
        static void Format(std::string& out, const Engine::T& value, std::string_view format); \
    };
// A new type that should be printable through String::Format needs its own line here and a
// matching definition of Format.
MR_ENGINE_FORMATTER(Vector2)
MR_ENGINE_FORMATTER(Vector3)
MR_ENGINE_FORMATTER(Vector4)
MR_ENGINE_FORMATTER(Vector2Int)
MR_ENGINE_FORMATTER(Quaternion)
MR_ENGINE_FORMATTER(Matrix4x4)
MR_ENGINE_FORMATTER(Color)
MR_ENGINE_FORMATTER(Color32)
MR_ENGINE_FORMATTER(Rect)
#undef MR_ENGINE_FORMATTER
} // namespace System
