#pragma once
// The behaviour on the root object of every panel's view: shows and hides it (by the render
// control's flag or by the object's active state) and runs its open and close animations.
//
// Standing now: show/hide, the cancellation scopes and the anim-root origins. The safe-area
// relayout, the screen-change refresh and the tweens themselves come with the pointer-input
// base this view will derive from; until then every animation type ends at once.

#include <functional>
#include <optional>

#include <boost/describe/enum.hpp>

#include "engine/Component.h"
#include "engine/RectTransform.h"
#include "runtime/Cancellation.h"
#include "runtime/Task.h"
#include "runtime/Type.h"
#include "ui/UIFrame/UIRenderControl.h"

namespace ModuleRuntime::UIFrame {

enum class EPanelAnimType : int {
    None = 0,
    Fade = 1,
    Scale = 2,
    LeftSideMove = 3,
    UpSideMove = 4,
    RightSideMove = 5,
    DownSideMove = 6,
    YoyoScale = 7,
};
BOOST_DESCRIBE_ENUM(EPanelAnimType, None, Fade, Scale, LeftSideMove, UpSideMove, RightSideMove, DownSideMove, YoyoScale)

class PanelViewComponent : public Engine::MonoBehaviour {
public:
    PanelViewComponent() = default;
    PanelViewComponent(const PanelViewComponent& other);

    EPanelAnimType openPanelAnimType = EPanelAnimType::None;
    float openPanelAnimDuration = 0.2f;
    EPanelAnimType closePanelAnimType = EPanelAnimType::None;
    float closePanelAnimDuration = 0.2f;
    Engine::Ref<Engine::RectTransform> AnimRoot;
    bool useCanvasHide = true;
    bool disableSafeArea = false;
    bool disableHorizontal = false;
    bool disableVertical = false;
    float leftPadding = 0, rightPadding = 0, topPadding = 0, downPadding = 0;

    // useCanvasHide: the render control's flag; otherwise the object's own active state.
    virtual bool Visible() const;
    virtual void SetVisible(bool value);
    virtual void Open();
    // Harmless before any Open.
    virtual void Close();

    System::Threading::Tasks::Task<> DoOpenAnim();
    // onClear runs once, also when the animation is cancelled.
    System::Threading::Tasks::Task<> DoCloseAnim(std::function<void()> onClear);
    void CancelAnim();

    void InitRenderControl(const Engine::Ref<UIRenderControl>& render) { renderControl = render; }
    Engine::Ref<UIRenderControl> RenderControl() const { return renderControl; }

    // The panel logic class, set at each open.
    const System::Type* PanelType() const noexcept { return _panelType; }
    void SetPanelType(const System::Type* type) noexcept { _panelType = type; }
    System::Threading::CancellationToken CancellationToken() const noexcept { return _cancellationToken; }
    const std::optional<Engine::Vector3>& RootOriginPosition() const noexcept { return _rootOriginPosition; }
    const std::optional<Engine::Vector3>& RootOriginScale() const noexcept { return _rootOriginScale; }

protected:
    void RemapReferences(const Engine::CloneMap& map) override;

private:
    std::optional<System::Threading::CancellationTokenSource> _cancellationTokenSource;
    std::optional<System::Threading::CancellationTokenSource> _panelAnimCts;
    std::optional<Engine::Vector3> _rootOriginPosition;
    std::optional<Engine::Vector3> _rootOriginScale;
    Engine::Ref<UIRenderControl> renderControl;
    System::Threading::CancellationToken _cancellationToken;
    const System::Type* _panelType = nullptr;
};

} // namespace ModuleRuntime::UIFrame
