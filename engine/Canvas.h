#pragma once
// A UI canvas: the root of a UI hierarchy, sized by its own RectTransform, with the scale
// factor that turns screen pixels into canvas units (pixels / scaleFactor), its render mode
// and, for camera and world canvases, the camera it is seen through. A nested canvas draws
// in its root's order unless it overrides sorting with its own order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"

namespace Engine {

class Camera;

class Canvas : public Behaviour {
public:
    enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };
    Canvas();
    Canvas(const Canvas& other);
    ~Canvas() override;

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera;
    // How far in front of its camera a camera canvas stands.
    float planeDistance = 100.0f;

    // Lays out every active root canvas over the screen (the event system does it each frame):
    // its rectangle is the screen over the scale factor, centred on the screen (overlay, or a
    // camera canvas without a camera) or on the camera's view at planeDistance.
    static void ForceUpdateCanvases();
    // The camera pointer events on this canvas are seen through: the root's camera for a
    // camera or world canvas, null for overlay.
    const Camera* eventCamera() const;
    // The order this canvas draws in: its own when it is a root or overrides sorting, else
    // that of the canvas above it.
    int effectiveSortingOrder() const;
    // Bumped whenever canvases, raycasters or graphics come, go, or change parent or
    // enabled state; caches of who-draws-on-which-canvas compare it.
    static std::uint64_t hierarchyVersion() noexcept;
    static void MarkHierarchyChanged() noexcept;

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
    void EnabledChanged() override { MarkHierarchyChanged(); }
    void LayOutOverScreen();

    float _scaleFactor = 1.0f;
    int _sortingOrder = 0;
    bool _overrideSorting = false;
};

// Marks a canvas hierarchy as one that takes pointer input; switched off to block it.
// Pointer hits are found only on graphics whose nearest enabled canvas is the one on the
// raycaster's own object, as each nested canvas needs its own raycaster.
class GraphicRaycaster : public Behaviour {
public:
    GraphicRaycaster();
    GraphicRaycaster(const GraphicRaycaster& other);
    ~GraphicRaycaster() override;

    // Every live raycaster, in creation order.
    static const std::vector<GraphicRaycaster*>& All();
    // The canvas on the same object, or null.
    Canvas* canvas() const;
    const Camera* eventCamera() const;

private:
    void EnabledChanged() override { Canvas::MarkHierarchyChanged(); }
};

// The engine's layers by name: the built-in ones, "UI" being 5.
namespace LayerMask {
// -1 for an unknown name.
int NameToLayer(std::string_view name);
// Empty for an unnamed layer.
std::string LayerToName(int layer);
} // namespace LayerMask

} // namespace Engine
