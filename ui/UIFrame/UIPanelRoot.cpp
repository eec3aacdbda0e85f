/*
 * Keeps a panel view's canvas and raycaster in step with its panel id and the module's block
 * levels. Awake fills in missing references and ties the canvas to the UI camera; Show sets the
 * sorting order and announces the panel's raycast block, Hide withdraws it, and ActiveUpdate
 * compares the levels again. The id comes from the class of the attached view, so that reference
 * must be found before an order is computed.
 */
#include "ui/UIFrame/UIPanelRoot.h"

#include <typeindex>

#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "engine/GameObject.h"
#include "ui/UIFrame/IUIModule.h"
#include "ui/UIFrame/UIComponent.h"

namespace ModuleRuntime::UIFrame {

namespace {

// Covers the hierarchy as it stands at the call; children attached later keep their own layer.
void SetLayerRecursively(Engine::Transform& t, int layer) {
    t.gameObject()->SetLayer(layer);
    for (int i = 0; i < t.childCount(); ++i) SetLayerRecursively(*t.GetChildPtr(i), layer);
}

// The UI scene's component keeps the module from its start; before that, the module table.
std::shared_ptr<IUIModule> UIModule() {
    if (auto module = UIComponent::Instance()->UIModule()) return module;
    return Modules::ModuleManager::GetModule<IUIModule>();
}

} // namespace

// The dynamic class of the view decides the id, and a missing view gives None.
ePanelID UIPanelRoot::PanelID() const {
    auto* view = Panel.Get();
    return view ? ePanelPathHelper::GetRuntimePanelIDByViewType(std::type_index(typeid(*view))) : ePanelID::None;
}

// For a fit-layout view the content node is the first child of the control root, or else the first
// canvas child that is none of the three layout roots. Other cases fall back to the base class.
Engine::Ref<Engine::Transform> UIPanelRoot::GetRootNode() const {
    auto* view = Panel.Get();
    if (!view || !Canvas || !view->UseFitLayout()) return UIRenderControl::GetRootNode();
    if (auto control = view->ControlRoot(); control && control->childCount() > 0) return control->GetChild(0);
    Engine::Ref<Engine::Transform> canvas = Canvas->transform();
    for (int i = 0; i < canvas->childCount(); ++i) {
        auto child = canvas->GetChild(i);
        if (child == view->BgRoot() || child == view->LayoutRoot() || child == view->ControlRoot()) continue;
        return child;
    }
    return UIRenderControl::GetRootNode();
}

void UIPanelRoot::Awake() {
    renderActive = enabled();
    if (!Panel) Panel = GetComponent<PanelViewComponent>();
    try {
        SetLayerRecursively(*transform(), uiLayer);
        if (!RayCaster) RayCaster = gameObject()->GetComponentInChildren<Engine::GraphicRaycaster>(true);
        if (Canvas) {
            // A canvas in this mode is drawn through its worldCamera, so both are set together.
            Canvas->renderMode = Engine::Canvas::RenderMode::ScreenSpaceCamera;
            Canvas->worldCamera = UIComponent::Instance()->UiRootCamera();
        }
        CheckRayCasterAndCameraState();
    } catch (const std::exception& e) {
        // A view must still come up; the reason is kept in the log.
        Log::CommonLog::Error(e);
    }
}

void UIPanelRoot::OnEnable() { Show(); }
void UIPanelRoot::OnDisable() { Hide(); }

void UIPanelRoot::OnRenderSateChange() {
    if (renderActive)
        Show();
    else
        Hide();
}

void UIPanelRoot::ActiveUpdate() { CheckRayCasterAndCameraState(); }

void UIPanelRoot::Show() {
    if (!Panel) Panel = GetComponent<PanelViewComponent>();
    const ePanelID id = PanelID();
    // Spreads panels apart by id: with a delta of 20, id 7 gets 140 and id 8 gets 160, leaving
    // numbers between them for UIModule's collision repair.
    if (Canvas) Canvas->SetSortingOrder(static_cast<int>(id) * orderDelta);
    // Added before the check below, so that the check already works with the new level.
    if (IsUsingRayCastLevelBlock)
        if (auto module = UIModule()) module->AddRaycastBlockLevel(id);
    CheckRayCasterAndCameraState();
    if (Canvas) Canvas->SetEnabled(true);
    ChangeSonReorderState(true);
}

void UIPanelRoot::Hide() {
    // After shutdown the module table must not be asked for a module again.
    if (IsUsingRayCastLevelBlock && !Modules::ModuleManager::HasShutdown())
        if (auto module = UIModule()) module->RemoveRaycastBlockLevel(PanelID());
    if (Canvas) {
        Canvas->SetEnabled(false);
        ChangeSonReorderState(false);
    }
}

void UIPanelRoot::CheckRayCasterAndCameraState() {
    auto module = UIModule();
    const int id = static_cast<int>(PanelID());
    const int raycastLevel = module ? static_cast<int>(module->BlockRaycastLevel()) : 0;
    const int visibleLevel = module ? static_cast<int>(module->BlockVisibleLevel()) : 0;
    if (RayCaster) {
        // Strictly lower ids are blocked: at level 50, panel 40 stops receiving clicks while 50
        // and 60 still do. The lock blocks regardless of id.
        const bool blocked = id < raycastLevel || (module && module->RaycastLock());
        // Equal values mean the raycaster is in the wrong state, so it is written only on a
        // change.
        if (RayCaster->enabled() == blocked) RayCaster->SetEnabled(!blocked);
    }
    // A forced state wins over the visibility level.
    if (forceCanvasState)
        RefreshCanvasState(*forceCanvasState);
    else
        RefreshCanvasState(id >= visibleLevel);
}

void UIPanelRoot::RefreshCanvasState(bool isVisible) {
    // Called on each active update, so an unchanged state returns before the children are touched.
    if (!Canvas || Canvas->enabled() == isVisible) return;
    Canvas->SetEnabled(isVisible);
    ChangeSonReorderState(isVisible);
}

void UIPanelRoot::RemapReferences(const Engine::CloneMap& map) {
    UIRenderControl::RemapReferences(map);
    map.RemapAll(Canvas, RayCaster, RootTransform, Panel);
}

} // namespace ModuleRuntime::UIFrame
