#pragma once
// The panel root on a view's root object: gives the root canvas its order from the panel id
// (id x 20), binds it to the UI camera, follows the view's render-active flag with the canvas
// and its split canvases, and each frame switches its raycaster and canvas by the UI
// module's block levels (only lower ids are blocked).

#include <optional>

#include "engine/Canvas.h"
#include "ui/UIFrame/PanelViewComponent.h"
#include "ui/UIFrame/ePanelID.h"
#include "ui/UIFrame/UIRenderControl.h"

namespace ModuleRuntime::UIFrame {

class UIPanelRoot : public UIRenderControl, public IMarkRootOrderControl {
public:
    static constexpr int uiLayer = 5;

    UIPanelRoot() = default;
    UIPanelRoot(const UIPanelRoot&) = default;

    std::optional<bool> forceCanvasState;
    Engine::Ref<Engine::Canvas> Canvas;
    Engine::Ref<Engine::GraphicRaycaster> RayCaster;
    Engine::Ref<Engine::RectTransform> RootTransform;
    Engine::Ref<PanelViewComponent> Panel;
    bool IsUsingRayCastLevelBlock = false;

    Engine::Ref<Engine::Canvas> GetRootCanvas() const override { return Canvas; }
    // The first child of the view's content: inside the control root once the safe-area
    // layout moved the content there, never one of the layout's own nodes.
    Engine::Ref<Engine::Transform> GetRootNode() const override;
    // None without a view; else the id bound to the view's run-time type.
    ePanelID PanelID() const;
    void CheckRayCasterAndCameraState();
    void RefreshCanvasState(bool isVisible);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnRenderSateChange() override;
    void ActiveUpdate() override;
    void RemapReferences(const Engine::CloneMap& map) override;

private:
    void Show();
    void Hide();
};

} // namespace ModuleRuntime::UIFrame
