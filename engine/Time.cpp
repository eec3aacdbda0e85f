/*
 * Serves the clock readings from one shared State and checks the values that callers may set. The
 * scaled and unscaled time and delta getters switch to their fixed counterparts while
 * inFixedTimeStep is set; the other getters read the same field in either case. The float getters
 * narrow the stored value, so long runs lose precision that the AsDouble forms keep.
 */
#include "engine/Time.h"

#include <cmath>
#include <string>

#include "engine/Debug.h"
#include "engine/SceneGraph.h"

namespace Engine {

Time::State& Time::state() {
    static State* s = new State();
    return *s;
}

float Time::deltaTime() {
    const State& s = state();
    // With a fixed step of 0.02 and a frame of 0.016, this gives 0.02 inside a physics step and
    // 0.016 outside.
    return static_cast<float>(s.inFixedTimeStep ? s.fixedDeltaTime : s.deltaTime);
}
float Time::unscaledDeltaTime() {
    const State& s = state();
    return static_cast<float>(s.inFixedTimeStep ? s.fixedUnscaledDeltaTime : s.unscaledDeltaTime);
}
double Time::timeAsDouble() {
    const State& s = state();
    return s.inFixedTimeStep ? s.fixedTime : s.time;
}
float Time::time() { return static_cast<float>(timeAsDouble()); }
double Time::unscaledTimeAsDouble() {
    const State& s = state();
    return s.inFixedTimeStep ? s.fixedUnscaledTime : s.unscaledTime;
}
float Time::unscaledTime() { return static_cast<float>(unscaledTimeAsDouble()); }
double Time::realtimeSinceStartupAsDouble() { return state().realtimeSinceStartup; }
float Time::realtimeSinceStartup() { return static_cast<float>(state().realtimeSinceStartup); }
int Time::frameCount() { return static_cast<int>(state().frameCount); }
float Time::timeScale() { return static_cast<float>(state().timeScale); }

void Time::SetTimeScale(float value) {
    // Written as a negated range test because NaN fails every comparison; testing for below 0 or
    // above 100 would let it in. Both ends are accepted, so 0 is a valid scale.
    if (!(value >= 0.0f && value <= 100.0f)) {
        Debug::LogError("Time.timeScale is out of range. Needs to be between 0 and 100.");
        return;
    }
    state().timeScale = value;
}

float Time::fixedDeltaTime() { return static_cast<float>(state().fixedDeltaTime); }
void Time::SetFixedDeltaTime(float value) {
    // The first test refuses NaN, zero and negatives; infinity passes it and needs the second.
    if (!(value > 0.0f) || !std::isfinite(value)) {
        Debug::LogError("Time.fixedDeltaTime must be above zero.");
        return;
    }
    state().fixedDeltaTime = value;
}
float Time::fixedTime() { return static_cast<float>(state().fixedTime); }
float Time::fixedUnscaledTime() { return static_cast<float>(state().fixedUnscaledTime); }
float Time::fixedUnscaledDeltaTime() { return static_cast<float>(state().fixedUnscaledDeltaTime); }
float Time::maximumDeltaTime() { return static_cast<float>(state().maximumDeltaTime); }
void Time::SetMaximumDeltaTime(float value) {
    if (!(value > 0.0f) || !std::isfinite(value)) {
        Debug::LogError("Time.maximumDeltaTime must be above zero.");
        return;
    }
    state().maximumDeltaTime = value;
}
bool Time::inFixedTimeStep() { return state().inFixedTimeStep; }

// Assigns in place, so the settings go back to their defaults together with the clock.
void Time::ResetForTests() { state() = State(); }

} // namespace Engine
