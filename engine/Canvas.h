#pragma once
// A UI canvas: the root of a UI hierarchy, sized by its own RectTransform, with the scale
// factor that turns screen pixels into canvas units (pixels / scaleFactor), its render mode
// and, for camera and world canvases, the camera it is seen through. A nested canvas draws
// in its root's order unless it overrides sorting with its own order.

#include <string>
#include <string_view>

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

    int sortingOrder() const noexcept { return _sortingOrder; }
    void SetSortingOrder(int value) { _sortingOrder = value; }
    bool overrideSorting() const noexcept { return _overrideSorting; }
    void SetOverrideSorting(bool value) { _overrideSorting = value; }
    // No canvas among its parents.
    bool isRootCanvas() const;
    // The top-most canvas of its parents, or itself.
    Ref<Canvas> rootCanvas() const;

protected:
    void RemapReferences(const CloneMap& map) override;

private:
    float _scaleFactor = 1.0f;
    int _sortingOrder = 0;
    bool _overrideSorting = false;
};

// Marks a canvas hierarchy as one that takes pointer input; switched off to block it.
class GraphicRaycaster : public Behaviour {
public:
    GraphicRaycaster() = default;
    GraphicRaycaster(const GraphicRaycaster&) = default;
};

// The engine's layers by name: the built-in ones, "UI" being 5.
namespace LayerMask {
// -1 for an unknown name.
int NameToLayer(std::string_view name);
// Empty for an unnamed layer.
std::string LayerToName(int layer);
} // namespace LayerMask

} // namespace Engine
