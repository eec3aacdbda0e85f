#pragma once
// The panel logic base: an Entity that the UI module creates once per class, opens on a
// fresh view, hangs under itself while open, and closes. UIMVPanelCore holds what does not
// depend on the view and context types; UIMVPanel<TView, TContext> adds them.

#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include "core/Entity/Entity.h"
#include "core/Signal/FixedLinkedSignal.h"
#include "runtime/Cancellation.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/Task.h"
#include "ui/UIFrame/DiffRefresher.h"
#include "ui/UIFrame/IUIBasePanel.h"
#include "ui/UIFrame/PanelViewComponent.h"
#include "ui/UIFrame/SubUIPanel.h"

namespace ModuleRuntime::UIFrame {

struct CfgUIWindow {
    bool IsIgnoreByStack = false;
    bool IsDestroyOnClose = false;
    bool IsFullScreen = false;
    bool IsPersistent = false;
};

class UIMVPanelCore : public Entity, public virtual IUIBasePanel<> {
public:
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;

    UIMVPanelCore();

    Engine::Ref<Engine::GameObject> Root() const override;
    ePanelAction PanelAction() const override { return _panelAction; }
    void SetPanelAction(ePanelAction value) override { _panelAction = value; }
    bool IsDestroyOnClose() const override { return UISetting().IsDestroyOnClose; }
    bool IsFullScreen() const override { return UISetting().IsFullScreen; }
    bool IsIgnoreByStack() const override { return UISetting().IsIgnoreByStack; }
    bool IsPersistent() const override { return UISetting().IsPersistent; }

    // Fire and forget: the open animation is awaited in the background.
    void Open(const Engine::Ref<Engine::GameObject>& panel) override;
    Task<> Close(bool isForce, bool clearPanel) override;
    void OnViewDispose() override { _view.Reset(); }

    virtual void OnPanelHover(bool newState, const System::Object* data) { (void)newState, (void)data; }
    virtual void OnPanelClick(const System::Object* data) { (void)data; }
    virtual CfgUIWindow UISetting() const { return _uiSetting; }

    bool IsLogicOpen() const noexcept { return _isLogicOpen; }
    bool CheckNeedCreateView() const { return !_view; }
    // 30 / frameSeconds; 0 for 0. A divisor of 0 counts as 1 when the update tests it.
    void SetUIUpdateFrame(int frameSeconds);
    int UIUpdateFrameCuter() const noexcept { return _uiUpdateFrameCuter; }
    float UIDeltaTime() const noexcept { return _uiDeltaTime; }
    // The panel's full type name.
    std::string GetClassName() const;
    void ClosePanelView();
    void CloseThisPanel();
    // Binds the view type to PanelID(); the module runs it right after construction, where
    // the derived class's id can be read.
    void BindRuntimePanelID();
    virtual std::type_index ViewType() const = 0;

    // Binds the sub-panel to its view, hangs it under this panel (deferred, not initialised
    // by the registration), initialises it and shows or hides it.
    template <class TSubPanel, class TSubPanelView>
        requires std::is_base_of_v<SubUIPanel<TSubPanelView>, TSubPanel>
    void OpenSubPanel(const std::shared_ptr<TSubPanel>& subUIPanel, const Engine::Ref<TSubPanelView>& view, bool show) {
        if (!subUIPanel || !view) {
            Log::CommonLog::Error(System::String::Format(
                "failed to open subpanel {0}",
                subUIPanel ? System::Type::Of(typeid(*subUIPanel)).FullName() : std::string("null")));
            return;
        }
        subUIPanel->SetView(view);
        Register(subUIPanel, true, false);
        subUIPanel->Init();
        if (show)
            subUIPanel->Show();
        else
            subUIPanel->Hide();
    }
    // Takes the sub-panel from this panel's children (deferred), clears it, then hides it.
    template <class TSubPanel>
        requires std::is_base_of_v<SubUIPanel<>, TSubPanel>
    void CloseSubPanel(const std::shared_ptr<TSubPanel>& subUIPanel) {
        if (!subUIPanel) return;
        UnRegister(subUIPanel, true, false);
        subUIPanel->Clear();
        subUIPanel->Hide();
    }

    Signal::FixedLinkedSignal<> OnCloseSignal{8};
    Signal::FixedLinkedSignal<> OnOpenSignal{8};
    DiffRefresher Differ;
    System::Threading::CancellationToken CancellationToken;

protected:
    void OnClear() override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    virtual void OnInternalUpdate(float elapseSeconds, float realElapseSeconds) { (void)elapseSeconds, (void)realElapseSeconds; }
    virtual void OnResumeFocus() {}
    virtual void OnLoseFocus() {}

    void InitAsyncJobCancelToken();
    void CancelAsyncJob();
    void View_OpenView();
    void View_CloseView();
    // "OnViewCreate {0} error:  {1}"
    void ReportCreateViewError(const std::exception& e) const;

    Engine::Ref<PanelViewComponent> _view;
    CfgUIWindow _uiSetting{true, false, false, false};

private:
    std::optional<System::Threading::CancellationTokenSource> _cancellationTokenSource;
    int _UIUpdateFrameCuterCounter = 0;
    bool _isLogicOpen = false;
    float _uiDeltaTime = 0.0f;
    int _uiUpdateFrameCuter = 1;
    ePanelAction _panelAction = ePanelAction::Open;
};

template <class TView, class TContext = std::shared_ptr<System::Object>>
class UIMVPanel : public UIMVPanelCore, public virtual IUIBasePanel<TContext> {
    static_assert(std::is_base_of_v<PanelViewComponent, TView>, "a panel's view is a PanelViewComponent");

public:
    Engine::Ref<TView> View() const { return _view.template As<TView>(); }
    void SetView(const Engine::Ref<TView>& view) { _view = view; }
    const TContext& Context() const override { return _context; }
    void SetContext(TContext value) override { _context = std::move(value); }
    std::type_index ViewType() const override { return std::type_index(typeid(TView)); }

    void OnCreateView(const Engine::Ref<Engine::GameObject>& panel) override {
        if (_view) return;
        try {
            auto view = panel ? panel->GetComponent<TView>() : Engine::Ref<TView>();
            if (!view)
                throw System::Exception(System::String::Format("No View component in {0}'s prefab!", PanelIDName(this->PanelID())));
            _view = view;
            auto render = view->template GetComponent<UIRenderControl>();
            view->InitRenderControl(render);
        } catch (const std::exception& e) {
            ReportCreateViewError(e);
        }
    }

private:
    TContext _context{};
};

} // namespace ModuleRuntime::UIFrame
