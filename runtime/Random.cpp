/*
 * Turns the 32-bit words of one engine into integers, doubles and bytes, so whichever method draws
 * shifts what the others return next. Bounded integers go through NextDouble and use two words;
 * unbounded ones use one word per try.
 */
#include "runtime/Random.h"

#include "runtime/Exception.h"

namespace System {

namespace {
std::uint32_t EntropySeed() {
    std::random_device device;
    return device();
}
} // namespace

Random::Random() : _engine(EntropySeed()) {}

// A negative seed wraps modulo 2^32: -1 becomes 4294967295.
Random::Random(std::int32_t seed) : _engine(static_cast<std::uint32_t>(seed)) {}

std::int32_t Random::Next() {
    // 31 bits, the one value Int32.MaxValue excluded by drawing again.
    for (;;) {
        std::uint32_t v = _engine() >> 1;
        if (v != 0x7FFFFFFFu) return static_cast<std::int32_t>(v);
    }
}

double Random::NextDouble() {
    // 53 random bits: every double of the form k / 2^53.
    std::uint64_t hi = _engine() >> 5, lo = _engine() >> 6;
    // hi has 27 bits and lo 26, so the joined value stays below 2^53 and the result below 1.
    return static_cast<double>((hi << 26) | lo) * (1.0 / 9007199254740992.0);
}

std::int32_t Random::Next(std::int32_t maxValue) {
    if (maxValue < 0) throw ArgumentOutOfRangeException("maxValue", "'maxValue' must be greater than zero.");
    return Next(0, maxValue);
}

std::int32_t Random::Next(std::int32_t minValue, std::int32_t maxValue) {
    if (minValue > maxValue)
        throw ArgumentOutOfRangeException("minValue", "'minValue' cannot be greater than maxValue.");
    // Widened first: the full Int32 span, 4294967295, overflows 32 bits.
    std::int64_t range = static_cast<std::int64_t>(maxValue) - minValue;
    // Returns without advancing the engine.
    if (range == 0) return minValue;
    // Truncation picks the slot: range 10 and 0.57 give 5, so minValue -3 returns 2.
    auto offset = static_cast<std::int64_t>(NextDouble() * static_cast<double>(range));
    if (offset >= range) offset = range - 1;  // the product may round up to the range
    return static_cast<std::int32_t>(minValue + offset);
}

void Random::NextBytes(std::span<std::uint8_t> buffer) {
    // Spends a whole word per byte, keeping its top 8 bits.
    for (auto& b : buffer) b = static_cast<std::uint8_t>(_engine() >> 24);
}

void Random::NextBytes(std::nullptr_t) { throw ArgumentNullException("buffer"); }

} // namespace System
