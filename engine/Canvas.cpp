#include "engine/Canvas.h"

#include "engine/Camera.h"

#include <cmath>

#include "engine/GameObject.h"
#include "runtime/Exception.h"

namespace Engine {

void Canvas::SetScaleFactor(float value) {
    if (!(value > 0) || !std::isfinite(value)) throw System::ArgumentOutOfRangeException("value");
    _scaleFactor = value;
}

Ref<RectTransform> Canvas::rectTransform() const { return GetComponent<RectTransform>(); }

void Canvas::RemapReferences(const CloneMap& map) { map.RemapAll(worldCamera); }

} // namespace Engine
