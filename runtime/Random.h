#pragma once
// System.Random: .NET's ranges and argument errors over a seeded standard generator
// (std::mt19937). Equal seeds give equal sequences. Not thread-safe, as in .NET.

#include <cstdint>
#include <random>
#include <span>

namespace System {

class Random {
public:
    // Seeded from the system's entropy source.
    Random();
    explicit Random(std::int32_t seed);

    // 0 to Int32.MaxValue - 1.
    std::int32_t Next();
    // 0 to maxValue - 1 (0 when maxValue is 0); ArgumentOutOfRangeException for a negative maxValue.
    std::int32_t Next(std::int32_t maxValue);
    // minValue to maxValue - 1 (minValue when they are equal); ArgumentOutOfRangeException
    // when minValue > maxValue.
    std::int32_t Next(std::int32_t minValue, std::int32_t maxValue);
    // [0, 1).
    double NextDouble();
    void NextBytes(std::span<std::uint8_t> buffer);
    // .NET's NextBytes(null).
    void NextBytes(std::nullptr_t);

private:
    std::mt19937 _engine;
};

} // namespace System
