#pragma once
// The engine's clock, advanced by the player once per frame. Inside a physics step
// deltaTime reads the fixed step and time reads fixedTime, as the engine does.

#include <cstdint>

namespace Engine {

class Player;

class Time {
public:
    static float deltaTime();
    static float unscaledDeltaTime();
    static float time();
    static double timeAsDouble();
    static float unscaledTime();
    static double unscaledTimeAsDouble();
    static float realtimeSinceStartup();
    static double realtimeSinceStartupAsDouble();
    static int frameCount();
    static float timeScale();
    // 0..100; anything else (NaN included) logs an error and keeps the old scale.
    static void SetTimeScale(float value);
    static float fixedDeltaTime();
    // Above 0; anything else logs an error and keeps the old step.
    static void SetFixedDeltaTime(float value);
    static float fixedTime();
    static float fixedUnscaledTime();
    static float fixedUnscaledDeltaTime();
    // The longest frame the scaled clock counts (0.3333 s by default).
    static float maximumDeltaTime();
    static void SetMaximumDeltaTime(float value);
    static bool inFixedTimeStep();

    static void ResetForTests();

private:
    friend class Player;
    struct State;
    static State& state();
};

} // namespace Engine
