/*
 * Drives a panel's logic through open, per-frame update and close, and keeps its view in step.
 * Open initialises the panel, creates a cancellation token for its async work, opens the view and
 * leaves the animation running in the background. Close undoes this in turn: listeners and the
 * focus hook first, then the token, then the view, at once or through an animation. The logic-open
 * flag guards both, so a repeated call has no effect.
 */
#include "ui/UIFrame/UIMVPanel.h"

#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Time.h"
#include "runtime/Type.h"
#include "ui/UIFrame/IUIModule.h"

namespace ModuleRuntime::UIFrame {

namespace Tasks = System::Threading::Tasks;
using Log::CommonLog;
using Log::MAuthor;

namespace {

// Awaits an open animation without keeping the panel alive.
Tasks::Task<> AwaitOpenAnim(Tasks::Task<> anim, ePanelID id) {
    try {
        co_await anim;
    } catch (const System::OperationCanceledException&) {
        CommonLog::Warning(MAuthor::Orvik, "VMPanel Open Anim Cancelled panelID:" + PanelIDName(id));
    } catch (const std::exception& e) {
        CommonLog::Error(System::String::Format("open panel {0} error:  {1}", PanelIDName(id), std::string(e.what())));
    }
}

// Holds the panel weakly, so waiting for the animation does not prolong its life. Clear runs only
// after the animation ends normally and if the panel still exists; a cancelled animation leaves
// the panel uncleared.
Tasks::Task<> AwaitCloseAnim(Tasks::Task<> anim, std::weak_ptr<Entity> self, bool clearPanel, ePanelID id) {
    try {
        co_await anim;
    } catch (const System::OperationCanceledException&) {
        CommonLog::Warning(MAuthor::Orvik, "VMPanel Close Anim Cancelled panelID:" + PanelIDName(id));
        co_return;
    }
    if (clearPanel)
        if (auto panel = self.lock()) panel->Clear();
}

} // namespace

UIMVPanelCore::UIMVPanelCore() = default;

Engine::Ref<Engine::GameObject> UIMVPanelCore::Root() const {
    return _view ? _view->gameObject() : Engine::Ref<Engine::GameObject>();
}

void UIMVPanelCore::BindRuntimePanelID() { ePanelPathHelper::BindRuntimePanelIDByViewType(ViewType(), PanelID()); }

void UIMVPanelCore::Open(const Engine::Ref<Engine::GameObject>& panel) {
    (void)panel;
    if (_isLogicOpen) return;
    // Set before any hook runs, so an Open called from inside one returns at once.
    _isLogicOpen = true;
    const ePanelID id = PanelID();
    try {
        // Stops an animation left from an earlier close before the view is opened again.
        if (_view) _view->CancelAnim();
        Init();
        // Comes before the view, the focus hook and the open signal, so all of them can already
        // use the new token.
        InitAsyncJobCancelToken();
        View_OpenView();
        OnResumeFocus();
        OnOpenSignal.Dispatch();
        _uiDeltaTime = Engine::Time::time();
        // Without a view the logic still counts as open; only the animation is left out.
        if (!_view) return;
        auto anim = _view->DoOpenAnim();
        if (anim.IsCompletedSuccessfully()) return;
        // Nobody awaits an open: the routine reports its own end.
        AwaitOpenAnim(std::move(anim), id);
    } catch (const System::OperationCanceledException&) {
        CommonLog::Warning(MAuthor::Orvik, "VMPanel Open Anim Cancelled panelID:" + PanelIDName(id));
    } catch (const std::exception& e) {
        CommonLog::Error(System::String::Format("open panel {0} error:  {1}", PanelIDName(id), std::string(e.what())));
    }
}

Tasks::Task<> UIMVPanelCore::Close(bool isForce, bool clearPanel) {
    if (!_isLogicOpen) return Tasks::CompletedTask();
    _isLogicOpen = false;
    const ePanelID id = PanelID();
    try {
        if (_view)
            _view->CancelAnim();
        else
            CommonLog::Error(MAuthor::Orvik, "Panel Close 流程异常, View在Close之前已经为空 panelID:" + PanelIDName(id));
        // Listeners and the focus hook run before the cancellation, so they still find the panel's
        // async work uncancelled.
        OnCloseSignal.Dispatch();
        OnLoseFocus();
        CancelAsyncJob();
        if (_view) {
            if (isForce) {
                View_CloseView();
            } else {
                // The callback may run long after this call returns, so it must not own the panel.
                std::weak_ptr<UIMVPanelCore> weak = std::static_pointer_cast<UIMVPanelCore>(shared_from_this());
                auto anim = _view->DoCloseAnim([weak] {
                    if (auto self = weak.lock()) self->View_CloseView();
                });
                // Returning here skips the Clear below, because AwaitCloseAnim does it once the
                // animation is over.
                if (!anim.IsCompletedSuccessfully()) return AwaitCloseAnim(std::move(anim), shared_from_this(), clearPanel, id);
            }
        }
        // Reached on a forced close, without a view, or when the animation had already completed.
        if (clearPanel) Clear();
    } catch (const System::OperationCanceledException&) {
        CommonLog::Warning(MAuthor::Orvik, "VMPanel Close Anim Cancelled panelID:" + PanelIDName(id));
    } catch (...) {
        // Other failures travel in the returned task, so the caller meets them when awaiting it
        // and not as a throw from Close.
        return Tasks::Task<>::FromException(std::current_exception());
    }
    return Tasks::CompletedTask();
}

// Integer division: 10 gives 3, 20 gives 1, and anything above 30 gives 0.
void UIMVPanelCore::SetUIUpdateFrame(int frameSeconds) { _uiUpdateFrameCuter = frameSeconds == 0 ? 0 : 30 / frameSeconds; }

std::string UIMVPanelCore::GetClassName() const { return System::Type::Of(typeid(*this)).FullName(); }

void UIMVPanelCore::ClosePanelView() {
    auto module = Modules::ModuleManager::GetModule<IUIModule>();
    // The module is asked by the short name of the most derived class, not by the full name
    // GetClassName returns.
    const std::string& name = System::Type::Of(typeid(*this)).Name();
    if (module && module->IsPanelOpened(name)) module->ClosePanel(name, false);
}

void UIMVPanelCore::CloseThisPanel() {
    auto module = Modules::ModuleManager::GetModule<IUIModule>();
    const std::string& name = System::Type::Of(typeid(*this)).Name();
    if (module && module->IsPanelOpened(name)) module->ClosePanel(name, true);
}

void UIMVPanelCore::OnClear() {
    Entity::OnClear();
    if (_view) _view->CancelAnim();
}

void UIMVPanelCore::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    Entity::OnUpdate(elapseSeconds, realElapseSeconds);
    // The counter is not advanced: every frame runs, whatever the divisor.
    const int divisor = _uiUpdateFrameCuter == 0 ? 1 : _uiUpdateFrameCuter;
    if (_UIUpdateFrameCuterCounter % divisor != 0) return;
    OnInternalUpdate(elapseSeconds, realElapseSeconds);
    Differ.UpdateDiffAndCallSet();
    _uiDeltaTime = Engine::Time::time();
}

