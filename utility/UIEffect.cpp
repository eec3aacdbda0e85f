#include "utility/UIEffect.h"

#include "engine/Tween.h"

namespace ModuleRuntime {

namespace {
using Engine::Tweening::DOColor;
using Engine::Tweening::Tweens;
} // namespace

void Utility::UIEffect::SingleColorFlash(const Engine::Ref<Engine::Graphic>& graphic, Engine::Color originalColor,
                                         Engine::Color targetColor, float flashDuration) {
    MultiColorFlash(graphic, originalColor, targetColor, flashDuration, 1);
}

void Utility::UIEffect::MultiColorFlash(const Engine::Ref<Engine::Graphic>& graphic, Engine::Color originalColor,
                                        Engine::Color targetColor, float flashDuration, int flashCount) {
    if (!graphic) return;
    Tweens::Kill(graphic, false);
    const float half = flashDuration / 2.0f;
    auto sequence = Tweens::Sequence();
    for (int i = 0; i < flashCount; ++i) {
        sequence->Append(DOColor(graphic, targetColor, half));
        sequence->Append(DOColor(graphic, originalColor, half));
    }
}

} // namespace ModuleRuntime
