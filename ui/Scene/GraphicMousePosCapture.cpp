/*
 * Gives a UI image a private material and writes pointer positions into it. Start creates the copy
 * and stores the sprite's atlas rectangle, pointer moves update the offset, pointer exit resets
 * it, and OnDestroy removes the copy.
 */
#include "ui/Scene/GraphicMousePosCapture.h"

#include <cmath>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"

namespace {
// 0..1 across an extent; an empty extent or a point that is not a number gives 0.
float Fraction(float value, float min, float size) {
    if (size == 0) return 0;
    float f = (value - min) / size;
    // Tested before clamping, because comparisons with NaN are false and it could pass through a
    // clamp.
    if (std::isnan(f)) return 0;
    return Engine::Mathf::Clamp01(f);
}
} // namespace

void GraphicMousePosCapture::Start() {
    Engine::Image& image = *tgtImg;
    // The headless player is always playing: the image gets its own copy.
    auto shared = image.material();
    // Writing to the shared material would change every image that uses it.
    _tgtMatInstance = shared ? Engine::Object::Create<Engine::Material>(*shared)
                             : Engine::Object::Create<Engine::Material>("UI/Default");
    _ownsInstance = true;
    image.SetMaterial(_tgtMatInstance);
    _tgtMatInstance->SetVector("_MouseOffset", Engine::Vector4::zero());

    auto sprite = image.sprite();
    // Only the atlas data is skipped; the material is already assigned, so pointer tracking still
    // works.
    if (!sprite || !sprite->texture()) {
        Engine::Debug::LogWarning("GraphicMousePosCapture: the image has no sprite; _AtlasUVInfo is not set");
        return;
    }
    Engine::Rect r = sprite->textureRect();
    float w = static_cast<float>(sprite->texture()->width());
    float h = static_cast<float>(sprite->texture()->height());
    // In a 1024 x 512 texture, a 128 x 64 sprite at (256, 128) gives (0.25, 0.25, 0.125, 0.125).
    _tgtMatInstance->SetVector("_AtlasUVInfo", Engine::Vector4(r.x / w, r.y / h, r.width / w, r.height / h));
}

void GraphicMousePosCapture::OnPointerMove(const Engine::PointerEventData& eventData) {
    if (!_tgtMatInstance) return;
    auto rectTransform = tgtImg->transform().As<Engine::RectTransform>();
    if (!rectTransform) return;
    // Stays null for overlay canvases, which are drawn straight to the screen without a camera.
    const Engine::Camera* camera = nullptr;
    if (auto canvas = tgtImg->GetComponentInParent<Engine::Canvas>();
        canvas && canvas->renderMode != Engine::Canvas::RenderMode::ScreenSpaceOverlay)
        camera = canvas->worldCamera.Get();
    Engine::Vector2 local;
    Engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rectTransform, eventData.position, camera, local);
    Engine::Rect rect = rectTransform->rect();
    // Local coordinates are relative to the pivot. For a width of 200 and a centred pivot, xMin is
    // -100, so local x = 50 gives 150 / 200 = 0.75.
    float u = Fraction(local.x, rect.xMin(), rect.width);
    float v = Fraction(local.y, rect.yMin(), rect.height);
    _tgtMatInstance->SetVector("_MouseOffset", Engine::Vector4(u, v, 0, 0));
}

void GraphicMousePosCapture::OnPointerExit(const Engine::PointerEventData& eventData) {
    (void)eventData;
    // The reset value equals that of a pointer at the rectangle's minimum corner.
    if (_tgtMatInstance) _tgtMatInstance->SetVector("_MouseOffset", Engine::Vector4::zero());
}

void GraphicMousePosCapture::OnDestroy() {
    if (_ownsInstance && _tgtMatInstance) Engine::Object::Destroy(_tgtMatInstance);
    // Clearing the reference makes later pointer events return early.
    _tgtMatInstance = {};
    _ownsInstance = false;
}
