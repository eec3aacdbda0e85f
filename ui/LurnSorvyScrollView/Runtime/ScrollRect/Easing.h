#pragma once
// The scroll rect's own easing curves (Penner-style, t in 0..1), apart from the tween engine's:
// their numbering and a few of their formulas differ.

#include <functional>

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect {

enum class Ease {
    Linear = 0,
    InBack, InBounce, InCirc, InCubic, InElastic, InExpo, InQuad, InQuart, InQuint, InSine,
    OutBack, OutBounce, OutCirc, OutCubic, OutElastic, OutExpo, OutQuad, OutQuart, OutQuint, OutSine,
    InOutBack, InOutBounce, InOutCirc, InOutCubic, InOutElastic, InOutExpo, InOutQuad, InOutQuart, InOutQuint,
    InOutSine,
};

using EasingFunction = std::function<float(float)>;

class Easing {
public:
    // The curve of `ease`; Linear for a value outside the table.
    static const EasingFunction& Get(Ease ease);
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect
