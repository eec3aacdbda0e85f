/*
 * Compares a vector with a point axis by axis, and reads a label's current text before deciding
 * whether to write it.
 */
#include "extensions/EngineGUIExtension.h"

#include <cmath>

namespace ModuleRuntime::Extensions::EngineGUIExtension {

bool CompareVector(Engine::Vector2 vector2, float x, float y) {
    float dx = std::fabs(vector2.x - x);
    float dy = std::fabs(vector2.y - y);
    // A NaN difference fails its comparison, so the answer is false.
    return static_cast<double>(dx) < 0.1 && static_cast<double>(dy) < 0.1;
}

void SetTextNoRepeat(const Engine::Ref<Engine::Text>& tmpPro, const std::optional<std::string>& text) {
    Engine::Text& label = *tmpPro;
    if (label.text() != text) label.SetText(text);
}

} // namespace ModuleRuntime::Extensions::EngineGUIExtension
