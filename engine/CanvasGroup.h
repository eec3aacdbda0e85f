#pragma once
// A group's alpha and input switches over a UI hierarchy. Nothing is drawn here: the alpha
// is kept for the fades, the switches for the code that reads them.

#include "engine/Component.h"

namespace Engine {

class CanvasGroup : public Behaviour {
public:
    CanvasGroup() = default;
    CanvasGroup(const CanvasGroup&) = default;

    float alpha() const noexcept { return _alpha; }
    // Clamped to 0..1; NaN keeps the old value.
    void SetAlpha(float value) noexcept;

    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

private:
    float _alpha = 1.0f;
};

} // namespace Engine
