#pragma once
// Particle systems, trails and the text-input field, as state. They live in
// engine/Particle.h and engine/UIControls.h; this header gathers them for older includes.

#include "engine/Particle.h"
#include "engine/UIControls.h"

namespace Engine {
using UI::InputField;
} // namespace Engine
