#pragma once
// Small UI helpers: a 2-D vector against a point within 0.1, and a label set only on change.

#include <optional>
#include <string>

#include "engine/Graphics.h"
#include "engine/Math.h"

namespace ModuleRuntime::Extensions::EngineGUIExtension {

// |vector2.x - x| < 0.1 and |vector2.y - y| < 0.1; each difference formed in single
// precision and compared, widened, with the double 0.1.
bool CompareVector(Engine::Vector2 vector2, float x, float y);

// Sets the label's text only when it differs (null and empty differ). A null label raises
// MissingReferenceException.
void SetTextNoRepeat(const Engine::Ref<Engine::Text>& tmpPro, const std::optional<std::string>& text);

} // namespace ModuleRuntime::Extensions::EngineGUIExtension
