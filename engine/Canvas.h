#pragma once
// A UI canvas: the root of a UI hierarchy, sized by its own RectTransform, with the scale
// factor that turns screen pixels into canvas units (pixels / scaleFactor), its render mode
// and, for camera and world canvases, the camera it is seen through.

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"

namespace Engine {

class Camera;

class Canvas : public Behaviour {
public:
    enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };
    Canvas() = default;
    Canvas(const Canvas&) = default;

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera;

    float scaleFactor() const noexcept { return _scaleFactor; }
    // Above 0 (ArgumentOutOfRangeException otherwise).
    void SetScaleFactor(float value);

    // The owner's RectTransform; null while the owner has a plain Transform.
    Ref<RectTransform> rectTransform() const;

protected:
    void RemapReferences(const CloneMap& map) override;

private:
    float _scaleFactor = 1.0f;
};

} // namespace Engine
