#pragma once
// A group's alpha and input switches over a UI hierarchy. Nothing is drawn here: the alpha
// is kept for the fades. `blocksRaycasts` reaches the event system as a raycast filter and
// `interactable` the selectables under the group; a group with `ignoreParentGroups` hides
// the groups above it from both.

#include "engine/Component.h"
#include "engine/EventSystemHandlers.h"

namespace Engine {

class GameObject;

class CanvasGroup : public Behaviour, public ICanvasRaycastFilter {
public:
    CanvasGroup() = default;
    CanvasGroup(const CanvasGroup&) = default;

    float alpha() const noexcept { return _alpha; }
    // Clamped to 0..1; NaN keeps the old value.
    void SetAlpha(float value) noexcept;

    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    bool IsRaycastLocationValid(Vector2, const Camera*) const override { return blocksRaycasts; }

    // Whether the enabled groups on `go` and above it (up to one that ignores its parents)
    // all leave it interactable.
    static bool AllowsInteraction(const GameObject* go);

private:
    float _alpha = 1.0f;
};

} // namespace Engine
