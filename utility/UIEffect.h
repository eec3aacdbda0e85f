#pragma once
// Utility::UIEffect: alpha and colour flashes of a UI graphic on the engine's tweens. A flash stops
// every tween running on the graphic where it stands, then runs one sequence: to the target
// colour in half the duration, back to the original colour in the other half (scaled time).
// A new flash during a running one therefore starts from the colour of that moment and
// still ends on the original colour it was given.

#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::UIEffect {
public:
    UIEffect() = delete;

    // Fades the alpha to `maxAlpha`, then to 0, each in half the duration, on unscaled time
    // (a paused game still flashes); killed once the graphic is destroyed.
    static void SingleAlphaFlash(const Engine::Ref<Engine::Graphic>& graphic, float flashDuration, float maxAlpha = 1.0f);
    // A null or destroyed graphic: nothing.
    static void SingleColorFlash(const Engine::Ref<Engine::Graphic>& graphic, Engine::Color originalColor,
                                 Engine::Color targetColor, float flashDuration);
    // `flashCount` such flashes one after the other in one sequence; a count of 0 or less
    // only stops the running tweens.
    static void MultiColorFlash(const Engine::Ref<Engine::Graphic>& graphic, Engine::Color originalColor,
                                Engine::Color targetColor, float flashDuration, int flashCount);
};

} // namespace ModuleRuntime
