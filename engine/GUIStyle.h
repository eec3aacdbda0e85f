#pragma once
// What an immediate-mode label is drawn with. Nothing draws here; the values are kept.

#include "engine/Math.h"

namespace Engine {

enum class TextAnchor {
    UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
    MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
    LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

struct GUIStyleState {
    Color textColor = Color(0, 0, 0, 1);
};

struct GUIStyle {
    TextAnchor alignment = TextAnchor::UpperLeft;
    int fontSize = 0;
    GUIStyleState normal;
};

} // namespace Engine
