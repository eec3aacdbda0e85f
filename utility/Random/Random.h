#pragma once
// Utility::Rnd (the shared generator of the collection and enumeration helpers, never
// reseeded) and Utility::Random (a second generator that game code may seed). Both are
// System::Random behind a lock, so any thread may draw.

#include <cstdint>
#include <mutex>
#include <span>

#include "runtime/Random.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::SharedRandom {
public:
    SharedRandom() = default;
    explicit SharedRandom(std::int32_t seed) : _random(seed) {}

    std::int32_t Next();
    std::int32_t Next(std::int32_t maxValue);
    std::int32_t Next(std::int32_t minValue, std::int32_t maxValue);
    double NextDouble();
    void NextBytes(std::span<std::uint8_t> buffer);
    void Reseed(std::int32_t seed);

private:
    std::mutex _lock;
    System::Random _random;
};

class Utility::Random {
public:
    Random() = delete;

    // A new generator of this seed: the same calls then give the same values again.
    static void SetSeed(std::int32_t seed);
    // 0 to 2^31 - 2.
    static std::int32_t GetRandom();
    // 0 to max - 1; ArgumentOutOfRangeException for a negative max.
    static std::int32_t GetRandom(std::int32_t max);
    // min to max - 1; ArgumentOutOfRangeException when min > max.
    static std::int32_t GetRandom(std::int32_t min, std::int32_t max);
    static double GetRandomDouble();
    static void GetRandomBytes(std::span<std::uint8_t> buffer);
    static void GetRandomBytes(std::nullptr_t);
};

} // namespace ModuleRuntime
