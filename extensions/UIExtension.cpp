/*
 * Only the target is tested for null; the sprite goes to SetSprite unchecked, so a null one still
 * reaches an existing target.
 */
#include "extensions/UIExtension.h"

namespace ModuleRuntime::Extensions::UIExtension {

void TryAddSprite(const Engine::Ref<Engine::Image>& image, const Engine::Ref<Engine::Sprite>& sprite) {
    if (image == nullptr) return;
    image->SetSprite(sprite);
}

void TryAddSprite(const Engine::Ref<Engine::SpriteRenderer>& image, const Engine::Ref<Engine::Sprite>& sprite) {
    if (image == nullptr) return;
    image->SetSprite(sprite);
}

} // namespace ModuleRuntime::Extensions::UIExtension
