#include "engine/Canvas.h"

#include "engine/Camera.h"

#include <cmath>

#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"

namespace Engine {

void Canvas::SetScaleFactor(float value) {
    if (!(value > 0) || !std::isfinite(value)) throw System::ArgumentOutOfRangeException("value");
    _scaleFactor = value;
}

Ref<RectTransform> Canvas::rectTransform() const { return GetComponent<RectTransform>(); }

bool Canvas::isRootCanvas() const {
    const Transform* t = transform().Get();
    for (const Transform* p = t ? t->parentPtr() : nullptr; p; p = p->parentPtr())
        if (p->gameObject()->GetComponent<Canvas>()) return false;
    return true;
}

Ref<Canvas> Canvas::rootCanvas() const {
    Ref<Canvas> top(this, const_cast<Canvas*>(this));
    const Transform* t = transform().Get();
    for (const Transform* p = t ? t->parentPtr() : nullptr; p; p = p->parentPtr())
        if (auto c = p->gameObject()->GetComponent<Canvas>()) top = c;
    return top;
}

namespace LayerMask {
namespace {
constexpr std::string_view kLayers[] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI"};
}
int NameToLayer(std::string_view name) {
    if (name.empty()) return -1;
    for (int i = 0; i < static_cast<int>(std::size(kLayers)); ++i)
        if (kLayers[i] == name) return i;
    return -1;
}
std::string LayerToName(int layer) {
    if (layer < 0 || layer >= static_cast<int>(std::size(kLayers))) return {};
    return std::string(kLayers[layer]);
}
} // namespace LayerMask

void Canvas::RemapReferences(const CloneMap& map) { map.RemapAll(worldCamera); }

} // namespace Engine
