#pragma once
// The engine's small value structures beyond engine/Math.h: axis-aligned bounds, an animation
// curve key and a 128-bit hash.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Math.h"

namespace Engine {

// A box by its centre and half-size.
struct Bounds {
    Vector3 center;
    Vector3 extents;

    constexpr Bounds() = default;
    constexpr Bounds(Vector3 center_, Vector3 size) : center(center_), extents(size * 0.5f) {}

    constexpr Vector3 size() const { return extents * 2.0f; }
    constexpr void SetSize(Vector3 value) { extents = value * 0.5f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
};

// One key of an animation curve.
struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
    float inWeight = 0;
    float outWeight = 0;

    constexpr Keyframe() = default;
    constexpr Keyframe(float time_, float value_) : time(time_), value(value_) {}
    constexpr Keyframe(float time_, float value_, float inTangent_, float outTangent_, float inWeight_ = 1.0f / 3,
                       float outWeight_ = 1.0f / 3)
        : time(time_), value(value_), inTangent(inTangent_), outTangent(outTangent_), inWeight(inWeight_),
          outWeight(outWeight_) {}
};

// 16 bytes, printed as 32 lower-case hexadecimal digits in byte order.
struct Hash128 {
    std::array<std::uint8_t, 16> bytes{};

    std::string ToString() const {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(32);
        for (auto b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    // False unless the text is exactly 32 hexadecimal digits.
    static bool TryParse(std::string_view text, Hash128& result) {
        if (text.size() != 32) return false;
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        Hash128 h;
        for (std::size_t i = 0; i < 16; ++i) {
            int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return false;
            h.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        result = h;
        return true;
    }

    friend constexpr bool operator==(const Hash128&, const Hash128&) = default;
};

} // namespace Engine
