#pragma once
// The module behind IUIModule: one panel object per panel class, each panel's view
// instantiated under the UI root by the id's name, shown after atlases load (2 s at most),
// a level stack for full-screen panels, the raycast and visibility block levels the panel
// roots read, and the repair of colliding canvas orders under the UI root.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Modules/ModuleBase.h"
#include "launcher/Assets/IAssetsLoaderModule.h"
#include "launcher/Scene/PreUnloadSceneEventArgs.h"
#include "runtime/Cancellation.h"
#include "ui/UIFrame/IUIModule.h"

namespace ModuleRuntime::UIFrame {

class UIModule : public Modules::ModuleBase, public virtual IUIModule {
public:
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;
    using PanelPtr = std::shared_ptr<IUIBasePanel<>>;
    using InstanceHandle = Assets::InstanceHandle;

    UIModule();
    ~UIModule() override;

    Engine::Ref<Engine::Camera> UiCamera() const override { return _uiRootCamera; }
    Engine::Ref<Engine::Transform> UiRoot() const override { return _uiRoot; }
    Engine::Ref<Engine::Transform> DynamicRoot() const override { return _dynamicRoot; }
    ePanelID BlockRaycastLevel() const override { return _blockRaycastLevel; }
    ePanelID BlockVisibleLevel() const override { return _blockVisibleLevel; }
    bool RaycastLock() const override { return _raycastLock; }
    void SetRaycastLock(bool value) override { _raycastLock = value; }

    void Initialize(std::shared_ptr<Event::IEventModule> eventModule, Engine::Ref<Engine::Camera> uiRootCamera,
                    Engine::Ref<Engine::Transform> uiRoot, Engine::Ref<Engine::Transform> dynamicRoot) override;

    void AddRaycastBlockLevel(ePanelID blockLevel) override;
    void AddVisibleBlockLevel(ePanelID blockLevel) override;
    void RemoveRaycastBlockLevel(ePanelID rmLevel) override;
    void RemoveVisibleBlockLevel(ePanelID rmLevel) override;

    void DisposeView(ePanelID panel) override;

    std::shared_ptr<IUIBasePanel<>> GetPanelInstance(const std::string& panelId) override;
    Task<bool> OpenPanelAsync(PanelOpenRequest request) override;
    void SetProtection(const std::string& panelName, bool protect) override;
    Task<> TogglePanel(PanelOpenRequest request) override;
    void ClosePanel(const std::string& panelId, bool clearPanel) override;
    void ClearAll() override;
    void ClearAllExceptProtected() override;
    bool IsPanelOpened(const std::string& panelId) override;
    bool IsPanelOpened(const std::string& panelName, bool isLogicOpen) override;
    void OnTransformChildrenChanged() override;

    using IUIModule::ClosePanel;
    using IUIModule::GetPanelInstance;
    using IUIModule::IsPanelOpened;
    using IUIModule::OpenPanelAsync;
    using IUIModule::SetProtection;
    using IUIModule::TogglePanel;

    // Read-only views for tools and tests.
    const std::vector<std::vector<PanelPtr>>& PanelLevelStack() const noexcept { return _panelLevelStack; }
    bool HasViewHandle(ePanelID id) const { return _panelViewAsyncLoadHandleDic.contains(id); }
    std::optional<InstanceHandle> ViewHandle(ePanelID id) const;
    bool IsOpenPanelFailed(const PanelPtr& panel) const;
    // The sorting-order repair, as the late update runs it.
    void ReorderPanel();

protected:
    void OnLateUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnClear() override;

private:
    // Ends when the view is shown (or the load is over); the handle stays in the table.
    Task<> OpenPanelAsyncImpl(PanelPtr panel);
    Task<> LoadAsset(const InstanceHandle& handle, PanelPtr panel, System::Threading::CancellationToken token);
    // The view of a load that finished after its panel closed: destroyed and released.
    void DropLateView(ePanelID id, const InstanceHandle& handle);
    System::Threading::CancellationToken GenerateOpenPanelToken(const PanelPtr& panel);
    void TryDisposeOpenPanelToken(const PanelPtr& panel, bool isCancel);
    bool PushLevelStack(const PanelPtr& panel);
    void PopLevelStack(const PanelPtr& panel);
    // The open's error path: pops only while the panel still stands in its level.
    void UnwindFailedOpen(const PanelPtr& panel);
    void ClosePanelImpl(PanelPtr panel, bool isForce, bool clearPanel);
    Task<> ClosePanelRoutine(PanelPtr panel, bool isForce, bool clearPanel);
    void ReleaseInstance(const InstanceHandle& handle);
    void OnPreUnloadScene(const System::Object* sender, const std::shared_ptr<Scene::PreUnloadSceneEventArgs>& e);
    static std::string RuntimeName(const IUIBasePanel<>& panel);

    Engine::Ref<Engine::Camera> _uiRootCamera;
    Engine::Ref<Engine::Transform> _uiRoot;
    Engine::Ref<Engine::Transform> _dynamicRoot;
    bool _hasChildChanged = false;
    ePanelID _blockRaycastLevel = ePanelID::None;
    ePanelID _blockVisibleLevel = ePanelID::None;
    bool _raycastLock = false;
    std::shared_ptr<Event::IEventModule> _eventModule;
    std::shared_ptr<Assets::IAssetsLoaderModule> _assetsLoader;
    std::vector<ePanelID> _blockRaycastList;
    std::vector<ePanelID> _blockVisibleList;
    // Ordered by name, as the clearing passes walk it.
    std::map<std::string, PanelPtr> _panelCacheDict;
    std::map<std::string, PanelPtr> _openedPanelQueryDic;
    std::vector<std::vector<PanelPtr>> _panelLevelStack;
    std::unordered_map<ePanelID, InstanceHandle, ePanelIDComparer, ePanelIDComparer> _panelViewAsyncLoadHandleDic;
    std::unordered_map<int, int> _top;
    std::set<std::string> _inProtectPanels;
    std::map<const IUIBasePanel<>*, std::shared_ptr<System::Threading::CancellationTokenSource>> _cancellationTokenSource;
};

} // namespace ModuleRuntime::UIFrame
