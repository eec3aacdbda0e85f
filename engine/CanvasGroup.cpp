#include "engine/CanvasGroup.h"

#include <algorithm>
#include <cmath>

namespace Engine {

void CanvasGroup::SetAlpha(float value) noexcept {
    if (std::isnan(value)) return;
    _alpha = std::clamp(value, 0.0f, 1.0f);
}

} // namespace Engine