void UIMVPanelCore::InitAsyncJobCancelToken() {
    // Each open gets a new source, since a cancelled one cannot be used again.
    _cancellationTokenSource.emplace();
    CancellationToken = _cancellationTokenSource->Token();
}

void UIMVPanelCore::CancelAsyncJob() {
    if (!_cancellationTokenSource) return;
    // Every registered callback runs even when one fails; the first failure is logged.
    try {
        _cancellationTokenSource->Cancel();
    } catch (const std::exception& e) {
        CommonLog::Error(e);
    }
    // The source is dropped even after a logged failure, so a second call does nothing. The public
    // CancellationToken field keeps the cancelled token until the next open.
    _cancellationTokenSource->Dispose();
    _cancellationTokenSource.reset();
}

void UIMVPanelCore::View_OpenView() {
    if (!_view) return;
    // Set before Open, so the view already knows its logic class while opening.
    _view->SetPanelType(&System::Type::Of(typeid(*this)));
    _view->Open();
}

void UIMVPanelCore::View_CloseView() {
    if (_view) _view->Close();
}

void UIMVPanelCore::ReportCreateViewError(const std::exception& e) const {
    CommonLog::Error(System::String::Format("OnViewCreate {0} error:  {1}", PanelIDName(PanelID()), std::string(e.what())));
}

} // namespace ModuleRuntime::UIFrame
