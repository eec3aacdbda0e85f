#pragma once
// The UI's immediate layout pass. There is no layout engine here: a rebuild tells the
// listeners (the UI layer's layout groups, or a test) which rectangle to lay out now.

#include "engine/Application.h"
#include "engine/RectTransform.h"

namespace Engine {

class LayoutRebuilder {
public:
    // Null or destroyed: MissingReferenceException.
    static void ForceRebuildLayoutImmediate(const Ref<RectTransform>& layoutRoot);
    static CallbackList<RectTransform&>& rebuilding();
};

} // namespace Engine
