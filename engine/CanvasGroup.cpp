/*
 * Stores a bounded alpha and decides whether an object accepts interaction by climbing its parents
 * through the enabled groups.
 */
#include "engine/CanvasGroup.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/Transform.h"

namespace Engine {

void CanvasGroup::SetAlpha(float value) noexcept {
    // Clamping would let NaN through, since its comparisons are all false.
    if (std::isnan(value)) return;
    _alpha = std::clamp(value, 0.0f, 1.0f);
}

bool CanvasGroup::AllowsInteraction(const GameObject* go) {
    for (const Transform* t = go ? go->transformPtr() : nullptr; t; t = t->parentPtr()) {
        const GameObject* owner = t->gameObjectPtr();
        bool stop = false;
        for (std::size_t i = 0; i < owner->componentCount(); ++i) {
            auto* group = dynamic_cast<const CanvasGroup*>(owner->GetComponentAtIndex(i));
            if (!group || !group->isActiveAndEnabled()) continue;
            if (!group->interactable) return false;
            // Only noted here, so every group on this object is still checked; one that is not
            // interactable wins over ignoreParentGroups beside it.
            stop = stop || group->ignoreParentGroups;
        }
        if (stop) return true;
    }
    return true;
}

} // namespace Engine
