#pragma once
// The behaviour on the root object of every panel's view: shows and hides it (by the render
// control's flag or by the object's active state), fits its content into the safe area with
// paddings (again after every screen or safe-area change while open) and plays its open and
// close animations.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "core/Event/IEventModule.h"
#include "core/Root/DeviceScreenOrSafeAreaUpdatedEvent.h"
#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/RectTransform.h"
#include "runtime/Cancellation.h"
#include "runtime/Task.h"
#include "runtime/Type.h"
#include "ui/EntityFramework/UIEntity.h"
#include "ui/UIFrame/UIActiveBehaviour.h"
#include "ui/UIFrame/UIRenderControl.h"

namespace ModuleRuntime::UIFrame {

class UIPanelRoot;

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

// Paddings added to every view's own, set by game code.
struct SafeAreaDefine {
    static inline float globalLeftPadding = 0;
    static inline float globalRightPadding = 0;
    static inline float globalTopPadding = 0;
    static inline float globalDownPadding = 0;
};

// The open and close tweens of a view's anim root.
class UIPanelAnimHelper {
public:
    using Task = System::Threading::Tasks::Task<>;
    static Task PlayOpenAnim(const Engine::Ref<Engine::RectTransform>& animRoot, EPanelAnimType animType, float duration,
                             System::Threading::CancellationToken token, Engine::Vector3 tgtPosition,
                             Engine::Vector3 tgtScale, float scaleFactor);
    static Task PlayCloseAnim(const Engine::Ref<Engine::RectTransform>& animRoot, EPanelAnimType animType,
                              float duration, System::Threading::CancellationToken token, Engine::Vector3 tgtPosition,
                              Engine::Vector3 tgtScale, float scaleFactor);
};

class PanelViewComponent : public EntityFramework::UIEntity {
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

    // The panel root's canvas; null without a panel root.
    Engine::Ref<Engine::Canvas> RootCanvas();
    // The control root while the layout nodes stand, else the root canvas's transform.
    Engine::Ref<Engine::Transform> Root();
    void RelayoutBySafeArea();
    void RelayoutRootAreaImpl(Engine::Rect targetRect, float left, float right, float top, float down);
    void ClearControlRoot();
    // Extra paddings given at run time, applied at the next relayout.
    void SetInternalAdditionalPadding(float left, float right, float top, float down);

    void InitRenderControl(const Engine::Ref<UIRenderControl>& render) { renderControl = render; }
    Engine::Ref<UIRenderControl> RenderControl() const { return renderControl; }

    // The panel logic class, set at each open.
    const System::Type* PanelType() const noexcept { return _panelType; }
    void SetPanelType(const System::Type* type) noexcept { _panelType = type; }
    System::Threading::CancellationToken CancellationToken() const noexcept { return _cancellationToken; }
    const std::shared_ptr<Event::IEventModule>& EventModule() const noexcept { return _eventModule; }
    const std::optional<Engine::Vector3>& RootOriginPosition() const noexcept { return _rootOriginPosition; }
    const std::optional<Engine::Vector3>& RootOriginScale() const noexcept { return _rootOriginScale; }
    Engine::Ref<Engine::RectTransform> ControlRoot() const { return _controlRoot; }
    Engine::Ref<Engine::RectTransform> LayoutRoot() const { return _layoutRoot; }
    Engine::Ref<Engine::RectTransform> BgRoot() const { return _bgRoot; }
    bool UseFitLayout() const noexcept { return _useFitLayout; }

protected:
    void OnAwake() override;
    void OnDestroyInternal() override;
    void RemapReferences(const Engine::CloneMap& map) override;

private:
    void EnsureRoot();
    void TakeAnimRoot();
    void OnRefreshRoot(const System::Object* sender, const std::shared_ptr<Root::DeviceScreenOrSafeAreaUpdatedEvent>& e);
    System::Threading::Tasks::Task<> DelayRefresh();
    void RelayoutBgElements(Engine::Rect canvasRect, Engine::Rect safeAreaRect);
    void Unsubscribe();

    std::optional<System::Threading::CancellationTokenSource> _cancellationTokenSource;
    std::shared_ptr<System::Threading::CancellationTokenSource> _panelAnimCts;
    Engine::Ref<UIPanelRoot> _panelRoot;
    std::optional<Engine::Vector3> _rootOriginPosition;
    std::optional<Engine::Vector3> _rootOriginScale;
    Engine::Ref<UIRenderControl> renderControl;
    System::Threading::CancellationToken _cancellationToken;
    std::shared_ptr<Event::IEventModule> _eventModule;
    Engine::Ref<Engine::RectTransform> _controlRoot, _layoutRoot, _bgRoot;
    bool _rootInit = false;
    bool _useFitLayout = false;
    bool _subscribed = false;
    std::vector<Engine::Ref<Engine::Transform>> _bgElements;
    float _internalAdditionalLeft = 0, _internalAdditionalRight = 0, _internalAdditionalTop = 0,
          _internalAdditionalDown = 0;
    const System::Type* _panelType = nullptr;
};

// A small view base: open and close by the object's active state, and two audio event
// names that nothing plays.
class ViewComponent : public UIActiveBehaviour {
public:
    ViewComponent() = default;
    ViewComponent(const ViewComponent&) = default;

    Engine::Ref<ViewComponent> parent;
    virtual std::string openAudioEvent() const { return _openAudioEvent; }
    virtual std::string closeAudioEvent() const { return _closeAudioEvent; }
    Engine::Ref<Engine::RectTransform> SelfRectTransform();
    virtual void SetUIViewOpen();
    virtual void SetUIViewClose();
    virtual void SetUIVisible(bool visible);

    std::string _openAudioEvent;
    std::string _closeAudioEvent;

protected:
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(parent, _selfRect); }

private:
    Engine::Ref<Engine::RectTransform> _selfRect;
};

} // namespace ModuleRuntime::UIFrame
