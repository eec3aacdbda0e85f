/*
 * Flashes a UI graphic by queueing pairs of half-duration tweens in one sequence. The alpha and
 * multi-colour methods skip a null graphic and stop its running tweens before adding new ones; the
 * single colour flash is the multi-colour one with a count of 1.
 */
#include "utility/UIEffect.h"

#include "engine/Tween.h"

namespace ModuleRuntime {

namespace {
using Engine::Tweening::DOColor;
using Engine::Tweening::DOFade;
using Engine::Tweening::Tweens;
} // namespace

void Utility::UIEffect::SingleAlphaFlash(const Engine::Ref<Engine::Graphic>& graphic, float flashDuration,
                                         float maxAlpha) {
    if (!graphic) return;
    // Must run before the new tweens are created, or it would stop them as well.
    Tweens::Kill(graphic, false);
    const float half = flashDuration / 2.0f;
    auto sequence = Tweens::Sequence();
    sequence->Append(DOFade(graphic, maxAlpha, half));
    sequence->Append(DOFade(graphic, 0.0f, half));
    sequence->SetUpdate(true);
    // Weak: the sequence must not keep itself alive through its own callback.
    std::weak_ptr<Engine::Tweening::Sequence> weak = sequence;
    // Ends the sequence once the captured reference tests false; lock() yields nothing if the
    // sequence is already gone.
    sequence->OnUpdate([weak, graphic] {
        if (graphic) return;
        if (auto running = weak.lock()) running->Kill();
    });
}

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
    // The duration applies to each flash: 3 flashes of 0.2 s make six tweens of 0.1 s, 0.6 s in
    // all.
    for (int i = 0; i < flashCount; ++i) {
        sequence->Append(DOColor(graphic, targetColor, half));
        sequence->Append(DOColor(graphic, originalColor, half));
    }
}

} // namespace ModuleRuntime
