/*
 * Opens, stacks, hides and tears down UI panels whose views load asynchronously. An open takes the
 * panel object from the cache or the request's factory, enters it in the level stack, then waits
 * for its view, a frame and the atlases before showing it. A close sets the panel's action and
 * cancels an unfinished load; waiting coroutines re-read that action, which is how open and close
 * agree. The tables have different keys: panels by request name, view handles by panel id,
 * cancellation sources by panel pointer. Initialize has to run before the first open, since it
 * fetches the asset loader.
 */
#include "ui/UIFrame/UIModule.h"

#include <algorithm>

#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "launcher/Atlas/IAtlasModule.h"
#include "runtime/Format.h"
#include "runtime/Type.h"
#include "ui/UIFrame/UIRenderControl.h"

MR_REGISTER_INTERFACE(ModuleRuntime::UIFrame::IUIModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::UIFrame::UIModule, ModuleRuntime::Modules::ModuleBase, ModuleRuntime::UIFrame::IUIModule)

namespace ModuleRuntime::UIFrame {

namespace Tasks = System::Threading::Tasks;
using Log::CommonLog;
using Log::MAuthor;
using System::String;
using System::Threading::CancellationToken;
using System::Threading::CancellationTokenSource;

namespace {

// An exception_ptr reveals its type only by being rethrown. Rethrowing a null one is undefined, so
// callers test the pointer first.
bool IsCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Compared with real time, so a paused or slowed game clock does not lengthen the wait.
constexpr float kAtlasWaitSeconds = 2.0f;

} // namespace

UIModule::UIModule() = default;
UIModule::~UIModule() = default;

// typeid on a reference gives the dynamic class, so the key is the concrete panel's name and two
// objects of one class would share it.
std::string UIModule::RuntimeName(const IUIBasePanel<>& panel) { return System::Type::Of(typeid(panel)).Name(); }

// --- initialisation ----------------------------------------------------------------------

void UIModule::Initialize(std::shared_ptr<Event::IEventModule> eventModule, Engine::Ref<Engine::Camera> uiRootCamera,
                          Engine::Ref<Engine::Transform> uiRoot, Engine::Ref<Engine::Transform> dynamicRoot) {
    // The old event module is left before it is replaced, so a repeated Initialize neither doubles
    // the handler nor leaves it on the former module.
    if (_eventModule)
        _eventModule->Unsubscribe<Scene::PreUnloadSceneEventArgs>(MR_DELEGATE(this, UIModule::OnPreUnloadScene));
    _eventModule = std::move(eventModule);
    _assetsLoader = Modules::ModuleManager::GetModule<Assets::IAssetsLoaderModule>();
    _uiRootCamera = std::move(uiRootCamera);
    _dynamicRoot = std::move(dynamicRoot);
    _uiRoot = std::move(uiRoot);
    if (_eventModule)
        _eventModule->Subscribe<Scene::PreUnloadSceneEventArgs>(MR_DELEGATE(this, UIModule::OnPreUnloadScene));
}

void UIModule::OnPreUnloadScene(const System::Object*, const std::shared_ptr<Scene::PreUnloadSceneEventArgs>&) {}

// --- opening -----------------------------------------------------------------------------

Tasks::Task<bool> UIModule::OpenPanelAsync(PanelOpenRequest request) {
    // The coroutine can outlive its caller's reference; this one keeps the module alive across the
    // waits.
    auto keep = shared_from_this();
    PanelPtr panel;
    // The factory runs only for a name the cache does not hold. Later opens reuse the object and,
    // when kept, its loaded view.
    auto found = _panelCacheDict.find(request.panelName);
    if (found != _panelCacheDict.end()) {
        panel = found->second;
    } else {
        if (!request.create) throw System::ArgumentNullException("request.create");
        panel = request.create();
        if (!panel) throw System::InvalidOperationException("The panel factory made no panel: " + request.panelName);
        _panelCacheDict.emplace(request.panelName, panel);
    }
    // Applied on each open, reused panels included, and before loading starts, so the view is
    // created with the new context in place.
    if (request.applyContext) request.applyContext(*panel);
    // The context form carries a context writer; only the callback form logs its failures.
    const bool callbackForm = !request.applyContext;

    std::exception_ptr error;
    bool refused = false;
    try {
        // A panel outside the stack loads at once. For the others the push comes first, because it
        // closes the level underneath; a refused push means no load is started and the result is
        // false.
        if (panel->IsIgnoreByStack() || PushLevelStack(panel)) {
            Task<> opening = OpenPanelAsyncImpl(panel);
            co_await opening;
        } else {
            refused = true;
        }
        // Also runs after a refused push or a load that ended without a view. An exception from
        // the callback itself lands in the same catch and unwinds the open.
        if (request.onComplete) request.onComplete();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (callbackForm) CommonLog::Error(error);
        if (!panel->IsIgnoreByStack()) UnwindFailedOpen(panel);
        // Cancellation is an ordinary outcome of closing during a load: it is not passed on, and
        // the result below comes from the state of the handle.
        if (!IsCancellation(error)) std::rethrow_exception(error);
    }
    if (refused) co_return false;
    co_return !IsOpenPanelFailed(panel);
}

// Shared by OpenPanelAsync and by PopLevelStack when it reopens a level; it does not touch the
// stack, so a reopened panel is not pushed twice. The action becomes Open before anything else,
// which tells a late completion callback to leave the view alone.
Tasks::Task<> UIModule::OpenPanelAsyncImpl(PanelPtr panel) {
    panel->SetPanelAction(ePanelAction::Open);
    _openedPanelQueryDic[RuntimeName(*panel)] = panel;
    CancellationToken token = GenerateOpenPanelToken(panel);
    const ePanelID id = panel->PanelID();
    // An entry may be a finished view kept hidden from an earlier open or a load still under way.
    // Both go through LoadAsset with the same handle, so one id does not get two instances.
    auto existing = _panelViewAsyncLoadHandleDic.find(id);
    if (existing != _panelViewAsyncLoadHandleDic.end()) {
        InstanceHandle handle = existing->second;
        Task<> loading = LoadAsset(handle, panel, token);
        co_await loading;
        co_return;
    }
    if (!_assetsLoader)
        throw System::InvalidOperationException("No asset-loading module to instantiate " + PanelIDName(id));
    InstanceHandle handle = _assetsLoader->InstantiateAsync(PanelIDName(id), _uiRoot, false, true);
    // Stored before the wait, so a close or another open in the meantime can find the pending
    // load.
    _panelViewAsyncLoadHandleDic[id] = handle;
    Task<> loading = LoadAsset(handle, panel, token);
    co_await loading;
}

// Reached from LoadAsset right after its wait and from the completion callback it leaves behind.
// The view is read from the handle before the handle is given back.
void UIModule::DropLateView(ePanelID id, const InstanceHandle& handle) {
    CommonLog::Warning(MAuthor::Orvik, String::Format("panelID:{0} 加载完成后，但是已经关闭,无需打开 frame:{1} ",
                                                      PanelIDName(id), Engine::Time::frameCount()));
    if (handle.IsValid() && handle.IsDone())
        if (auto view = handle.Result()) Engine::Object::Destroy(view);
    ReleaseInstance(handle);
    // Compared by handle as well as id: a newer load under the same id must keep its entry.
    auto entry = _panelViewAsyncLoadHandleDic.find(id);
    if (entry != _panelViewAsyncLoadHandleDic.end() && entry->second == handle) _panelViewAsyncLoadHandleDic.erase(entry);
}

// Runs in stages: wait for the handle, sort out failed, invalid and closed cases, then hold the
// view hidden until it may be shown. Each stage after a wait checks the state again, since the
// panel can be closed or the module cleared in between.
Tasks::Task<> UIModule::LoadAsset(const InstanceHandle& handleArg, PanelPtr panel, CancellationToken token) {
    // Copied before the first wait; the caller's handle outlives this call's start only.
    const InstanceHandle handle = handleArg;
    const ePanelID id = panel->PanelID();
    if (handle.IsValid() && !handle.IsDone()) {
        std::exception_ptr waitError;
        // Named, not a temporary of the co_await expression: g++ 12 may destroy those twice.
        std::function<bool()> finished = [handle] { return !handle.IsValid() || handle.IsDone(); };
        Tasks::Task<> waiting = Tasks::WaitUntil(finished, Tasks::PlayerLoopTiming::Update, token);
        try {
            co_await waiting;
        } catch (...) {
            waitError = std::current_exception();
        }
        if (waitError) {
            // Cancelled by a close: a view that still arrives belongs to nobody unless the
            // panel opened again meanwhile (that open takes this very handle).
            if (handle.IsValid() && !handle.IsDone()) {
                // Weak pointers, so a load that takes long or never completes keeps neither the
                // module nor the panel alive.
                std::weak_ptr<Entity> weakModule = weak_from_this();
                std::weak_ptr<IUIBasePanel<>> weakPanel = panel;
                handle.Completed([weakModule, weakPanel, id](InstanceHandle done) {
                    auto module = std::static_pointer_cast<UIModule>(weakModule.lock());
                    auto owner = weakPanel.lock();
                    if (!module) return;
                    // The handle is dropped only if it is still the one on record for this id. A
                    // cleared table or a newer load makes the callback do nothing.
                    auto entry = module->_panelViewAsyncLoadHandleDic.find(id);
                    if (entry == module->_panelViewAsyncLoadHandleDic.end() || !(entry->second == done)) return;
                    // A panel that was reopened takes over this handle in its own LoadAsset; a
                    // panel object that no longer exists counts as closed.
                    if (owner && owner->PanelAction() == ePanelAction::Open) return;
                    module->DropLateView(id, done);
                });
            }
            std::rethrow_exception(waitError);
        }
    }
    if (handle.IsValid() && handle.IsDone() && handle.Status() == Engine::OpStatus::Failed) {
        // A failed instantiation is given back, so the next open starts a fresh one.
        std::exception_ptr failure = handle.OperationException();
        ReleaseInstance(handle);
        auto entry = _panelViewAsyncLoadHandleDic.find(id);
        if (entry != _panelViewAsyncLoadHandleDic.end() && entry->second == handle) _panelViewAsyncLoadHandleDic.erase(entry);
        // Nothing is left to cancel once the load is over, so the source is only disposed.
        TryDisposeOpenPanelToken(panel, false);
        if (failure) std::rethrow_exception(failure);
        throw System::InvalidOperationException("panelID:" + PanelIDName(id) + " instantiation failed");
    }
    // After the wait this means an invalid handle. No exception is thrown: with the entry erased,
    // IsOpenPanelFailed reports true and the open returns false.
    if (!handle.IsValid() || !handle.IsDone()) {
        CommonLog::Error(MAuthor::Orvik, String::Format("panelID:{0} 加载失败 ", PanelIDName(id)));
        auto entry = _panelViewAsyncLoadHandleDic.find(id);
        if (entry != _panelViewAsyncLoadHandleDic.end() && entry->second == handle) _panelViewAsyncLoadHandleDic.erase(entry);
        TryDisposeOpenPanelToken(panel, false);
        co_return;
    }
    // TryDisposeOpenPanelToken does not cancel a load that is already done, so a close arriving
    // between completion and this point shows only in the panel's action.
    if (panel->PanelAction() == ePanelAction::Close) {
        DropLateView(id, handle);
        co_return;
    }
    if (handle.Status() != Engine::OpStatus::Succeeded) co_return;
    Engine::Ref<Engine::GameObject> view = handle.Result();
    if (!view) co_return;
    // Kept hidden through the frame and the atlas wait, so it does not appear with sprites still
    // missing.
    view->SetActive(false);
    {
        Task<> frame = Tasks::Yield(Tasks::PlayerLoopTiming::Update);
        co_await frame;
    }
    std::shared_ptr<Atlas::IAtlasModule> atlas;
    // A missing atlas module is logged and leaves the pointer null; the view is then shown without
    // waiting for atlases.
    try {
        atlas = Modules::ModuleManager::GetModule<Atlas::IAtlasModule>();
    } catch (const std::exception& e) {
        CommonLog::Error(e);
    }
    if (atlas && atlas->HasLoadingAtlases()) {
        const float started = Engine::Time::realtimeSinceStartup();
        while (atlas->HasLoadingAtlases()) {
            // The handle is done by now, so a close no longer cancels this token, while OnClear
            // still does. A close is noticed after the loop instead.
            token.ThrowIfCancellationRequested();
            // Started at 10.0 s, the check at 12.0 still waits and one at 12.02 stops. The view is
            // then shown even though atlases are still loading.
            if (Engine::Time::realtimeSinceStartup() - started > kAtlasWaitSeconds) break;
            Task<> frame = Tasks::Yield(Tasks::PlayerLoopTiming::Update);
            co_await frame;
        }
    }
    // Closed during the frame's wait: the view stays loaded and hidden for the next open.
    if (panel->PanelAction() == ePanelAction::Close || !view) co_return;
    view->SetActive(true);
    panel->OnCreateView(view);
    panel->Open(view);
    // Paired with the UnRegister in ClosePanelRoutine, which runs when the close also clears the
    // panel.
    Register(panel, true, false);
    // The view's show gave its canvas id x 20: repair colliding bases after it.
    OnTransformChildrenChanged();
}

// A panel has one source at most: the previous one is retired first, which also cancels a load of
// the same panel that is still pending.
CancellationToken UIModule::GenerateOpenPanelToken(const PanelPtr& panel) {
    TryDisposeOpenPanelToken(panel, true);
    auto source = std::make_shared<CancellationTokenSource>();
    _cancellationTokenSource[panel.get()] = source;
    return source->Token();
}

void UIModule::TryDisposeOpenPanelToken(const PanelPtr& panel, bool isCancel) {
    auto found = _cancellationTokenSource.find(panel.get());
    if (found == _cancellationTokenSource.end()) return;
    auto source = found->second;
    // Removed before Cancel, which may run waiting code at once; such code then finds no entry and
    // cannot dispose the source a second time. The local pointer keeps the source alive until the
    // end.
    _cancellationTokenSource.erase(found);
    if (isCancel) {
        auto handle = _panelViewAsyncLoadHandleDic.find(panel->PanelID());
        // Only an unfinished load is cancelled. A finished one keeps its view, and LoadAsset
        // handles the close by the panel's action.
        if (handle != _panelViewAsyncLoadHandleDic.end() && (!handle->second.IsValid() || !handle->second.IsDone())) {
            CommonLog::Warning(MAuthor::Orvik, String::Format("panelID:{0} 未加载完成就关闭,将取消加载流程 frame:{1}",
                                                              PanelIDName(panel->PanelID()), Engine::Time::frameCount()));
            // A failing cancellation callback is logged, so that the source still gets disposed.
            try {
                source->Cancel();
            } catch (const std::exception& e) {
                CommonLog::Error(e);
            }
        }
    }
    source->Dispose();
}

// Judges the view's existence, not its visibility: a panel closed during the atlas wait whose view
// stays loaded does not count as failed.
bool UIModule::IsOpenPanelFailed(const PanelPtr& panel) const {
    if (!panel) return true;
    auto found = _panelViewAsyncLoadHandleDic.find(panel->PanelID());
    if (found == _panelViewAsyncLoadHandleDic.end()) return true;
    const InstanceHandle& handle = found->second;
    if (!handle.IsValid() || !handle.IsDone()) return true;
    return !handle.Result();
}

std::optional<UIModule::InstanceHandle> UIModule::ViewHandle(ePanelID id) const {
    auto found = _panelViewAsyncLoadHandleDic.find(id);
    if (found == _panelViewAsyncLoadHandleDic.end()) return std::nullopt;
    return found->second;
}

// --- level stack -------------------------------------------------------------------------

bool UIModule::PushLevelStack(const PanelPtr& panel) {
    if (panel->IsFullScreen()) {
        std::vector<PanelPtr> level{panel};
        if (!_panelLevelStack.empty()) {
            // A copy: a close may reach the stack again.
            std::vector<PanelPtr> top = _panelLevelStack.back();
            for (auto it = top.rbegin(); it != top.rend(); ++it) ClosePanelImpl(*it, false, true);
        }
        _panelLevelStack.push_back(std::move(level));
        return true;
    }
    // A panel that is not full-screen needs a level to stand on, so it is refused while the stack
    // is empty.
    if (_panelLevelStack.empty()) {
        CommonLog::Error(MAuthor::Orvik, String::Format("PanelID:{0} PushLevelStack 流程异常", PanelIDName(panel->PanelID())));
        return false;
    }
    _panelLevelStack.back().push_back(panel);
    return true;
}

// A full-screen panel takes its whole level with it: from [[main, bag], [map]], popping map closes
// map, then reopens main and bag in that order. Other panels leave the level alone and close by
// themselves.
void UIModule::PopLevelStack(const PanelPtr& panel) {
    if (_panelLevelStack.empty()) return;
    if (panel->IsFullScreen()) {
        // Taken off the stack before the closes, so code they run sees the stack without this
        // level.
        std::vector<PanelPtr> level = std::move(_panelLevelStack.back());
        _panelLevelStack.pop_back();
        if (level.empty() || level.front() != panel)
            CommonLog::Error(MAuthor::Orvik,
                             String::Format("PanelID:{0} PopLevelStack 流程异常，全屏界面永远只应该出现在同层第一个位置",
                                            PanelIDName(panel->PanelID())));
        for (auto it = level.rbegin(); it != level.rend(); ++it) ClosePanelImpl(*it, true, true);
        if (!_panelLevelStack.empty()) {
            std::vector<PanelPtr> reopen = _panelLevelStack.back();
            // Not awaited, so the reopened panels load side by side after the pop has returned.
            for (auto& p : reopen) OpenPanelAsyncImpl(p).Forget();
        }
        return;
    }
    auto& top = _panelLevelStack.back();
    // Only the top level is searched. Panels in lower levels were already closed when the level
    // above was pushed.
    auto it = std::find(top.begin(), top.end(), panel);
    if (it == top.end()) return;
    top.erase(it);
    ClosePanelImpl(panel, false, true);
}

// PopLevelStack closes the top level for a full-screen panel, so the panel must be its front here,
// or a failed open would take down someone else's level. After a close during loading the panel is
// already gone from the stack and nothing happens.
void UIModule::UnwindFailedOpen(const PanelPtr& panel) {
    if (_panelLevelStack.empty()) return;
    const auto& top = _panelLevelStack.back();
    if (panel->IsFullScreen()) {
        if (!top.empty() && top.front() == panel) PopLevelStack(panel);
        return;
    }
    if (std::find(top.begin(), top.end(), panel) != top.end()) PopLevelStack(panel);
}

// --- closing -----------------------------------------------------------------------------

void UIModule::ClosePanel(const std::string& panelId, bool clearPanel) {
    auto found = _panelCacheDict.find(panelId);
    if (found == _panelCacheDict.end()) return;
    PanelPtr panel = found->second;
    // A second close must stop here; for a full-screen panel it would otherwise pop another level.
    if (panel->PanelAction() == ePanelAction::Close) return;
    // clearPanel matters only for panels outside the stack; PopLevelStack closes with clearing in
    // each case.
    if (panel->IsIgnoreByStack())
        ClosePanelImpl(panel, false, clearPanel);
    else
        PopLevelStack(panel);
}

void UIModule::ClosePanelImpl(PanelPtr panel, bool isForce, bool clearPanel) {
    ClosePanelRoutine(std::move(panel), isForce, clearPanel).Forget();
}

// isForce skips the wait for the panel's own Close task, so disposal follows at once. An ordinary
// failure is logged and the teardown goes on; a cancellation ends the routine with the view and
// the query entry untouched.
Tasks::Task<> UIModule::ClosePanelRoutine(PanelPtr panel, bool isForce, bool clearPanel) {
    auto keep = shared_from_this();
    // Set before the token is cancelled, so a load that wakes up already sees a closed panel.
    panel->SetPanelAction(ePanelAction::Close);
    TryDisposeOpenPanelToken(panel, true);
    bool cancelled = false;
    std::exception_ptr error;
    try {
        if (clearPanel) {
            panel->Clear();
            UnRegister(panel, true, false);
        }
        Task<> closing = panel->Close(true, clearPanel);
        if (!isForce) co_await closing;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (IsCancellation(error)) {
            CommonLog::Warning(String::Format("ClosePanelImpl {0} canceled", System::Type::Of(typeid(*panel)).FullName()));
            cancelled = true;
        } else {
            CommonLog::Error(MAuthor::Orvik, System::ExceptionText(error));
        }
    }
    if (cancelled) co_return;
    // The panel may have been opened again while its Close was awaited; destroying the view now
    // would pull it from under that open.
    if (panel->PanelAction() != ePanelAction::Close) co_return;
    if (panel->IsDestroyOnClose()) {
        // The panel gets its dispose call while the view still exists.
        panel->OnViewDispose();
        DisposeView(panel->PanelID());
    }
    _openedPanelQueryDic.erase(RuntimeName(*panel));
}

// Goes through the loader when there is one, otherwise straight to the handle. Invalid handles are
// ignored, so callers need not test them.
void UIModule::ReleaseInstance(const InstanceHandle& handle) {
    if (!handle.IsValid()) return;
    if (_assetsLoader)
        _assetsLoader->ReleaseInstance(handle);
    else
        handle.Release();
}

// Only a finished load is disposed. A pending one keeps its entry, which LoadAsset or its
// completion callback needs to recognise and drop the late view.
void UIModule::DisposeView(ePanelID panelId) {
    auto found = _panelViewAsyncLoadHandleDic.find(panelId);
    if (found == _panelViewAsyncLoadHandleDic.end()) return;
    InstanceHandle handle = found->second;
    if (handle.IsValid() && handle.IsDone()) {
        if (auto view = handle.Result()) Engine::Object::Destroy(view);
        ReleaseInstance(handle);
        _panelViewAsyncLoadHandleDic.erase(panelId);
        return;
    }
    CommonLog::Log(MAuthor::Orvik, String::Format("panelID: {0} 未加载完成就卸载,将跳过卸载流程 on frame:{1}",
                                                  PanelIDName(panelId), Engine::Time::frameCount()));
}

// --- clearing ----------------------------------------------------------------------------

void UIModule::ClearAll() {
    // Persistent panels are cleared and closed too, but keep their cache entry and view handle;
    // the others lose both. The stack is emptied first, so no lower level is left to reopen.
    UnRegisterAll();
    _panelLevelStack.clear();
    _blockRaycastList.clear();
    _blockVisibleList.clear();
    _blockRaycastLevel = ePanelID::None;
    _blockVisibleLevel = ePanelID::None;
    std::vector<std::string> forget;
    // A copy: the closes may touch the cache's panels.
    auto cache = _panelCacheDict;
    for (auto& [name, panel] : cache) {
        panel->Clear();
        if (panel->PanelAction() == ePanelAction::Open) ClosePanelImpl(panel, true, true);
        if (panel->IsPersistent()) continue;
        // Noted before the handle lookup, since a panel without a handle must leave the cache as
        // well.
        forget.push_back(name);
        // Looked up after the close, which may already have disposed the view and erased the
        // entry.
        auto entry = _panelViewAsyncLoadHandleDic.find(panel->PanelID());
        if (entry == _panelViewAsyncLoadHandleDic.end()) continue;
        InstanceHandle handle = entry->second;
        if (handle.IsValid()) {
            if (handle.IsDone())
                if (auto view = handle.Result()) Engine::Object::DestroyImmediate(view);
            ReleaseInstance(handle);
        }
        // With the entry gone, a load that completes later finds nothing on record and its
        // callback returns.
        _panelViewAsyncLoadHandleDic.erase(entry);
    }
    for (const auto& name : forget) _panelCacheDict.erase(name);
    _openedPanelQueryDic.clear();
}

void UIModule::ClearAllExceptProtected() {
    // Collected first, so no close runs while the cache is being walked. The list holds runtime
    // class names and ClosePanel looks them up as cache keys, so a panel is reached when it was
    // opened under its class name.
    std::vector<std::string> names;
    for (const auto& [name, panel] : _panelCacheDict) {
        std::string runtime = RuntimeName(*panel);
        if (!_inProtectPanels.contains(runtime)) names.push_back(std::move(runtime));
    }
    for (const auto& name : names) ClosePanel(name, true);
}

// The name is matched with the panel's runtime class name. ClearAllExceptProtected honours the
// set; ClearAll does not look at it.
void UIModule::SetProtection(const std::string& panelName, bool protect) {
    if (protect)
        _inProtectPanels.insert(panelName);
    else
        _inProtectPanels.erase(panelName);
}

void UIModule::OnClear() {
    ModuleBase::OnClear();
    _hasChildChanged = false;
    // Loads still pending end here rather than show a view into a cleared module.
    auto sources = std::move(_cancellationTokenSource);
    _cancellationTokenSource.clear();
    for (auto& [panel, source] : sources) {
        // Guarded one by one, so a failing callback does not leave the remaining loads running.
        try {
            source->Cancel();
        } catch (const std::exception& e) {
            CommonLog::Error(e);
        }
        source->Dispose();
    }
    _blockRaycastList.clear();
    _blockVisibleList.clear();
    _panelCacheDict.clear();
    _openedPanelQueryDic.clear();
    _panelLevelStack.clear();
    _panelViewAsyncLoadHandleDic.clear();
}

// --- toggling and queries ----------------------------------------------------------------

Tasks::Task<> UIModule::TogglePanel(PanelOpenRequest request) {
    // Open here means that the action is Open and a view exists; otherwise the request goes on to
    // OpenPanelAsync.
    if (IsPanelOpened(request.panelName)) {
        ClosePanel(request.panelName, true);
        co_return;
    }
    Task<bool> opening = OpenPanelAsync(std::move(request));
    co_await opening;
}

// Needs a cached panel, the Open action and an existing view. A view held hidden during the atlas
// wait already counts.
bool UIModule::IsPanelOpened(const std::string& panelId) {
    auto found = _panelCacheDict.find(panelId);
    if (found == _panelCacheDict.end()) return false;
    const PanelPtr& panel = found->second;
    auto handle = _panelViewAsyncLoadHandleDic.find(panel->PanelID());
    if (handle == _panelViewAsyncLoadHandleDic.end() || !handle->second.IsValid()) return false;
    if (panel->PanelAction() != ePanelAction::Open) return false;
    return static_cast<bool>(handle->second.Result());
}

bool UIModule::IsPanelOpened(const std::string& panelName, bool isLogicOpen) {
    // The logical form looks at the action alone, so it is true from the start of an open, while
    // the view is still loading.
    if (!isLogicOpen) return IsPanelOpened(panelName);
    auto found = _panelCacheDict.find(panelName);
    return found != _panelCacheDict.end() && found->second->PanelAction() == ePanelAction::Open;
}

// Gives null for a name that was never opened or has been cleared; it does not create a panel.
std::shared_ptr<IUIBasePanel<>> UIModule::GetPanelInstance(const std::string& panelId) {
    auto found = _panelCacheDict.find(panelId);
    return found == _panelCacheDict.end() ? nullptr : found->second;
}

// --- block levels ------------------------------------------------------------------------

namespace {

// The level is the highest id in the list. Duplicates are not stored, so a single remove undoes
// repeated adds of the same id.
void AddLevel(std::vector<ePanelID>& list, ePanelID& level, ePanelID add) {
    if (std::find(list.begin(), list.end(), add) == list.end()) list.push_back(add);
    if (static_cast<int>(add) > static_cast<int>(level)) level = add;
}

void RemoveLevel(std::vector<ePanelID>& list, ePanelID& level, ePanelID remove) {
    auto it = std::find(list.begin(), list.end(), remove);
    if (it == list.end()) return;
    list.erase(it);
    // Only losing the highest id changes the level. From 30, 40 and 50, removing 40 keeps 50,
    // while removing 50 rescans and gives 40; an empty list ends at None.
    if (remove != level) return;
    level = ePanelID::None;
    for (ePanelID left : list)
        if (static_cast<int>(left) > static_cast<int>(level)) level = left;
}

} // namespace

void UIModule::AddRaycastBlockLevel(ePanelID blockLevel) { AddLevel(_blockRaycastList, _blockRaycastLevel, blockLevel); }
void UIModule::AddVisibleBlockLevel(ePanelID blockLevel) { AddLevel(_blockVisibleList, _blockVisibleLevel, blockLevel); }
void UIModule::RemoveRaycastBlockLevel(ePanelID rmLevel) { RemoveLevel(_blockRaycastList, _blockRaycastLevel, rmLevel); }
void UIModule::RemoveVisibleBlockLevel(ePanelID rmLevel) { RemoveLevel(_blockVisibleList, _blockVisibleLevel, rmLevel); }

// --- sorting-order repair ----------------------------------------------------------------

void UIModule::OnTransformChildrenChanged() { _hasChildChanged = true; }

void UIModule::OnLateUpdate(float elapseSeconds, float realElapseSeconds) {
    ModuleBase::OnLateUpdate(elapseSeconds, realElapseSeconds);
    // Any number of child changes in a frame leads to one repair pass.
    if (!_hasChildChanged) return;
    ReorderPanel();
    // Reset after the pass, so a change reported during the repair does not start another one.
    _hasChildChanged = false;
}

// Gives each control under the root its own base order, going through children in sibling order:
// the first with a given base keeps it, later ones move up to the next free number.
void UIModule::ReorderPanel() {
    try {
        if (_uiRoot) {
            for (int i = 0; i < _uiRoot->childCount(); ++i) {
                Engine::Ref<Engine::Transform> child = _uiRoot->GetChild(i);
                auto control = child->GetComponentInChildren<UIRenderControl>(false);
                if (!control) continue;
                const int key = control->GetBaseSortingOrder();
                int key2 = key;
                // Three children at 100 become 100, 101 and 102: the second finds 100 taken and
                // tries 101, the third is sent from 100 to 102. A child whose own base is 101 then
                // steps on to 103.
                for (auto it = _top.find(key2); it != _top.end(); it = _top.find(key2)) key2 = it->second + 1;
                // The original base remembers the last order handed out, which shortens the next
                // search; the second entry marks the new order itself as taken.
                _top[key] = key2;
                _top[key2] = key2;
                control->SetBaseSortingOrder(key2);
            }
        }
    } catch (const std::exception& e) {
        Engine::Debug::LogError(e.what());
    }
    // Emptied after an exception as well, because the entries hold for one pass only.
    _top.clear();
}

} // namespace ModuleRuntime::UIFrame
