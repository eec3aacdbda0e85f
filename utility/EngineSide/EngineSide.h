#pragma once
// Helpers over engine objects: the safe-area test and fitting of panel content
// (Utility::EngineGUI), a fixed-step turn toward a target (Utility::Motion), a deep copy of a
// settings asset (Utility::ScriptableObject) and Bezier curves (Utility::BezierCurve for the
// quadratic and cubic case, BezierCurve for any degree). None keeps state between calls.

#include <vector>

#include "engine/Canvas.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"
#include "engine/Resources.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::EngineGUI {
public:
    EngineGUI() = delete;

    // True when the canvas's own rectangle differs from the safe area (in canvas units) by a
    // unit or more in width or height.
    static bool HasSafeArea(const Engine::Ref<Engine::Canvas>& rootCanvas);
    // The screen's safe area divided by the scale factor.
    static Engine::Rect GetSafeAreaRect(float scaleFactor);
    // Stretches `rt` over `target` (root-canvas units) shrunk by the insets, whatever the
    // parent's size.
    static void ReTransform(const Engine::Ref<Engine::Canvas>& rootCanvas, const Engine::Ref<Engine::RectTransform>& rt,
                            Engine::Rect target, float left = 0, float right = 0, float top = 0, float down = 0);
};

class Utility::Motion {
public:
    Motion() = delete;

    // One physics step's share (fixedDeltaTime / timeRemaining) of the remaining turn toward
    // `target`; a timeRemaining of one step or less (0 and below included) lands on it.
    static void ApplyRotation(const Engine::Ref<Engine::Transform>& transform, Engine::Quaternion target,
                              float timeRemaining);
};

class Utility::ScriptableObject {
public:
    ScriptableObject() = delete;

    // A new asset of type T with the original's serialised fields; the others keep T's
    // defaults.
    template <class T>
    static Engine::Ref<T> CreateDeepCopy(const Engine::Ref<T>& original) {
        static_assert(std::is_base_of_v<Engine::ScriptableObject, T>);
        if (!original) throw System::ArgumentNullException("original");
        auto copy = Engine::ScriptableObject::CreateInstance<T>();
        copy->FromJsonOverwrite(original->ToJson());
        return copy;
    }
};

class BezierCurve {
public:
    // The curve of points.size() - 1 degree at t (not clamped); no points give zero.
    static Engine::Vector3 CalculateBezierPoint(float t, const std::vector<Engine::Vector3>& points);
    // Replaces `out` with steps + 1 points at t = i / steps; 0 steps give the first point
    // alone, negative steps nothing.
    static void CalculateBezierPoints(const std::vector<Engine::Vector3>& points, std::vector<Engine::Vector3>& out,
                                      int steps);
    // n over k in single precision; 1 for k <= 0.
    static float BinomialCoefficient(int n, int k);
};

} // namespace ModuleRuntime
