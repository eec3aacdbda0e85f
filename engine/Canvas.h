#pragma once
// A UI canvas: the root of a UI hierarchy, sized by its own RectTransform, with the scale
// factor that turns screen pixels into canvas units (pixels / scaleFactor).

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"

namespace Engine {

class Canvas : public Behaviour {
public:
    Canvas() = default;
    Canvas(const Canvas&) = default;

    float scaleFactor() const noexcept { return _scaleFactor; }
    // Above 0 (ArgumentOutOfRangeException otherwise).
    void SetScaleFactor(float value);

    // The owner's RectTransform; null while the owner has a plain Transform.
    Ref<RectTransform> rectTransform() const;

private:
    float _scaleFactor = 1.0f;
};

} // namespace Engine
