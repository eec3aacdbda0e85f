#include "engine/Random.h"

#include <random>

namespace Engine {

struct Random::State {
    bool seeded = false;
    std::uint32_t x = 0, y = 0, z = 0, w = 0;
    std::uint64_t draws = 0;

    void Seed(std::uint32_t seed) {
        // Each word from the previous one with the multiplier of the MT19937 seeding step, so
        // that small seeds still give well-mixed words (xorshift needs a non-zero state).
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
        seeded = true;
        draws = 0;
    }
};

Random::State& Random::state() {
    static State s;
    return s;
}

std::uint32_t Random::Next() {
    State& s = state();
    if (!s.seeded) s.Seed(std::random_device{}());
    std::uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    ++s.draws;
    return s.w;
}

void Random::InitState(int seed) { state().Seed(static_cast<std::uint32_t>(seed)); }

int Random::Range(int minInclusive, int maxExclusive) {
    std::uint32_t r = Next();
    if (maxExclusive <= minInclusive) return minInclusive;
    // The width may not fit an int (Range(INT_MIN, INT_MAX)): work in 64 bits.
    auto width = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    return static_cast<int>(minInclusive + static_cast<std::int64_t>(r % width));
}

float Random::value() {
    // 23 bits: every step is a float exactly, and the top one gives 1.
    return static_cast<float>(Next() >> 9) / 8388607.0f;
}

std::uint64_t Random::DrawCount() { return state().draws; }

void Random::ResetForTests() { state() = State{}; }

} // namespace Engine
