#pragma once
// Puts a sprite on a UI image or a sprite renderer when the target still exists; an absent
// (null or destroyed) target is passed over silently. A null sprite clears it.

#include "engine/Graphics.h"

namespace ModuleRuntime::Extensions::UIExtension {

void TryAddSprite(const Engine::Ref<Engine::Image>& image, const Engine::Ref<Engine::Sprite>& sprite);
void TryAddSprite(const Engine::Ref<Engine::SpriteRenderer>& image, const Engine::Ref<Engine::Sprite>& sprite);

} // namespace ModuleRuntime::Extensions::UIExtension
