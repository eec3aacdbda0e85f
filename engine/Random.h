#pragma once
// The engine's shared random-number generator: one xorshift128 stream for the whole
// process, as the engine's Random class. Replays seed it and rely on the exact sequence of
// draws, so every user of it (shuffles, random choices) draws from this one stream and the
// draws are counted. Main thread only, like the rest of the engine.

#include <cstdint>

namespace Engine {

class Random {
public:
    // Starts the stream again from `seed`; the draw count starts again at 0.
    static void InitState(int seed);
    // A value in [minInclusive, maxExclusive). One draw per call; when the range is empty
    // (maxExclusive <= minInclusive) the draw is still taken and minInclusive comes back.
    static int Range(int minInclusive, int maxExclusive);
    // A uniform value in [0, 1], both ends included; one draw.
    static float value();
    // Draws taken since the last InitState (or since the first use).
    static std::uint64_t DrawCount();

    // Back to the state of a fresh process: unseeded (seeded from the system at first use),
    // no draws counted.
    static void ResetForTests();

private:
    struct State;
    static State& state();
    static std::uint32_t Next();
};

} // namespace Engine
